/*
 * Pulls decoding, breath gate and split settings out of small JSON files by searching for quoted
 * keys. A reader loads the text through readConfigText, narrows it to a section with jsonSection
 * where it needs one, and takes numbers with jsonNumber, which passes the text after the colon to
 * parseJsonNumber. Ranges are offsets into the string the reader holds locally, so no view or
 * range may outlive the call. The decode and gate readers write their target as they go, while the
 * split reader writes only once everything has been checked.
 */
#include "analysis/ModelConfig.h"
#include "analysis/LearnedNoteDecoding.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace
{
// The colon belongs to the set, so one search skips from a key's closing quote to the first
// character of its value.
constexpr std::string_view keySeparators = " \t\r\n:";

// Tested by hand, so the result does not depend on the process locale as that of std::isspace can.
bool isCSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The quotes keep a short key from matching inside a longer one: "lo" with its quotes does not hit
// "lower".
std::string quoted (std::string_view key)
{
    std::string q;
    q.reserve (key.size() + 2);
    q += '"';
    q += key;
    q += '"';
    return q;
}

// The position just past the brace that closes the one at open; nothing
// when it never closes.
std::optional<size_t> pastClosingBrace (std::string_view text, size_t open) noexcept
{
    // Callers pass the index of a '{', so depth is at least 1 before the first '}' counts. For
    // "{a{b}c}" from 0 it goes 1, 2, 1, 0 and the result is 7.
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i)
    {
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}' && --depth == 0)
            return i + 1;
    }
    return std::nullopt;
}

// The file's text when it reads and its first object's braces close (the
// outermost object: a file cut short is refused, not read in part).
std::optional<std::string> readConfigText (const juce::File& file)
{
    if (! file.existsAsFile())
        return std::nullopt;

    std::ifstream in (file.getFullPathName().toStdString());
    if (! in)
        return std::nullopt;

    // The braces on the end iterator keep this from being parsed as a function declaration.
    std::string text (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>{});
    const auto open = text.find ('{');
    if (open == std::string::npos || ! pastClosingBrace (text, open))
        return std::nullopt;
    return text;
}

// Lets jsonNumber look for top-level keys. The range covers nested sections too, so the first
// occurrence at any depth counts.
JsonRange wholeText (std::string_view text) noexcept
{
    return { 0, text.size() };
}

