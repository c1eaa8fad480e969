#pragma once

#include "core/AnalysisResult.h"

#include <benchmark/benchmark.h>

#include <vector>

// What the playback benchmarks share: the notes the guide tone sings, and
// the counters that say a block's cost against its duration.
namespace playback_bench
{
/** 1,200 notes of 0.4 s every 0.5 s, climbing an octave in semitones and
    again: with the guide's release two or three voices sound at once. */
inline std::vector<Note> guideNotes()
{
    std::vector<Note> notes;
    for (int i = 0; i < 1200; ++i)
    {
        Note note;
        note.start = i * 0.5;
        note.duration = 0.4;
        note.pitch = 60 + i % 12;
        note.midiNote = 60 + i % 12;
        notes.push_back (note);
    }
    return notes;
}

/** The counters of a block of n samples at rate: "block_ms", its duration,
    and "blockShare", the benchmark's time per block in percent of it (an
    inverted rate, which the console prints with an "s": 0.4s is 0.4 %). */
inline void countBlocks (benchmark::State& state, int n, double rate)
{
    const double blockSeconds = n / rate;
    state.counters["block_ms"] = 1000.0 * blockSeconds;
    state.counters["blockShare"] = benchmark::Counter (static_cast<double> (state.iterations()) * blockSeconds / 100.0,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace playback_bench
