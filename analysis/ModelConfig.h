#pragma once

#include "analysis/BreathGate.h"
#include "core/DecodeConfig.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <string_view>

/*  Readers of the decoding settings that come with each note or breath
    model: "segmenter.json", "segmenter-ctx.json" and "breath.json".

    They do not parse JSON in general: they look for quoted keys and read the
    number after the key's colon, within the braces of a named section. Files
    written by ordinary JSON tools read fine as long as each key occurs once,
    keys are double-quoted, numbers are plain and a section's braces are not
    unbalanced by braces inside strings. Numbers are read the same whatever
    the process locale is (hosts change it).

    Nothing here throws on a malformed file; the readers return false and the
    model loader decides what that means. Each reader refuses a file whose
    outermost braces do not close (one cut short). Called on the thread that
    loads the models. */

/** Characters [begin, end) of a section's text, braces included. */
struct JsonRange
{
    size_t begin = 0;
    size_t end = 0;

    bool isObject() const noexcept { return end > begin; }
};

/** The object that follows the first quoted key in text. An empty range
    (begin = end) when the key's value is not an object; nothing when the
    key is missing or the object's braces never close. */
std::optional<JsonRange> jsonSection (std::string_view text, std::string_view key);

/** The number after the first quoted key within range and its colon. found
    tells whether both lie within the range; a value that is not a number
    reads as 0 and still counts as found. */
double jsonNumber (std::string_view text, JsonRange range, std::string_view key, bool& found);

/** A decimal number at the start of text after leading white space, read as
    the C library does in the "C" locale; 0 when there is none. */
double parseJsonNumber (std::string_view text) noexcept;

/** Reads the "decode" section (and "adaptive", when it is an object) into
    config. False when the file cannot be read, "decode" is not an object, a
    required key is missing or a value is outside what the decoding takes
    (isDecodeConfigInRange); config may then be partly written and must not
    be used. An unreadable file leaves config untouched. */
bool readDecodeConfig (const juce::File& file, DecodeConfig& config);

/** Reads a breath gate over the loader's defaults. False when the file
    cannot be read or lacks "threshold" or "shortest_frames". */
bool readGateConfig (const juce::File& file, BreathGate& gate);

/** Reads the "split" weights of the two-part segmenter; both must be at
    least 1. False (and nothing written) otherwise. */
bool readSplitConfig (const juce::File& file, int& gpuWeight, int& cpuWeight);
