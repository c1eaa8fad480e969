#pragma once

#include "core/AnalysisResult.h"

#include <memory>

/*  An analysed take for the benchmarks: a note every half second (0.4 s
    long, the pitches of an octave round and round), a pitch line, an f0,
    note probabilities and a breath mask per 10 ms frame. */
namespace benchtake
{
inline std::shared_ptr<AnalysisResult> analysed (double seconds)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = seconds;
    for (int i = 0; i < (int) (seconds * 2.0); ++i)
    {
        Note n;
        n.start = 0.5 * i;
        n.duration = 0.4;
        n.midiNote = 57 + i % 12;
        n.pitch = n.midiNote + 0.1;
        r->notes.push_back (n);
    }
    const auto frames = (size_t) (seconds / 0.01);
    r->f0.write().assign (frames, 220.0f);
    r->pitchLine.frames.write().resize (frames);
    for (size_t i = 0; i < frames; ++i)
        r->pitchLine.frames.write()[i] = { 0.01 * (double) i, 220.0, 0.9, 0.1 };
    r->noteProbabilities.write().assign (3 * frames, 0.5f);
    r->breathMask.write().assign (frames, 0);
    return r;
}
} // namespace benchtake
