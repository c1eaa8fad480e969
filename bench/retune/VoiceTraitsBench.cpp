/*
 * Measures how fast the traits job runs on a synthetic take. The signal is made once, and the
 * objects that the job's target refers to live in the benchmark function. The timed loop holds
 * nothing but calls to the job, which share that state from one iteration to the next.
 */
#include <benchmark/benchmark.h>

#include "../VoiceLikeAudio.h"
#include "core/AnalysisResult.h"
#include "retune/VoiceTraits.h"

#include <cmath>
#include <numbers>

// The traits job's body on ten minutes of a 110 Hz voice (eight harmonics
// and a little noise) at 44.1 kHz. "realtime" is seconds of audio per second.
namespace
{
constexpr double rate = 44100.0;

std::vector<float> voiceAt110Hz()
{
    std::vector<float> x ((size_t) (benchaudio::tenMinutes * rate));
    uint32_t seed = 1;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double phase = 2.0 * std::numbers::pi * 110.0 * (double) i / rate;
        double v = 0.0;
        for (int k = 1; k <= 8; ++k)
            v += 0.3 / k * std::sin (k * phase);
        // Unsigned overflow wraps, so the noise is the same on every run. Dropping the low 8 bits
        // leaves 24, which puts the quotient in [0, 1) and the noise within 0.005 of zero.
        seed = seed * 1664525u + 1013904223u;
        x[i] = (float) (v + 0.01 * ((double) (seed >> 8) / 16777216.0 - 0.5));
    }
    return x;
}
} // namespace

static void traitsJobBodyTenMinutes (benchmark::State& state)
{
    static const auto audio = voiceAt110Hz();
    const std::vector<double> pitch ((size_t) voice::retune::traitsFrameCount ((int64_t) audio.size(), rate), 110.0);
    const auto analysis = std::make_shared<AnalysisResult>();
    analysis->id = 1;

    std::atomic<bool> closing { false };
    std::mutex stateMutex;
    Retuner::AnalysisIdentity identity { analysis, 1 };
    uint64_t storedSequence = 0;
    std::atomic<std::shared_ptr<const Retuner::Traits>> traits;
    const voice::retune::TraitsJobTarget target { closing, stateMutex, identity, storedSequence, traits };

    uint64_t sequence = 0;
    // Each call gets a higher sequence number, from 1 up, above the stored 0.
    for (auto _ : state)
        voice::retune::traitsJobBody (target, analysis, audio, rate, ++sequence, pitch);
    // kIsRate divides by the elapsed time: ten iterations of 600 s in 2 s give 3000.
    state.counters["realtime"] =
        benchmark::Counter (benchaudio::tenMinutes * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (traitsJobBodyTenMinutes)->Unit (benchmark::kMillisecond)->UseRealTime();
