#pragma once

#include "core/StreamReaders.h"

#include <juce_core/juce_core.h>

#include <cstring>

/** Walks a version-39 blob field by field; true when it ends exactly where
    the last field does. */
inline bool isCompleteBlob (const juce::MemoryBlock& blob)
{
    juce::MemoryInputStream in (blob, false);
    const auto skip = [&in] (juce::int64 n) { in.skipNextBytes (n); };
    const auto floats = [&in] { readFloatArray (in); };
    const auto bytes = [&in] { in.skipNextBytes (std::max (in.readInt(), 0)); };

    char magic[4] {};
    if (in.read (magic, 4) != 4 || std::memcmp (magic, "OXST", 4) != 0 || in.readInt() != 39)
        return false;
    skip (17);
    skip (40 * (juce::int64) in.readInt());
    skip (22);
    if (! in.readBool())
        return in.isExhausted();

    skip (24);
    readTerminatedString (in);
    skip (1);
    if (in.readBool())
        skip (24);
    if (in.readBool())
        skip (5);
    skip (32 * (juce::int64) in.readInt()); // start, duration, MIDI note, velocity, pitch
    for (int n = in.readInt(); n > 0 && ! in.isExhausted(); --n)
        floats();
    floats();
    skip (24);
    floats();
    floats();
    bytes();
    bytes();
    if (in.readBool())
    {
        readTerminatedString (in);
        readTerminatedString (in);
        for (int n = in.readInt(); n > 0 && ! in.isExhausted(); --n)
        {
            readTerminatedString (in);
            skip (1);
        }
        skip (9);
    }
    if (in.readBool())
    {
        floats();
        floats();
    }
    for (int n = in.readInt(); n > 0 && ! in.isExhausted(); --n)
    {
        skip (4 + 8 * 4 + 4 + 8 * 6 + 4);
        floats();
        skip (8 * 5 + 4);
        floats();
        skip (1);
    }
    for (int k = 0; k < 4; ++k)
        floats();
    skip (16);
    for (int k = 0; k < 3; ++k)
        floats();
    skip (81);
    skip (4);
    floats();
    if (in.readBool())
    {
        bytes();
        skip (4);
    }
    for (int n = in.readInt(); n > 0 && ! in.isExhausted(); --n)
    {
        skip (4 + 8 + 8 + 2 + 8 + 8);
        skip (16 * (juce::int64) in.readInt());
        skip (12 * (juce::int64) in.readInt());
        skip (8 * (juce::int64) in.readInt());
    }
    floats();
    if (in.readBool())
    {
        floats();
        floats();
    }
    readTerminatedString (in);
    skip (9);
    return in.getPosition() == (juce::int64) blob.getSize();
}
