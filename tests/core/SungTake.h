#pragma once

#include "analysis/AnalysisResult.h"
#include "retune/SignalToolkit.h"

#include <cmath>
#include <complex>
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
        r.f0.push_back (t >= noteStart + 0.01 && t <= noteStart + noteDuration - 0.01 ? (float) hz : 0.0f);
    }
    return take;
}

/** The frequency of the strongest partial between lo and hi Hz of count
    samples from first (Hann window, zero-padded FFT, parabolic peak). */
inline double strongestHz (const std::vector<float>& x, double rate, size_t first, size_t count, double lo, double hi)
{
    const size_t n = 1 << 17;
    std::vector<std::complex<double>> data (n);
    for (size_t i = 0; i < count; ++i)
        data[i] = { x[first + i] * (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * double (i) / double (count - 1))), 0.0 };
    voice::retune::fftInPlace (data, false);
    const auto bin = [&] (double f) { return (size_t) (f / rate * double (n)); };
    size_t best = bin (lo);
    for (size_t k = bin (lo); k <= bin (hi); ++k)
        if (std::abs (data[k]) > std::abs (data[best]))
            best = k;
    const double a = std::log (std::abs (data[best - 1])), b = std::log (std::abs (data[best])),
                 c = std::log (std::abs (data[best + 1]));
    return (double (best) + 0.5 * (a - c) / (a - 2.0 * b + c)) * rate / double (n);
}
