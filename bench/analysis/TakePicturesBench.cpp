#include <benchmark/benchmark.h>

#include "analysis/TakePictures.h"

#include <cmath>
#include <numbers>

// The three take pictures of ten minutes of a voice-like take. "realtime" is
// seconds of audio handled per second of wall time.
namespace
{
constexpr double tenMinutes = 600.0;

std::vector<float> voiceLike (double rate)
{
    std::vector<float> x (static_cast<size_t> (tenMinutes * rate));
    std::uint32_t seed = 1;
    double phase = 0.0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        phase += 2.0 * std::numbers::pi * (220.0 + 30.0 * std::sin (t)) / rate;
        seed = seed * 1664525u + 1013904223u;
        x[i] = static_cast<float> (0.3 * std::sin (phase) + 0.1 * std::sin (3.0 * phase)
                                   + 0.01 * (static_cast<double> (seed >> 8) / 16777216.0 - 0.5));
    }
    return x;
}

const std::vector<float>& take44k() { static const auto x = voiceLike (44100.0); return x; }

// The pitch line of the same take: voiced 4 frames in 5, around 220 Hz (and
// under 180 Hz now and then, so both windows are used).
const AnalysisResult& withF0()
{
    static const auto r = []
    {
        AnalysisResult result;
        const auto frames = static_cast<size_t> (tenMinutes * 100.0);
        for (size_t i = 0; i < frames; ++i)
        {
            const double t = static_cast<double> (i) * 0.01;
            result.f0.push_back (i % 5 == 4 ? 0.0f : static_cast<float> (220.0 + 60.0 * std::sin (t)));
        }
        return result;
    }();
    return r;
}

void setRealtime (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter (tenMinutes * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
} // namespace

static void buildPeaksTenMinutes (benchmark::State& state)
{
    const auto& x = take44k();
    for (auto _ : state)
    {
        AnalysisResult result;
        buildPeaks (x, 44100.0, result);
        benchmark::DoNotOptimize (result.peaks[0]->data());
    }
    setRealtime (state);
}
BENCHMARK (buildPeaksTenMinutes)->Unit (benchmark::kMillisecond);

static void measureSpectrumTenMinutes (benchmark::State& state)
{
    const auto& x = take44k();
    for (auto _ : state)
        benchmark::DoNotOptimize (measureSpectrum (x, 44100.0, [] { return false; }));
    setRealtime (state);
}
BENCHMARK (measureSpectrumTenMinutes)->Unit (benchmark::kMillisecond);

static void measureHarmonicsTenMinutes (benchmark::State& state)
{
    const auto& x = take44k();
    for (auto _ : state)
        benchmark::DoNotOptimize (measureHarmonics (x, 44100.0, withF0(), [] { return false; }));
    setRealtime (state);
}
BENCHMARK (measureHarmonicsTenMinutes)->Unit (benchmark::kMillisecond);
