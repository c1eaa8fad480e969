#pragma once

#include <vector>

/** True when a take's side signal is worth keeping: both lists are equally
    long and not empty, the main signal carries energy and the side holds
    more than a millionth of it. A silent main channel keeps no side. Pure,
    any thread. */
bool hasStereoSide (const std::vector<float>& take, const std::vector<float>& side) noexcept;
