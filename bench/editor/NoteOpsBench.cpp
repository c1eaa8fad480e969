#include <benchmark/benchmark.h>

#include "ShownTake.h"
#include "core/NoteSet.h"
#include "noteeditor/NoteRedecode.h"

#include <malloc.h>
#include <numeric>

// Note operations and the separation row on a 10-minute take (about 2,000
// notes, one every 0.3 s) and a 3-hour one (36,000 notes), each with an
// edit on every tenth note.
// - BM_NoteOperation: one operation end to end as the note view fires it
//   (a shift of one selected note, back and forth): the working list, the
//   pitch line, the operation, the new result, the undo step and the
//   publishing of the notes. Goal: under 50 ms at 10 minutes.
// - BM_Redecode: the separation row's new decoding of the whole take, the
//   work of the job the editor runs it in.
// - BM_RedecodeInstall: what the message thread then does with the new
//   notes: the edits carried over, the undo step and the publishing.
// - BM_SelectionCarryOver: the window taking notes republished with every
//   note selected (takeLeadResult: the selection carried over by start and
//   length, the edits, the words), after a shift of the middle note (0) or
//   a split of it (1). BM_CarriedSelection: the carrying alone.
// - BM_UndoMemory: the heap the undo history holds after a number of steps
//   made as the view makes them: a mix (0) of one-note edits, edits of a
//   selection of 50 notes, shifts and splits, or steps that each move every
//   note's pitch (1), the message loop run between steps and the window's
//   jobs let finish before each count. "history MB" is the heap freed when
//   the history is then cleared; "growth MB" the heap in use after the
//   steps less before them (with what the window and the track keep
//   besides). One iteration.
namespace
{
using benchtakes::ShownTake;

void BM_NoteOperation (benchmark::State& state)
{
    ShownTake shown ((double) state.range (0));
    auto& view = shown.editor->noteView;
    view.setSelection ({ (int) shown.result->notes.size() / 2 });
    double dt = 0.01;
    for (auto _ : state)
    {
        view.onShiftSelected (dt);
        dt = -dt;
    }
    state.counters["notes"] = (double) shown.result->notes.size();
    state.counters["steps"] = (double) shown.p.history.size();
}
BENCHMARK (BM_NoteOperation)->Arg (600)->Arg (3 * 3600)->Unit (benchmark::kMillisecond);

void BM_Redecode (benchmark::State& state)
{
    const auto r = decodabletakes::longTake ((double) state.range (0));
    double s = 0.6;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (noteops::redecoded (*r, s));
        s = s > 0.65 ? 0.6 : 0.7;
    }
    state.counters["notes"] = (double) r->notes.size();
}
BENCHMARK (BM_Redecode)->Arg (600)->Arg (3 * 3600)->Unit (benchmark::kMillisecond);

void BM_RedecodeInstall (benchmark::State& state)
{
    ShownTake shown ((double) state.range (0));
    const auto decoded = noteops::redecoded (*shown.result, 0.7);
    auto& p = shown.p;
    for (auto _ : state)
    {
        {
            // The track publishes and plays the result the decoding began from.
            const std::lock_guard<std::mutex> lock (p.analysis.mutex);
            p.analysis.currentResult = shown.result;
        }
        shown.editor->installRedecoded (p.instanceId, shown.result, decoded);
        if (p.analysis.result() == shown.result)
        {
            state.SkipWithError ("the new notes were not installed");
            break;
        }
    }
    state.counters["notes"] = (double) decoded->notes.size();
}
BENCHMARK (BM_RedecodeInstall)->Arg (600)->Arg (3 * 3600)->Unit (benchmark::kMillisecond);

