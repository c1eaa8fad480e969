#include <benchmark/benchmark.h>

#include "processor/BarGrid.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
// Ten minutes of DAW playback: a point in every 0.1 s slot (the tempo
// drifts, so none continues the one before), a take of ten minutes.
struct DawTrack
{
    VelmoraVocalProcessor p;

    DawTrack()
    {
        auto r = std::make_shared<AnalysisResult>();
        r->duration = 600.0;
        r->notes = { Note { 1.0, 0.5, 60, 90, 60.0, 1 } };
        {
            const std::lock_guard<std::mutex> lock (p.analysis.mutex);
            p.analysis.currentResult = r;
        }
        double ppq = 0.0;
        for (int i = 0; i < 6000; ++i)
        {
            const auto bpm = 120.0 + (i % 2) * 0.01;
            p.tempoMap.record ({ 0.1 * i, ppq, bpm, 4.0 * std::floor (ppq / 4.0), 4, 4 });
            ppq += 0.1 * bpm / 60.0;
        }
    }
};
} // namespace

// The editor's 16 ms tick with an unchanged map: a copy of the cached grid.
static void cachedDawGrid (benchmark::State& state)
{
    DawTrack track;
    BarGridCache cache;
    const auto bars = barGrid (track.p, cache).bars.size();
    for (auto _ : state)
        benchmark::DoNotOptimize (barGrid (track.p, cache));
    state.counters["bars"] = (double) bars;
}
BENCHMARK (cachedDawGrid)->Unit (benchmark::kMicrosecond);

// Laying the grid again after the map moved (points read and bars laid).
static void rebuiltDawGrid (benchmark::State& state)
{
    DawTrack track;
    for (auto _ : state)
    {
        BarGridCache cache;
        benchmark::DoNotOptimize (barGrid (track.p, cache));
    }
}
BENCHMARK (rebuiltDawGrid)->Unit (benchmark::kMillisecond);