// Halves away from zero; values beyond int's range are limited to it.
int roundedInt (double value) noexcept
{
    // NaN and the limits are dealt with before the cast, because converting a double that int
    // cannot hold is undefined behaviour. 2.5 gives 3 and -2.5 gives -3.
    if (std::isnan (value))
        return 0;
    const double r = std::round (value);
    if (r >= static_cast<double> (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= static_cast<double> (std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int> (r);
}

// Drops the fraction towards zero, so 2.9 gives 2, with the same guards before the cast as
// roundedInt.
int truncatedInt (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    if (value >= static_cast<double> (std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<double> (std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int> (value);
}
} // namespace

// In {"split": {"gpu": 3}} the key "split" starts at 1, the search for its value starts at 8, the
// brace is at 10 and the range is 10 to 20.
std::optional<JsonRange> jsonSection (std::string_view text, std::string_view key)
{
    const auto q = quoted (key);
    const auto at = text.find (q);
    if (at == std::string_view::npos)
        return std::nullopt;

    size_t pos = text.find_first_not_of (keySeparators, at + q.size());
    if (pos == std::string_view::npos)
        return JsonRange { text.size(), text.size() };
    // A value such as null gives an empty range, which isObject() reports as false.
    if (text[pos] != '{')
        return JsonRange { pos, pos };

    if (const auto end = pastClosingBrace (text, pos))
        return JsonRange { pos, *end };
    return std::nullopt;
}

double parseJsonNumber (std::string_view text) noexcept
{
    size_t pos = 0;
    while (pos < text.size() && isCSpace (text[pos]))
        ++pos;

    // The C conversion takes a leading plus, which from_chars does not.
    if (pos < text.size() && text[pos] == '+')
    {
        // Without this check "+-5" would reach from_chars as -5, whereas the C conversion finds no
        // number there.
        ++pos;
        if (pos < text.size() && text[pos] == '-')
            return 0.0;
    }

    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    double value = 0.0;
    const auto parsed = std::from_chars (first, last, value, std::chars_format::general);

    // from_chars leaves value untouched when the number is out of range, so the result is rebuilt
    // from the matched characters. A minus right after the exponent letter means too small: 1e-999
    // gives 0 and -1e999 gives minus infinity.
    if (parsed.ec == std::errc::result_out_of_range)
    {
        // Too large gives infinity, too small zero, as the C conversion does.
        const bool negative = *first == '-';
        const std::string_view digits (first, static_cast<size_t> (parsed.ptr - first));
        const auto e = digits.find_first_of ("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }

    return parsed.ec == std::errc() ? value : 0.0;
}

double jsonNumber (std::string_view text, JsonRange range, std::string_view key, bool& found)
{
    found = false;
    const auto q = quoted (key);

    // The search runs on to the end of the text, so a hit in a later section is ruled out by
    // comparing it with range.end.
    const auto at = text.find (q, range.begin);
    if (at == std::string_view::npos || at >= range.end)
        return 0.0;

    const auto colon = text.find (':', at + q.size());
    if (colon == std::string_view::npos || colon >= range.end)
        return 0.0;

    found = true;
    // The text handed over is not cut at range.end; the conversion stops by itself at the comma or
    // brace after the number.
    return parseJsonNumber (text.substr (colon + 1));
}

bool readDecodeConfig (const juce::File& file, DecodeConfig& config)
{
    const auto content = readConfigText (file);
    if (! content)
        return false;

    const std::string_view text (*content);
    const auto decode = jsonSection (text, "decode");
    if (! decode || ! decode->isObject())
        return false;

    // One missing key does not stop the reading: its field becomes 0, complete stays false from
    // then on, and the result is refused at the end.
    bool complete = true;
    auto read = [&] (JsonRange range, const char* key, double& field)
    {
        bool found = false;
        field = jsonNumber (text, range, key, found);
        complete = complete && found;
    };

    read (*decode, "onset", config.onset);
    read (*decode, "inside", config.inside);
    read (*decode, "offset", config.offset);
    read (*decode, "min_note", config.min_note);
    read (*decode, "settle", config.settle);
    read (*decode, "min_gap", config.min_gap);

    // Without an "adaptive" object the mode is switched off, and alpha and quantile are then not
    // required.
    const auto adaptive = jsonSection (text, "adaptive");
    config.adaptive = adaptive && adaptive->isObject();
    if (config.adaptive)
    {
        read (*adaptive, "alpha", config.alpha);
        read (*adaptive, "quantile", config.quantile);

        // "lo" is optional, so it uses its own found flag instead of read: its absence neither
        // clears complete nor overwrites the value already in config.
        bool found = false;
        const double lo = jsonNumber (text, *adaptive, "lo", found);
        if (found)
            config.lo = lo;
    }

    return complete && isDecodeConfigInRange (config);
}

bool readGateConfig (const juce::File& file, BreathGate& gate)
{
    const auto content = readConfigText (file);
    if (! content)
        return false;

    const std::string_view text (*content);
    const auto all = wholeText (text);
    bool found = false;

    // gate is written before the key is known to exist, so after a false return its threshold may
    // be 0 and the caller must drop it.
    gate.threshold = jsonNumber (text, all, "threshold", found);
    if (! found)
        return false;

    const double shortest = jsonNumber (text, all, "shortest_frames", found);
    if (! found)
        return false;
    gate.shortestFrames = roundedInt (shortest);

    // found can be reused because jsonNumber resets it at the start. A missing gap keeps the value
    // gate came in with.
    const double gap = jsonNumber (text, all, "gap_frames", found);
    if (found)
        gate.gapFrames = roundedInt (gap);

    // Without this section all three decibel and share values keep their defaults; with it, a
    // missing "under_db" also switches the lower bound off.
    const auto section = jsonSection (text, "gate");
    if (section && section->isObject())
    {
        const double voicedShare = jsonNumber (text, *section, "voiced_share", found);
        if (found)
            gate.voicedShare = voicedShare;

        const double overDb = jsonNumber (text, *section, "over_db", found);
        if (found)
            gate.overDb = overDb;

        // null (or anything starting with n) switches the lower bound off.
        gate.underDb = std::numeric_limits<double>::quiet_NaN();
        // jsonNumber would read null as 0 and report it found, which would set a real bound at 0.
        // The first character of the value is therefore looked at here before parsing.
        const auto q = quoted ("under_db");
        const auto at = text.find (q, section->begin);
        if (at != std::string_view::npos && at < section->end)
        {
            const auto pos = text.find_first_not_of (keySeparators, at + q.size());
            if (pos != std::string_view::npos && pos < section->end && text[pos] != 'n')
                gate.underDb = parseJsonNumber (text.substr (pos));
        }
    }

    return true;
}

bool readSplitConfig (const juce::File& file, int& gpuWeight, int& cpuWeight)
{
    const auto content = readConfigText (file);
    if (! content)
        return false;

    const std::string_view text (*content);
    const auto split = jsonSection (text, "split");
    if (! split || ! split->isObject())
        return false;

    bool gpuFound = false, cpuFound = false;
    const double gpu = jsonNumber (text, *split, "gpu", gpuFound);
    const double cpu = jsonNumber (text, *split, "cpu", cpuFound);
    // The negated comparisons refuse NaN as well as small values. Testing before truncation means
    // 0.9 is refused and no weight can end up as 0.
    if (! gpuFound || ! cpuFound || ! (gpu >= 1.0) || ! (cpu >= 1.0))
        return false;

    gpuWeight = truncatedInt (gpu);
    cpuWeight = truncatedInt (cpu);
    return true;
}
