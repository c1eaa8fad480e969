#pragma once

#include <string>
#include <vector>

/** Parts joined by '|', the notation of the syllable tables. */
inline std::string joined (const std::vector<std::string>& parts)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : "|") + part;
    return text;
}
