#include <benchmark/benchmark.h>

#include "../../tests/core/RetunerTestAccess.h"
#include "editor/VelmoraVocalEditor.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/Retuned.h"

#include <algorithm>
#include <chrono>

// The editor's 16 ms tick while a 3-hour take plays: the shown track has
// 21,600 notes with 400 edits, a render made with those edits and four
// harmony voices; two other tracks of the same kind sit beside it. Each
// iteration is one tick with the playhead 16 ms further on (the roll pages
// every ~9 s). The counter "max ms" is the slowest tick measured.
namespace
{
constexpr double kSeconds = 3.0 * 3600.0;

std::shared_ptr<AnalysisResult> threeHourTake()
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = kSeconds;
    r->name = "Take.wav";
    for (int i = 0; i < (int) (kSeconds / 0.5); ++i)
        r->notes.push_back ({ 0.5 * i, 0.45, 57 + i % 12, 90, 57.0 + i % 12, 1 });
    return r;
}

void giveTake (VelmoraVocalProcessor& p)
{
    const auto r = threeHourTake();
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = r;
    }
    EditMap edits;
    for (int i = 0; i < 400; ++i)
        edits[i * 50].cents = 30.0;
    p.retuner->setAnalysisAndEdits (r, edits);
    auto render = std::make_shared<Retuned>();
    render->madeFrom = r;
    render->edits = edits;
    RetunerTestAccess::publish (*p.retuner, render);
    const std::lock_guard<std::mutex> lock (p.stateLock);
    p.harmonies.assign (4, HarmonyVoice {});
}

void BM_EditorTimerCallback (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VelmoraVocalProcessor p, other1, other2;
    for (auto* track : { &p, &other1, &other2 })
        giveTake (*track);
    {
        VelmoraVocalEditor editor (p);
        editor.stopTimer();
        editor.noteView.analysis = p.retuner->analysis(); // as the adoption hands it over
        p.blockCount = 1;
        p.hostPlaying = true;
        p.playhead = 600.0;
        for (int i = 0; i < 40; ++i) // settle: the first adoption of the render, edits and texts
            editor.timerCallback();

        double maxMs = 0.0;
        for (auto _ : state)
        {
            p.playhead = p.playhead.load() + 0.016;
            p.lastDawBlockTime = juce::Time::getMillisecondCounter();
            const auto start = std::chrono::steady_clock::now();
            editor.timerCallback();
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            maxMs = std::max (maxMs, took.count());
        }
        state.counters["max ms"] = maxMs;
        state.counters["notes"] = (double) editor.noteView.analysis->notes.size();
    }
}
BENCHMARK (BM_EditorTimerCallback)->Unit (benchmark::kMicrosecond);
} // namespace
