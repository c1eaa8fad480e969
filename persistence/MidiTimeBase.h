#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

struct AnalysisResult;
struct BarGrid;
struct BarMark;
struct TempoPoint;
class VelmoraVocalProcessor;

/*  The time base of an exported MIDI file: its tempo and time-signature
    events and the converter from seconds on the track's timeline to the
    file's ticks (960 a quarter note).

    Three sources, tried in this order:
    - the DAW's tempo map, for a plug-in whose bars follow the DAW and whose
      map recorded points: the file's quarter notes are the DAW's, with tick
      0 at the DAW's quarter 0 moved back by whole bars until the first note
      is not before it;
    - the singer's beats (unless the bars follow a fixed tempo, the DAW
      reported a metre, the settings switch the tempo map off or the singing
      gives no bars): every sung beat becomes one quarter note, with a tempo
      event per beat;
    - otherwise one steady tempo from the track's bar grid (120 bpm from the
      timeline's zero without one).

    The reference time places the base: the first note's time on the
    timeline, or a time the caller gives so that several tracks share one
    placement; NaN places nothing. A converter keeps its own copy of what it
    reads, so it stays valid after the track has changed. Pure except for
    midiTimeBase, which reads the track (message thread). */

/** Seconds on the timeline to ticks of the file; an empty converter stands
    for none. */
using TickConverter = std::function<double (double seconds)>;

constexpr int kMidiTicksPerQuarter = 960;

struct MidiTimeBase
{
    std::vector<juce::MidiMessage> events; // tempo and time-signature events, ticks as time stamps, in adding order
    TickConverter toTicks;
};

/** The DAW tempo map's base over its points and segments (both non-empty). */
MidiTimeBase dawTimeBase (std::vector<TempoPoint> points, const std::vector<TempoPoint>& segments, double reference);

/** The singer's base over the bars of barsFromSinging (non-empty), beatsPerBar
    beats each. */
MidiTimeBase singerTimeBase (const std::vector<BarMark>& bars, int beatsPerBar, double reference);

/** The steady base of a bar grid whose beat is a 1/denominator note (grid
    off: 120 bpm from 0 s, no time signature). */
MidiTimeBase steadyTimeBase (const BarGrid& grid, int denominator, double reference);

/** The time base of the track's export of result (message thread). */
MidiTimeBase midiTimeBase (VelmoraVocalProcessor& track, const AnalysisResult& result, double reference);
