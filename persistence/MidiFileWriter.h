#pragma once

#include "persistence/MidiTimeBase.h"
#include "retune/NoteEdit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

struct AnalysisResult;
class VelmoraVocalProcessor;

/*  The MIDI file of a track's notes: format 1, 960 ticks a quarter note, one
    track on channel 1.

    The file holds the time base's tempo and time-signature events
    (persistence/MidiTimeBase.h) and one note per analysed note, its key
    moved by the note's edit. Three per-track options shape it: snapping
    note times to sixteenths, pitch bends that follow the sung (or, where
    edits change it, the edited) pitch with a bend range of two semitones,
    and velocities from the sung loudness (else 100). Events at one tick
    keep the order they were added in.

    The file is built in memory and saved with the safe write, so a failed
    save leaves the previous file as it was. Message thread only: it reads
    the published analysis, the lead Retuner's edits and the tempo map. */

/** The options of one export, read from the track. */
struct MidiExportOptions
{
    bool snap = false;     // note times to sixteenths
    bool bend = false;     // pitch bends
    bool velocity = true;  // velocities from the sung loudness, else 100
};

/** Adds the note events of result to sequence: with bends the bend-range
    controllers at tick 0, then per note a bend centre, the note-on, the
    bends and the note-off, and a last bend centre at the latest note-off.
    pitchFrames are Hz per frame of frameHop seconds from the take's start
    (0 unvoiced; may be empty). The notes' times go through overrideConverter
    when it is given and not empty, else through ownConverter, which is also
    copied into converterSlot when that is given. */
void writeMidiNotes (const MidiExportOptions& options, juce::MidiMessageSequence& sequence, const AnalysisResult& result,
                     const EditMap& edits, const std::vector<double>& pitchFrames, double frameHop,
                     const TickConverter& ownConverter, const TickConverter* overrideConverter,
                     TickConverter* converterSlot);

/** Writes the track's notes as a MIDI file at target. The optional override
    converter places the notes (the time-base events stay the track's own);
    the converter slot receives the track's own converter; the reference time
    (seconds on the timeline) places the time base in place of the first
    note's time. Returns target's full path, or "" when the track has no
    analysis (nothing is written) or the file could not be saved (the old
    file stays). Message thread. */
juce::String writeMidiFile (VelmoraVocalProcessor& track, const juce::File& target,
                            const TickConverter* overrideConverter = nullptr, TickConverter* converterSlot = nullptr,
                            const double* referenceTime = nullptr);
