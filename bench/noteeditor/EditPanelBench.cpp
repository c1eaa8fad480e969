#include <benchmark/benchmark.h>

#include "noteeditor/EditPanel.h"

// The edit panel's load of the target notes, which the editor runs on every
// 16 ms tick while the panel shows: every note of the take a target (nothing
// selected), every note edited, the edits differing so that each row is
// mixed. A 10-minute take holds about 1,500 notes (one each 0.4 s), a
// 3-hour take about 27,000.
namespace
{
void BM_ShowSelectionEveryNote (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto notes = (int) state.range (0);
    std::vector<int> targets;
    EditMap edits;
    for (int i = 0; i < notes; ++i)
    {
        targets.push_back (i);
        auto& e = edits[i];
        e.cents = (double) (i % 7) * 10.0;
        e.correction = (double) (i % 5) * 0.2;
        e.vibrato = 0.5 + (double) (i % 3) * 0.25;
        e.levelDb = (double) (i % 9) - 4.0;
        e.addVibrato = (double) (i % 4) * 10.0;
    }

    EditPanel panel;
    panel.setSize (300, 496);
    panel.showSelection (targets, edits, false, true, "C major");
    for (auto _ : state)
    {
        panel.showSelection (targets, edits, false, true, "C major");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed (state.iterations() * notes);
}
BENCHMARK (BM_ShowSelectionEveryNote)->Arg (1500)->Arg (27000)->Unit (benchmark::kMicrosecond);
} // namespace
