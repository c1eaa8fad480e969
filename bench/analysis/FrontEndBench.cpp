/*
 * Times single stages of the analysis front end with Google Benchmark, and the first two of them
 * chained. The input signals are made once, on first use before the timed loop, and shared by the
 * benchmarks that read them, so making them costs no measured time. After its loop each benchmark
 * turns the iteration count into a realtime factor, which holds only because every input stands
 * for the same ten minutes.
 */
#include <benchmark/benchmark.h>

#include "../VoiceLikeAudio.h"
#include "analysis/PitchLineDecoding.h"
#include "analysis/Resampling.h"
#include "analysis/SpectralFrontEnd.h"

#include <cmath>
#include <numbers>
#include <thread>

// Ten minutes of audio through the resamplers, the log-mel and the pitch
// path. "realtime" is seconds of audio handled per second of wall time.
namespace
{
using benchaudio::tenMinutes;
using benchaudio::voiceLike;

// A function-local static, filled on the first call and kept until exit: 600 s at 44.1 kHz is
// 26,460,000 floats, about 106 MB.
const std::vector<float>& take44k() { static const auto x = voiceLike (44100.0); return x; }
const std::vector<float>& take16k() { static const auto x = voiceLike (16000.0); return x; }

void setRealtime (benchmark::State& state)
{
    // kIsRate divides by the elapsed time, so two iterations in 4 s give 1200 / 4 = 300. Call this
    // after the loop: before it the iteration count is still 0.
    state.counters["realtime"] = benchmark::Counter (tenMinutes * static_cast<double> (state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
} // namespace

static void resampleAudio44kTo48kOneThread (benchmark::State& state)
{
    const auto& x = take44k();
    for (auto _ : state)
        benchmark::DoNotOptimize (resampleAudioOnThreads (x.data(), x.size(), 44100.0, 48000.0, 1));
    setRealtime (state);
}
BENCHMARK (resampleAudio44kTo48kOneThread)->Unit (benchmark::kMillisecond)->UseRealTime();

static void resampleAudio44kTo48kAllThreads (benchmark::State& state)
{
    const auto& x = take44k();
    for (auto _ : state)
        benchmark::DoNotOptimize (resampleAudio (x.data(), x.size(), 44100.0, 48000.0));
    // hardware_concurrency may return 0 when the count is unknown; this then reports 1.
    state.counters["threads"] = std::max (1u, std::thread::hardware_concurrency());
    setRealtime (state);
}
// With worker threads the calling thread's CPU time would miss most of the work, so the rate is
// taken from wall time.
BENCHMARK (resampleAudio44kTo48kAllThreads)->Unit (benchmark::kMillisecond)->UseRealTime();

static void resampleForAnalysis44kTo16k (benchmark::State& state)
{
    const auto& x = take44k();
    for (auto _ : state)
        benchmark::DoNotOptimize (resampleForAnalysis (x.data(), x.size(), 44100.0, 16000.0));
    setRealtime (state);
}
BENCHMARK (resampleForAnalysis44kTo16k)->Unit (benchmark::kMillisecond)->UseRealTime();

static void resampleForAnalysis48kTo16k (benchmark::State& state)
{
    static const auto x = voiceLike (48000.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (resampleForAnalysis (x.data(), x.size(), 48000.0, 16000.0));
    setRealtime (state);
}
BENCHMARK (resampleForAnalysis48kTo16k)->Unit (benchmark::kMillisecond)->UseRealTime();

static void logMelTenMinutes (benchmark::State& state)
{
    const auto& x = take16k();
    const MelConfig config;
    for (auto _ : state)
        benchmark::DoNotOptimize (logMel (x.data(), x.size(), config));
    setRealtime (state);
}
BENCHMARK (logMelTenMinutes)->Unit (benchmark::kMillisecond)->UseRealTime();

// What the analysis does to a 44.1 kHz take before the models: both on one core.
static void frontEnd44kOneCore (benchmark::State& state)
{
    const auto& x = take44k();
    const MelConfig config;
    for (auto _ : state)
    {
        // Resampled inside the loop, so both stages and the intermediate buffer count towards the
        // time.
        const auto y = resampleForAnalysis (x.data(), x.size(), 44100.0, 16000.0);
        benchmark::DoNotOptimize (logMel (y.data(), y.size(), config));
    }
    setRealtime (state);
}
BENCHMARK (frontEnd44kOneCore)->Unit (benchmark::kMillisecond)->UseRealTime();

static void makeLineTenMinutes (benchmark::State& state)
{
    const auto& x = take16k();
    for (auto _ : state)
        benchmark::DoNotOptimize (makeLine (x));
    setRealtime (state);
}
BENCHMARK (makeLineTenMinutes)->Unit (benchmark::kMillisecond)->UseRealTime();

// One voiced run of ten minutes: 60,000 frames of a wandering peak with
// neighbours, the worst case for the path search.
static void viterbiPathTenMinutes (benchmark::State& state)
{
    // At 10 ms a frame this is 600 s, which keeps the realtime factor valid.
    const int frames = 60000;
    std::vector<float> rows (static_cast<size_t> (frames) * kPitchBins, 0.0f);
    for (int t = 0; t < frames; ++t)
    {
        // The centre stays within bins 90 to 210, so with three neighbours a side the writes stay
        // within 87 to 213; kPitchBins must exceed that.
        const int centre = 150 + static_cast<int> (60.0 * std::sin (t * 0.01));
        // The peak gets 0.8, its neighbours 0.4, 0.16 and 0.08 outwards; the other bins stay 0.
        for (int d = -3; d <= 3; ++d)
            rows[static_cast<size_t> (t) * kPitchBins + static_cast<size_t> (centre + d)] = 0.8f / (1.0f + static_cast<float> (d * d));
    }

    for (auto _ : state)
        benchmark::DoNotOptimize (viterbiPath (rows.data(), frames, 12, 0.28));
    setRealtime (state);
}
BENCHMARK (viterbiPathTenMinutes)->Unit (benchmark::kMillisecond)->UseRealTime();
