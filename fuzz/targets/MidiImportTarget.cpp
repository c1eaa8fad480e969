// The MIDI reader of the all-tracks merge: the bytes as a track's MIDI file
// read back, merged as a first and as a later chunk, and the merge written.

#include "../FuzzTargets.h"
#include "FuzzScratch.h"
#include "editor/MidiCommands.h"
#include "persistence/MidiTimeBase.h"

int fuzzMidiImport (const uint8_t* data, size_t size)
{
    juce::MidiMessageSequence read;
    if (! readFirstMidiTrack (fuzzscratch::fileWith ("track.mid", data, size), read))
        return 0;
    juce::MidiFile merged;
    merged.setTicksPerQuarterNote (kMidiTicksPerQuarter);
    merged.addTrack (mergedMidiChunk (read, "Lead vocal", 1, true));
    merged.addTrack (mergedMidiChunk (read, "Harmony", 11, false));
    juce::MemoryOutputStream out;
    merged.writeTo (out, 1);
    return 0;
}
