#include <benchmark/benchmark.h>

#include "../../tests/editor/MatchTakes.h"
#include "editor/MatchStep.h"
#include "retune/MatchWarp.h"

// The Match step's two kinds on a 10-minute track of about 2,000 notes
// (one every 0.3 s) against its lead: while a row is dragged they run at
// most every 120 ms, so each must stay well under that. The runs of a drag
// reuse the warp of the two takes (found once per pair of note sets, the
// first run's extra cost, measured on its own as BM_MatchWarp); the
// estimate of the timing row reuses it too.
namespace
{
constexpr double kSeconds = 600.0;

struct Takes
{
    std::shared_ptr<AnalysisResult> lead = matchtakes::take (kSeconds, 0.0, 440.0, 0.3);
    std::shared_ptr<AnalysisResult> track = matchtakes::take (kSeconds, 0.1, 220.0, 0.3);
    std::vector<double> warp = voice::retune::matchWarp (*track, *lead);
};

const Takes& takes()
{
    static const Takes t;
    return t;
}

void BM_MatchTiming (benchmark::State& state)
{
    const auto& t = takes();
    HistoryEntry before;
    before.analysis = t.track;
    for (auto _ : state)
        benchmark::DoNotOptimize (matchTiming (before, t.warp, 0.5));
    state.counters["notes"] = (double) t.track->notes.size();
}
BENCHMARK (BM_MatchTiming)->Unit (benchmark::kMillisecond);

void BM_MatchPitch (benchmark::State& state)
{
    const auto& t = takes();
    const double amount = state.range (0) / 100.0;
    for (auto _ : state)
    {
        EditMap edits;
        benchmark::DoNotOptimize (matchPitch (edits, *t.lead, t.warp, *t.track, nullptr, amount));
    }
    state.counters["notes"] = (double) t.track->notes.size();
}
BENCHMARK (BM_MatchPitch)->Arg (100)->Arg (50)->Unit (benchmark::kMillisecond);

void BM_TimingEstimate (benchmark::State& state)
{
    const auto& t = takes();
    for (auto _ : state)
        benchmark::DoNotOptimize (timingEstimateOf (*t.track, t.warp));
}
BENCHMARK (BM_TimingEstimate)->Unit (benchmark::kMillisecond);
void BM_MatchWarp (benchmark::State& state)
{
    const auto& t = takes();
    for (auto _ : state)
        benchmark::DoNotOptimize (voice::retune::matchWarp (*t.track, *t.lead));
}
BENCHMARK (BM_MatchWarp)->Unit (benchmark::kMillisecond);
} // namespace
