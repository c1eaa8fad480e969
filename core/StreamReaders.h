#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/*  Defensive readers of stored binary data (plug-in state, session streams).

    They never throw on bad data: an empty result stands for absent or damaged
    data and the caller decides what that means. Any thread. */

/** Reads a zero-terminated UTF-8 string of at most 16 Mi bytes. The 0 byte
    is consumed; invalid UTF-8 (overlong forms, surrogates, above U+10FFFF)
    gives the empty String with its bytes consumed. */
juce::String readTerminatedString (juce::InputStream& stream);

/** False for a negative n; true when the stream's length is unknown;
    otherwise whether at least n bytes remain. */
bool hasBytesLeft (juce::InputStream& stream, juce::int64 n);

/** Reads a little-endian 32-bit count followed by that many little-endian
    floats. A count above 2^28, or more than the stream holds, gives an empty
    vector. */
std::vector<float> readFloatArray (juce::InputStream& stream);

/** Reads a raw little-endian int32: false, with value 0, when fewer than
    4 bytes arrive (what did arrive is consumed). */
bool readRawInt (juce::InputStream& stream, int32_t& value);

/** Whether the bytes are valid UTF-8 in the strict sense above. */
bool isStrictUtf8 (const juce::uint8* bytes, size_t size) noexcept;
