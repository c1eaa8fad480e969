#pragma once

#include "core/AnalysisResult.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

/*  Takes whose notes the separation row can decode again: the note
    model's probabilities and a pitch line in which each sung span is voiced
    at its pitch, marked inside a note and begun by an onset peak. */
namespace decodabletakes
{
/** One sung span of take time [start, end) at a MIDI pitch. */
struct Sung
{
    double start, end;
    int midi;
};

/** A result of `seconds` (at 0 on the host timeline) holding notes as
    given, with probabilities and a line in which the spans are sung. */
inline std::shared_ptr<AnalysisResult> take (const std::vector<Sung>& sung, double seconds, std::vector<Note> notes)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->name = "Take.wav";
    r->duration = seconds;
    const auto frames = (size_t) std::lround (seconds / 0.01);
    r->noteProbabilities.write().assign (3 * frames, 0.0f);
    r->pitchLine.frames.write().resize (frames);
    for (size_t i = 0; i < frames; ++i)
        r->pitchLine.frames.write()[i].time = (double) i * 0.01;
    r->f0.write().assign (frames, 0.0f);
    for (const auto& s : sung)
    {
        const auto from = (size_t) std::lround (s.start / 0.01), to = std::min (frames, (size_t) std::lround (s.end / 0.01));
        const double hz = 440.0 * std::pow (2.0, (s.midi - 69.0) / 12.0);
        if (from < to)
            r->noteProbabilities.write()[3 * from] = 0.9f;
        for (auto i = from; i < to; ++i)
        {
            r->noteProbabilities.write()[3 * i + 2] = 0.9f;
            auto& f = r->pitchLine.frames.write()[i];
            f.f0 = hz;
            f.confidence = 0.9;
            f.rms = 0.1;
            r->f0.write()[i] = (float) hz;
        }
    }
    r->notes = std::move (notes);
    return r;
}

/** A take of `seconds` sung as one note every 0.3 s (0.25 s long, pitches
    rising by a semitone over an octave), whose notes are those spans. */
inline std::shared_ptr<AnalysisResult> longTake (double seconds)
{
    std::vector<Sung> sung;
    std::vector<Note> notes;
    for (int i = 0; 0.3 * i + 0.3 < seconds; ++i)
    {
        const int midi = 57 + i % 12;
        sung.push_back ({ 0.3 * i + 0.05, 0.3 * i + 0.3, midi });
        notes.push_back ({ 0.3 * i + 0.05, 0.25, midi, 90, (double) midi, 1 });
    }
    return take (sung, seconds, std::move (notes));
}
} // namespace decodabletakes
