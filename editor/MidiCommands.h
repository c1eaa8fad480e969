#pragma once

#include "persistence/MidiTimeBase.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

class VelmoraVocalEditor;

/*  The MIDI files of the editor's tracks: the shown track's file, and every
    track merged into one file of a track chunk each.

    The merge writes each track with the one-track writer into a temporary
    file and reads it back, so both files always agree. The first track
    written lends its time base (its tempo and time-signature events and its
    tick converter) to the whole file; every track is placed by the earliest
    first note of them all. Each chunk starts with the track's name and
    carries its notes on a channel of its own: 1 to 9, then 11 to 16, then 1
    again (channel 10 is the drums' in most programs).

    Message thread only: both write while pointing the editor's shown track
    at the track being written, and restore it before they return. */

/** The editor's shown track written by writeMidiFile (persistence/MidiFileWriter.h). */
juce::String writeMidiFile (VelmoraVocalEditor& editor, const juce::File& target,
                            const TickConverter* overrideConverter = nullptr, TickConverter* converterSlot = nullptr,
                            const double* referenceTime = nullptr);

/** What writeAllTracksMidi did: whether target now holds the merge, how
    many tracks went into it, and the names of the tracks with an analysis
    whose notes could not be written (left out of it), in track order. */
struct AllTracksMidi
{
    bool saved = false;
    int merged = 0;
    juce::StringArray notWritten;
};

/** Every track of the editor with an analysis merged into one file at
    target, through the safe write (a failed write keeps the old file).
    Without a single chunk to merge (no track with an analysis, or none
    that could be written) target is left as it is and nothing is saved. */
AllTracksMidi writeAllTracksMidi (VelmoraVocalEditor& editor, const juce::File& target);

/** The first track of a MIDI file read back (the merge's reader); false
    when the file cannot be opened or read as MIDI, or holds no track. */
bool readFirstMidiTrack (const juce::File& file, juce::MidiMessageSequence& track);

/** One chunk of the merge: the name, then the read track's events with its
    channel events on channel and, for the first chunk only, its tempo and
    time-signature events (other meta events are left out). */
juce::MidiMessageSequence mergedMidiChunk (const juce::MidiMessageSequence& read, const juce::String& name, int channel, bool first);
