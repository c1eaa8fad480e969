#include <benchmark/benchmark.h>

#include "../VoiceLikeAudio.h"
#include "analysis/TakePictures.h"

#include <cmath>
#include <numbers>

// The three take pictures of ten minutes of a voice-like take. "realtime" is
// seconds of audio handled per second of wall time.
namespace
{
using benchaudio::tenMinutes;
using benchaudio::voiceLike;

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
            result.f0.write().push_back (i % 5 == 4 ? 0.0f : static_cast<float> (220.0 + 60.0 * std::sin (t)));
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
