#include <benchmark/benchmark.h>

#include "../VoiceLikeAudio.h"
#include "retune/TimeStretch.h"

#include <cmath>

// A minute of voice-like singing in notes of 0.4 s, every note moved by
// 20 ms (earlier and later in turn), the gaps between them stretched or
// squeezed. "realtime" is seconds of audio per second of wall time.
namespace
{
constexpr double rate = 44100.0;
constexpr double seconds = 60.0;

struct MovedTake
{
    std::vector<float> audio = benchaudio::voiceLike (rate, seconds);
    std::vector<double> times, pitch;

    MovedTake()
    {
        const auto frames = (size_t) (seconds / 0.01) + 1;
        // Knots (output time, source time): each note [s, s + 0.4) sounds at s + d.
        std::vector<std::pair<double, double>> knots { { 0.0, 0.0 } };
        for (int k = 0; 0.5 * k + 0.5 < seconds; ++k)
        {
            const double s = 0.05 + 0.5 * k, d = k % 2 == 0 ? 0.02 : -0.02;
            knots.emplace_back (s + d, s);
            knots.emplace_back (s + 0.4 + d, s + 0.4);
        }
        knots.emplace_back (seconds, seconds);
        size_t knot = 0;
        for (size_t j = 0; j < frames; ++j)
        {
            const double t = 0.01 * (double) j;
            while (knot + 2 < knots.size() && knots[knot + 1].first <= t)
                ++knot;
            const auto [t0, s0] = knots[knot];
            const auto [t1, s1] = knots[knot + 1];
            times.push_back (t >= t1 ? s1 + (t - t1) : s0 + (t - t0) * (s1 - s0) / (t1 - t0));
            pitch.push_back (220.0 + 30.0 * std::sin (t));
        }
    }
};

const MovedTake& take() { static const MovedTake t; return t; }
} // namespace

static void timeStretchEveryNoteMoved (benchmark::State& state)
{
    const auto& t = take();
    for (auto _ : state)
        benchmark::DoNotOptimize (voice::retune::timeStretch (t.audio.data(), (int64_t) t.audio.size(), rate, t.times, t.pitch));
    state.counters["realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (timeStretchEveryNoteMoved)->Unit (benchmark::kMillisecond)->UseRealTime();

static void timeStretchStereoEveryNoteMoved (benchmark::State& state)
{
    const auto& t = take();
    const std::vector<const float*> channels { t.audio.data(), t.audio.data() };
    for (auto _ : state)
        benchmark::DoNotOptimize (voice::retune::timeStretchStereo (t.audio.data(), channels, (int64_t) t.audio.size(), rate,
                                                                    t.times, t.pitch));
    state.counters["realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (timeStretchStereoEveryNoteMoved)->Unit (benchmark::kMillisecond)->UseRealTime();
