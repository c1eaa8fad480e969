// The note view's derived data on a long take, as the editor's tick and a
// gesture ask for it: the pending-note flags (every tick), the lines after
// a one-note change (every edit), after every note moved and in a move of
// every note (read as a zoomed-out view reads them), the level line after
// a new render of the same edits (every render), and the clash labels against a track of
// the same size (every edit and every change of the tracks behind); and
// two gestures: a press that starts moving every note (its limits), and
// one pointer step of a pen stroke across many notes; setEdits of a map
// that changes every note (as undo, another window or a panel row installs
// it); and the hover hit test of one pointer move (the note and the note
// edge under it).
// Argument 0 is a 10-minute take (2,000 notes, 1,000 edits), argument 1 a
// 3-hour one (30,000 notes, 15,000 edits).

#include "noteeditor/NoteView.h"
#include "tests/editor/TakeBuilder.h"
#include "tests/editor/WidgetTesting.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace
{
constexpr double rate = 48000.0;

struct Take
{
    double seconds;
    int notes;
};
constexpr Take takes[] = { { 600.0, 2000 }, { 3.0 * 3600.0, 30000 } };

/** Notes on a walk of fifths filling the take, each 90 % of its slot. */
std::shared_ptr<AnalysisResult> longTake (const Take& t, double pitchOffset)
{
    TakeBuilder take;
    take.lasting (t.seconds);
    const double slot = t.seconds / t.notes;
    for (int i = 0; i < t.notes; ++i)
        take.note (i * slot, slot * 0.9, 57.0 + pitchOffset + (i * 7) % 12);
    return take.build();
}

/** Every other note edited: a pitch offset, a correction onto C major, a level. */
EditMap everyOtherNote (int notes)
{
    EditMap edits;
    for (int i = 0; i < notes; i += 2)
    {
        auto& e = edits[i];
        e.cents = 20.0;
        e.correction = 0.5;
        e.scale = 0;
        e.levelDb = -2.0;
    }
    return edits;
}

/** A view of the take with its edits and lines built, 1400 x 600 px. */
std::unique_ptr<NoteView> viewOf (const Take& t)
{
    auto view = std::make_unique<NoteView>();
    view->setSize (1400, 600);
    view->analysis = longTake (t, 0.0);
    view->setEdits (everyOtherNote (t.notes));
    return view;
}

void BM_EditedNoteFlags (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& t = takes[state.range (0)];
    auto view = viewOf (t);

    // A render of the edits but one, with a stretch left to render every 20 notes.
    auto made = view->edits;
    made[0].cents = 0.0;
    std::vector<std::pair<int64_t, int64_t>> pending;
    const double slot = t.seconds / t.notes;
    for (int i = 0; i < t.notes; i += 20)
        pending.push_back ({ (int64_t) (i * slot * rate), (int64_t) ((i * slot + 0.1) * rate) });
    view->latestRender = renderOf (view->analysis, made, pending, {}, rate);

    size_t flagged = 0;
    for (auto _ : state)
    {
        auto flags = view->editedNoteFlags();
        flagged = flags.size();
        benchmark::DoNotOptimize (flags.data());
    }
    state.counters["notes"] = (double) flagged;
}
BENCHMARK (BM_EditedNoteFlags)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

void BM_RebuildLinesAfterOneNoteChange (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& t = takes[state.range (0)];
    auto view = viewOf (t);
    view->latestRender = renderOf (view->analysis, view->edits, {}, {}, rate);
    view->rebuildLines();
    view->retunedLineFor (0, (int64_t) view->retunedLine.size());

    int i = 0;
    for (auto _ : state)
    {
        view->edits[t.notes / 2].cents = (++i % 2) * 50.0;
        view->rebuildLines();
        benchmark::DoNotOptimize (view->retunedLineFor (0, (int64_t) view->retunedLine.size()).data());
    }
    state.counters["frames"] = (double) view->retunedLine.size();
}
BENCHMARK (BM_RebuildLinesAfterOneNoteChange)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

/** The frames a zoomed-out view (4 px/s, 1100 px wide) around the middle
    of the take reads, with the 300 px either side that paint still draws. */
FrameRange zoomedOutFrames (const Take& t)
{
    const double middle = t.seconds / 2.0, half = (1100.0 / 2.0 + 300.0) / 4.0;
    return { (int64_t) ((middle - half) / 0.01), (int64_t) ((middle + half) / 0.01) };
}

void BM_RebuildLinesAfterEveryNoteMoved (benchmark::State& state)
{
    // Up with every note selected, or setEdits with every note changed: every note's cents move.
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& t = takes[state.range (0)];
    auto view = viewOf (t);
    for (int k = 0; k < t.notes; ++k)
        view->edits[k].levelDb = -1.0;
    view->rebuildLines();
    view->retunedLineFor (0, (int64_t) view->retunedLine.size());
    const auto frames = zoomedOutFrames (t);

    int i = 0;
    for (auto _ : state)
    {
        const double cents = (++i % 2) * 100.0;
        for (auto& entry : view->edits)
            entry.second.cents = cents;
        view->rebuildLines();
        benchmark::DoNotOptimize (view->retunedLineFor (frames.first, frames.end).data());
    }
    state.counters["frames read"] = (double) (frames.end - frames.first);
}
BENCHMARK (BM_RebuildLinesAfterEveryNoteMoved)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_RebuildLinesInAMoveOfEveryNote (benchmark::State& state)
{
    // One step of a pitch move with every note selected, previewed on the lines.
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& t = takes[state.range (0)];
    auto view = viewOf (t);
    view->retunedLineFor (0, (int64_t) view->retunedLine.size());
    std::vector<int> every ((size_t) t.notes);
    for (int k = 0; k < t.notes; ++k)
        every[(size_t) k] = k;
    view->setSelection (every);
    view->editsAtPress = view->edits;
    view->dragMode = 3;
    const auto frames = zoomedOutFrames (t);

    int i = 0;
    for (auto _ : state)
    {
        view->moveCents = 10.0 * (++i % 20);
        view->rebuildLines();
        benchmark::DoNotOptimize (view->retunedLineFor (frames.first, frames.end).data());
    }
}
BENCHMARK (BM_RebuildLinesInAMoveOfEveryNote)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_LevelLineAfterANewRender (benchmark::State& state)
{
    // The editor's tick with a newer render of the same edits: a sibilant or breath span every fourth note.
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& t = takes[state.range (0)];
    auto view = viewOf (t);
    view->retunedLineFor (0, (int64_t) view->retunedLine.size());
    std::vector<NoiseSegment> spans;
    const double slot = t.seconds / t.notes;
    for (int k = 0; k < t.notes; k += 4)
        spans.push_back ({ (int64_t) (k * slot / 0.01), (int64_t) (k * slot / 0.01) + 6, (char) (k % 8 == 0 ? 1 : 2), k });
    for (auto& entry : view->edits)
        entry.second.sibilantsDb = -6.0;
    view->rebuildLines();
    const std::shared_ptr<const Retuned> renders[] = { renderOf (view->analysis, view->edits, {}, spans, rate),
                                                        renderOf (view->analysis, view->edits, {}, spans, rate) };
    int i = 0;
    for (auto _ : state)
    {
        view->latestRender = renders[++i % 2];
        view->buildLevelLine();
        benchmark::DoNotOptimize (view->levelLine.data());
    }
}
BENCHMARK (BM_LevelLineAfterANewRender)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_FindClashes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& t = takes[state.range (0)];
    auto view = viewOf (t);

    // The same notes a semitone up, a twentieth of a slot later: every
    // note clashes with one and touches the next.
    const auto other = longTake (t, 1.0);
    const double shift = t.seconds / t.notes / 20.0;
    std::vector<GhostNote> ghosts;
    for (const auto& n : other->notes)
        ghosts.push_back ({ n.start + shift, n.start + shift + n.duration, n.pitch });
    view->otherNotes = ghostTrack ("Harmony", ghosts);

    for (auto _ : state)
    {
        view->findClashes();
        benchmark::DoNotOptimize (view->clashLabels.data());
    }
    state.counters["labelled"] = (double) std::count_if (view->clashLabels.begin(), view->clashLabels.end(),
                                                         [] (const juce::String& s) { return s.isNotEmpty(); });
}
BENCHMARK (BM_FindClashes)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_PressToMoveEveryNote (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& t = takes[state.range (0)];
    auto view = viewOf (t);
    std::vector<int> every ((size_t) t.notes);
    for (int i = 0; i < t.notes; ++i)
        every[(size_t) i] = i;
    view->setSelection (every);

    // The middle of the first note.
    const auto& first = view->analysis->notes.front();
    const juce::Point<float> at ((float) view->timeToX (first.start + first.duration / 2.0), (float) view->pitchToY (first.pitch + 0.5));
    const auto press = mouseAt (*view, at, juce::ModifierKeys::leftButtonModifier);
    const auto release = mouseAt (*view, at);
    for (auto _ : state)
    {
        view->mouseDown (press);
        benchmark::DoNotOptimize (view->highestShift);
        view->mouseUp (release);
    }
}
BENCHMARK (BM_PressToMoveEveryNote)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_PenStrokeStep (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& t = takes[state.range (0)];
    auto view = viewOf (t);
    view->setTool (1);

    // A stroke of 200 points across the first 60 s, then one more point
    // 0.3 s further each step; every 1,000 steps the stroke starts again.
    std::vector<std::pair<double, double>> points;
    const auto startStroke = [&]
    {
        view->finishDrag (true);
        view->dragMode = 8;
        points.clear();
        for (int i = 0; i < 200; ++i)
            points.emplace_back (i * 0.3, 60.0 + (i % 5));
        view->applyCurve (points, false, false, NoteView::Curve::pitch);
    };
    startStroke();
    for (auto _ : state)
    {
        if (points.size() >= 1200)
        {
            state.PauseTiming();
            startStroke();
            state.ResumeTiming();
        }
        points.emplace_back ((double) points.size() * 0.3, 60.0 + (double) (points.size() % 5));
        view->applyCurve (points, false, false, NoteView::Curve::pitch);
        benchmark::DoNotOptimize (view->edits.size());
    }
}
BENCHMARK (BM_PenStrokeStep)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_HoverHitTest (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& t = takes[state.range (0)];
    auto view = viewOf (t);
    view->onSetNoteRange = [] (int, double, double) {};
    view->view.viewStart = t.seconds / 2.0;
    const auto& middle = view->analysis->notes[(size_t) t.notes / 2];
    view->view.topPitch = middle.pitch + 12.0;

    // 97 pointer positions across the roll, on the rows the notes use.
    std::vector<juce::Point<float>> at;
    for (int k = 0; k < 97; ++k)
        at.emplace_back ((float) NoteView::keyboardWidth + 13.7f * (float) k,
                         (float) view->pitchToY (57.5 + (k * 5) % 13));
    size_t k = 0;
    int hits = 0;
    for (auto _ : state)
    {
        const auto p = at[k++ % at.size()];
        hits += view->noteAt (p) >= 0;
        hits += view->noteEdgeAt (p).note >= 0;
        benchmark::DoNotOptimize (hits);
    }
    state.counters["hits"] = benchmark::Counter ((double) hits, benchmark::Counter::kAvgIterations);
}
BENCHMARK (BM_HoverHitTest)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace

namespace
{
/** The edits with every note's cents set to cents. */
EditMap everyNoteAt (const EditMap& base, int notes, double cents)
{
    auto edits = base;
    for (int i = 0; i < notes; ++i)
        edits[i].cents = cents;
    return edits;
}

void BM_SetEditsEveryNoteChanged (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto& t = takes[state.range (0)];
    auto view = viewOf (t);
    const EditMap maps[] = { everyNoteAt (view->edits, t.notes, 10.0), everyNoteAt (view->edits, t.notes, 110.0) };
    int i = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto next = maps[++i % 2];
        state.ResumeTiming();
        view->setEdits (std::move (next));
        benchmark::DoNotOptimize (view->retunedLine.data());
    }
}
BENCHMARK (BM_SetEditsEveryNoteChanged)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
