#include <benchmark/benchmark.h>

#include "ShownTake.h"
#include "tests/editor/WidgetTesting.h"

#include <numeric>

// The edits of every note of a take changed at once, end to end as the user
// makes them: the view's event, what the editor then does (the edits
// installed, handed to the processor's retuner, the undo step) and its next
// 16 ms tick (the edit panel's refresh among its steps). A 10-minute take
// (about 2,000 notes) and a 3-hour one (36,000), an edit on every tenth note.
// - BM_MoveDragStepEveryNote: one pointer step of a pitch move of every
//   selected note (a semitone up, then two, ...).
// - BM_MoveReleaseEveryNote: the release of that move, which commits it.
// - BM_UpEveryNote: the Up key with every note selected (then Down, ...).
// The release and Up start with every note edited, so each step keeps
// every note's edit.
// - BM_PanelRowDragEveryNote: one step of a drag of the edit panel's
//   vibrato row with nothing selected (every note a target).
// - BM_IdleTick: the tick alone with nothing changed, for reference.
namespace
{
using benchtakes::ShownTake;

void selectEveryNote (ShownTake& shown)
{
    std::vector<int> every (shown.result->notes.size());
    std::iota (every.begin(), every.end(), 0);
    shown.editor->noteView.setSelection (std::move (every));
}

/** A view 1400 x 600 px showing the first notes, with a press point in the middle of note 1. */
juce::Point<float> pressPointOf (ShownTake& shown)
{
    auto& view = shown.editor->noteView;
    view.setSize (1400, 600);
    const auto& n = shown.result->notes[1];
    view.view.viewStart = view.target.viewStart = 0.0;
    view.view.topPitch = view.target.topPitch = std::round (n.pitch) + 12.0;
    return { (float) view.timeToX (n.start + n.duration / 2.0), (float) view.pitchToY (std::round (n.pitch) + 0.5) };
}

/** Every note given a drift of 0.9, so that no move makes a note's edit neutral. */
void editEveryNote (ShownTake& shown)
{
    auto edits = shown.edits;
    for (int i = 0; i < (int) shown.result->notes.size(); ++i)
        edits[i].drift = 0.9;
    shown.editor->applyEdits (edits, true);
}

void settle (ShownTake& shown)
{
    for (int i = 0; i < 3; ++i)
        shown.editor->timerCallback();
}

/** The shown take settled with every note selected; the press point of note 1. */
juce::Point<float> selectEveryNoteOf (ShownTake& shown)
{
    const auto at = pressPointOf (shown);
    settle (shown);
    selectEveryNote (shown);
    return at;
}

void BM_MoveDragStepEveryNote (benchmark::State& state)
{
    ShownTake shown ((double) state.range (0));
    auto& view = shown.editor->noteView;
    const auto at = selectEveryNoteOf (shown);
    view.mouseDown (mouseAt (view, at, juce::ModifierKeys::leftButtonModifier));
    const float semitone = view.view.pixelsPerSemitone;
    int step = 0;
    for (auto _ : state)
    {
        const auto to = at.translated (0.0f, -semitone * (float) (1 + (++step % 2)));
        view.mouseDrag (mouseAt (view, to, juce::ModifierKeys::leftButtonModifier, at));
        shown.editor->timerCallback();
    }
    if (view.dragMode != 3 || juce::exactlyEqual (view.moveCents, 0.0) || view.selection.size() != shown.result->notes.size())
        state.SkipWithError ("the drag did not move every note");
    view.mouseUp (mouseAt (view, at, {}, at));
    state.counters["notes"] = (double) shown.result->notes.size();
}
BENCHMARK (BM_MoveDragStepEveryNote)->Arg (600)->Arg (3 * 3600)->Unit (benchmark::kMillisecond);

void BM_MoveReleaseEveryNote (benchmark::State& state)
{
    ShownTake shown ((double) state.range (0));
    auto& view = shown.editor->noteView;
    const auto at = selectEveryNoteOf (shown);
    editEveryNote (shown);
    // A semitone up, then back down: each press is where the pressed note now is.
    bool lifted = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        const float semitone = view.view.pixelsPerSemitone;
        const auto from = at.translated (0.0f, lifted ? -semitone : 0.0f);
        const auto to = from.translated (0.0f, lifted ? semitone : -semitone);
        lifted = ! lifted;
        view.mouseDown (mouseAt (view, from, juce::ModifierKeys::leftButtonModifier));
        view.mouseDrag (mouseAt (view, to, juce::ModifierKeys::leftButtonModifier, from));
        state.ResumeTiming();
        view.mouseUp (mouseAt (view, to, {}, from));
        shown.editor->timerCallback();
    }
    if (view.selection.size() != shown.result->notes.size() || view.edits.size() != shown.result->notes.size())
        state.SkipWithError (("the release did not move every note: " + std::to_string (view.selection.size()) + " selected, " + std::to_string (view.edits.size()) + " edits, " + std::to_string (shown.result->notes.size()) + " notes").c_str());
    state.counters["notes"] = (double) shown.result->notes.size();
}
BENCHMARK (BM_MoveReleaseEveryNote)->Arg (600)->Arg (3 * 3600)->Unit (benchmark::kMillisecond);

void BM_UpEveryNote (benchmark::State& state)
{
    ShownTake shown ((double) state.range (0));
    auto& view = shown.editor->noteView;
    selectEveryNoteOf (shown);
    editEveryNote (shown);
    int step = 0;
    for (auto _ : state)
    {
        view.handleKey (juce::KeyPress (++step % 2 != 0 ? juce::KeyPress::upKey : juce::KeyPress::downKey));
        shown.editor->timerCallback();
    }
    if (view.selection.size() != shown.result->notes.size() || view.edits.size() != shown.result->notes.size())
        state.SkipWithError ("Up did not move every note");
    state.counters["notes"] = (double) shown.result->notes.size();
}
BENCHMARK (BM_UpEveryNote)->Arg (600)->Arg (3 * 3600)->Unit (benchmark::kMillisecond);

void BM_PanelRowDragEveryNote (benchmark::State& state)
{
    ShownTake shown ((double) state.range (0));
    auto& row = shown.editor->editPanel.body.vibratoRow;
    pressPointOf (shown);
    settle (shown);
    int step = 0;
    for (auto _ : state)
    {
        row.onChange (1.0 + 0.01 * (double) (1 + (++step % 20)), false);
        shown.editor->timerCallback();
    }
    state.counters["notes"] = (double) shown.result->notes.size();
}
BENCHMARK (BM_PanelRowDragEveryNote)->Arg (600)->Arg (3 * 3600)->Unit (benchmark::kMillisecond);

void BM_IdleTick (benchmark::State& state)
{
    ShownTake shown ((double) state.range (0));
    pressPointOf (shown);
    settle (shown);
    for (auto _ : state)
        shown.editor->timerCallback();
    state.counters["notes"] = (double) shown.result->notes.size();
}
BENCHMARK (BM_IdleTick)->Arg (600)->Arg (3 * 3600)->Unit (benchmark::kMillisecond);
} // namespace
