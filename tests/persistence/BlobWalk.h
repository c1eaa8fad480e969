#pragma once

#include "core/StreamReaders.h"

#include <juce_core/juce_core.h>

#include <cstring>

/** Where the sections of a version-39 blob end (the offset just past each
    one's last byte), as a walk field by field finds them; -1 for a section
    the walk did not reach. */
struct BlobSections
{
    juce::int64 notes = -1, words = -1, edits = -1, take = -1, voices = -1;
    bool complete = false; // the blob ends exactly where its last field does
};

/** Walks a version-39 blob field by field. */
inline BlobSections walkBlob (const juce::MemoryBlock& blob)
{
    BlobSections ends;
    juce::MemoryInputStream in (blob, false);
    const auto at = [&in] { return in.getPosition(); };
    const auto skip = [&in] (juce::int64 n) { in.skipNextBytes (n); };
    const auto floats = [&in] { readFloatArray (in); };
    const auto bytes = [&in] { in.skipNextBytes (std::max (in.readInt(), 0)); };

    char magic[4] {};
    if (in.read (magic, 4) != 4 || std::memcmp (magic, "OXST", 4) != 0 || in.readInt() != 39)
        return ends;
    skip (17);
    skip (40 * (juce::int64) in.readInt());
    skip (22);
    if (! in.readBool())
    {
        ends.complete = in.isExhausted();
        return ends;
    }

    skip (24);
    readTerminatedString (in);
    skip (1);
    if (in.readBool())
        skip (24);
    if (in.readBool())
        skip (5);
    skip (32 * (juce::int64) in.readInt()); // start, duration, MIDI note, velocity, pitch
    ends.notes = at();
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
    ends.words = at();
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
    ends.edits = at();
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
    ends.take = at();
    for (int n = in.readInt(); n > 0 && ! in.isExhausted(); --n)
    {
        skip (4 + 8 + 8 + 2 + 8 + 8);
        skip (16 * (juce::int64) in.readInt());
        skip (12 * (juce::int64) in.readInt());
        skip (8 * (juce::int64) in.readInt());
    }
    ends.voices = at();
    floats();
    if (in.readBool())
    {
        floats();
        floats();
    }
    readTerminatedString (in);
    skip (9);
    ends.complete = in.getPosition() == (juce::int64) blob.getSize();
    return ends;
}

/** True when a version-39 blob ends exactly where its last field does. */
inline bool isCompleteBlob (const juce::MemoryBlock& blob)
{
    return walkBlob (blob).complete;
}
