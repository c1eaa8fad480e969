#include <benchmark/benchmark.h>

#include "ShownTake.h"
#include "noteeditor/NoteRedecode.h"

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
} // namespace