void BM_SelectionCarryOver (benchmark::State& state)
{
    ShownTake shown ((double) state.range (0));
    auto& editor = *shown.editor;
    const auto& notes = shown.result->notes;
    const size_t middle = notes.size() / 2;
    auto changed = std::make_shared<AnalysisResult> (*shown.result);
    if (state.range (1) == 0)
    {
        changed->notes[middle].start += 0.01;
    }
    else
    {
        auto second = notes[middle];
        second.start += 0.1;
        second.duration -= 0.1;
        changed->notes[middle].duration = 0.1;
        changed->notes.insert (changed->notes.begin() + (std::ptrdiff_t) middle + 1, second);
    }
    changed->edited = true;

    bool toChanged = true;
    size_t carried = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto& from = toChanged ? shown.result : changed;
        std::vector<int> all (from->notes.size());
        std::iota (all.begin(), all.end(), 0);
        editor.noteView.setSelection (std::move (all));
        shown.p.retuner->setAnalysisAndEdits (toChanged ? changed : shown.result, shown.edits);
        state.ResumeTiming();
        editor.takeLeadResult();
        carried = editor.noteView.selection.size();
        toChanged = ! toChanged;
    }
    state.counters["notes"] = (double) notes.size();
    state.counters["carried"] = (double) carried;
}
BENCHMARK (BM_SelectionCarryOver)->ArgsProduct ({ { 600, 3 * 3600 }, { 0, 1 } })->Unit (benchmark::kMillisecond);

// The carrying alone (carriedSelection), every note selected, as above.
void BM_CarriedSelection (benchmark::State& state)
{
    const auto result = decodabletakes::longTake ((double) state.range (0));
    const auto& notes = result->notes;
    const size_t middle = notes.size() / 2;
    auto changed = notes;
    if (state.range (1) == 0)
    {
        changed[middle].start += 0.01;
    }
    else
    {
        auto second = notes[middle];
        second.start += 0.1;
        second.duration -= 0.1;
        changed[middle].duration = 0.1;
        changed.insert (changed.begin() + (std::ptrdiff_t) middle + 1, second);
    }
    std::vector<int> all (notes.size());
    std::iota (all.begin(), all.end(), 0);
    for (auto _ : state)
        benchmark::DoNotOptimize (carriedSelection (notes, changed, all));
    state.counters["notes"] = (double) notes.size();
}
BENCHMARK (BM_CarriedSelection)->ArgsProduct ({ { 600, 3 * 3600 }, { 0, 1 } })->Unit (benchmark::kMillisecond);

size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/** Runs the message loop until the window's jobs have handed in their
    results (the heap stops shrinking), at most 20 s. */
void settleJobs()
{
    auto last = heapInUse();
    for (int i = 0; i < 100; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        const auto now = heapInUse();
        if ((now > last ? now - last : last - now) < 1000000)
            break;
        last = now;
    }
}

void BM_UndoMemory (benchmark::State& state)
{
    const auto steps = (int) state.range (1);
    const bool everyNote = state.range (2) == 1;
    for (auto _ : state)
    {
        ShownTake shown ((double) state.range (0));
        auto& editor = *shown.editor;
        auto& view = editor.noteView;
        settleJobs();
        const auto before = heapInUse();
        for (int i = 0; i < steps; ++i)
        {
            const auto count = (int) shown.p.retuner->analysis()->notes.size();
            const int note = (int) ((size_t) (i * 7919) % (size_t) (count - 60)) + 30;
            auto edits = view.edits;
            if (everyNote)
            {
                for (int n = 0; n < count; ++n)
                    edits[n].cents += 10.0;
                editor.applyEdits (edits, true);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                continue;
            }
            switch (i % 4)
            {
                case 0:
                    edits[note].cents += 5.0;
                    editor.applyEdits (edits, true);
                    break;
                case 1:
                    for (int n = note; n < note + 50; ++n)
                        edits[n].vibrato = 0.5 + 0.01 * (i % 40);
                    editor.applyEdits (edits, true);
                    break;
                case 2:
                    view.setSelection ({ note });
                    view.onShiftSelected (0.01);
                    break;
                default:
                {
                    const auto& n = shown.p.retuner->analysis()->notes[(size_t) note];
                    view.onSplitNote (note, n.start + 0.5 * n.duration);
                    break;
                }
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        settleJobs();
        const auto after = heapInUse();
        state.counters["steps"] = (double) shown.p.history.size();
        shown.p.clearHistory();
        state.counters["history MB"] = ((double) after - (double) heapInUse()) / 1e6;
        state.counters["growth MB"] = ((double) after - (double) before) / 1e6;
    }
}
BENCHMARK (BM_UndoMemory)
    ->Args ({ 600, 200, 0 })
    ->Args ({ 3 * 3600, 20, 0 })
    ->Args ({ 3 * 3600, 200, 0 })
    ->Args ({ 600, 200, 1 })
    ->Args ({ 3 * 3600, 20, 1 })
    ->Args ({ 3 * 3600, 200, 1 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace
