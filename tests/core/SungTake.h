#pragma once

#include "core/AnalysisResult.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

/*  A generated sung take for the audition tests: one steady note of six
    harmonics falling 1/k (20 ms fades), silence around it, and an analysis
    that holds the note and its pitch per 10 ms frame. */
struct SungTake
{
    std::shared_ptr<AnalysisResult> analysis;
    std::shared_ptr<std::vector<float>> audio;
    double rate = 0.0;
};

inline SungTake sungTake (double rate, double seconds, double noteStart, double noteDuration, double hz)
{
    SungTake take;
    take.rate = rate;
    take.audio = std::make_shared<std::vector<float>> ((size_t) (seconds * rate), 0.0f);
    for (size_t i = 0; i < take.audio->size(); ++i)
    {
        const double t = (double) i / rate - noteStart;
        if (t < 0.0 || t > noteDuration)
            continue;
        const double fade = std::min ({ 1.0, t / 0.02, (noteDuration - t) / 0.02 });
        double value = 0.0;
        for (int k = 1; k <= 6; ++k)
            value += std::sin (2.0 * std::numbers::pi * k * hz * t) / k;
        (*take.audio)[i] = (float) (0.2 * fade * value);
    }

    take.analysis = std::make_shared<AnalysisResult>();
    auto& r = *take.analysis;
    r.id = nextAnalysisId();
    r.duration = seconds;
    Note note;
    note.start = noteStart;
    note.duration = noteDuration;
    note.pitch = 69.0 + 12.0 * std::log2 (hz / 440.0);
    note.midiNote = (int32_t) std::lround (note.pitch);
    r.notes.push_back (note);
    r.f0Start = 0.0;
    r.f0Hop = 0.01;
    for (int f = 0; f * 0.01 < seconds; ++f)
    {
        const double t = f * 0.01;
        r.f0.write().push_back (t >= noteStart + 0.01 && t <= noteStart + noteDuration - 0.01 ? (float) hz : 0.0f);
    }
    return take;
}

/** The fundamental in Hz of count samples from first, between lo and hi
    Hz: the lag of the strongest autocorrelation, refined by a parabola. */
inline double fundamentalHz (const std::vector<float>& x, double rate, size_t first, size_t count, double lo, double hi)
{
    const auto correlation = [&] (size_t lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i + lag < count; ++i)
            sum += (double) x[first + i] * x[first + i + lag];
        return sum / (double) (count - lag);
    };
    const auto shortest = (size_t) (rate / hi), longest = (size_t) (rate / lo) + 1;
    size_t best = shortest;
    for (size_t lag = shortest; lag <= longest; ++lag)
        if (correlation (lag) > correlation (best))
            best = lag;
    const double before = correlation (best - 1), at = correlation (best), after = correlation (best + 1);
    return rate / ((double) best + 0.5 * (before - after) / (before - 2.0 * at + after));
}
