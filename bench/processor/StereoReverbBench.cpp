#include <benchmark/benchmark.h>

#include "processor/StereoReverb.h"

#include <vector>

// The guide tone's reverb alone (its default settings: the speed does not
// depend on them), on blocks of noise, with constant parameters: the path
// that playback takes.
namespace
{
void processStereo (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto n = (int) state.range (1);
    StereoReverb reverb;
    reverb.setSampleRate (rate);

    juce::Random random (3);
    std::vector<float> source ((size_t) n), left ((size_t) n), right ((size_t) n);
    for (auto& s : source)
        s = 0.2f * (random.nextFloat() - 0.5f);
    for (int i = 0; i < (int) rate / n; ++i) // a second: the tails ring
    {
        left = source;
        right = source;
        reverb.processStereo (left.data(), right.data(), n);
    }

    for (auto _ : state)
    {
        std::copy (source.begin(), source.end(), left.begin());
        std::copy (source.begin(), source.end(), right.begin());
        reverb.processStereo (left.data(), right.data(), n);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    // Seconds a sample (the console prints 3.5n for 3.5 ns).
    state.counters["perSample"] = benchmark::Counter ((double) n, benchmark::Counter::kIsIterationInvariantRate
                                                                      | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (processStereo)->ArgsProduct ({ { 44100, 96000 }, { 64, 512, 2048 } })->Unit (benchmark::kMicrosecond);
