#include <benchmark/benchmark.h>

#include "../../tests/retune/SungSpectrogram.h"
#include "core/AnalysisResult.h"
#include "retune/MatchWarp.h"

#include <memory>
#include <vector>

namespace
{
constexpr int64_t fiveMinutes = 30000; // 10 ms frames

std::shared_ptr<std::vector<uint8_t>> spectrogram (int64_t frames, int64_t firstFrame)
{
    return std::make_shared<std::vector<uint8_t>> (retune_fixtures::sungSpectrogram (frames, firstFrame));
}
} // namespace

// Two five-minute takes of the same singing, the track placed 0.2 s after
// the lead and singing 0.1 s ahead of it. "workingBytes" is the size of the
// alignment's cost and step arrays.
static void matchWarpFiveMinutes (benchmark::State& state)
{
    static const auto takes = []
    {
        std::pair<AnalysisResult, AnalysisResult> t;
        t.first.startTime = 10.2;
        t.first.spectrum = spectrogram (fiveMinutes, 30);
        t.second.startTime = 10.0;
        t.second.spectrum = spectrogram (fiveMinutes, 0);
        return t;
    }();

    for (auto _ : state)
        benchmark::DoNotOptimize (voice::retune::matchWarp (takes.first, takes.second));
    state.counters["workingBytes"] = (double) (fiveMinutes * 81 * (sizeof (float) + sizeof (uint8_t)));
}
BENCHMARK (matchWarpFiveMinutes)->Unit (benchmark::kMillisecond)->UseRealTime();

static void timbreFeaturesFiveMinutes (benchmark::State& state)
{
    AnalysisResult take;
    take.spectrum = spectrogram (fiveMinutes, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize (voice::retune::timbreFeatures (take));
}
BENCHMARK (timbreFeaturesFiveMinutes)->Unit (benchmark::kMillisecond)->UseRealTime();
