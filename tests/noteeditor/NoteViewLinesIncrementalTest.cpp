/*
 * Runs one NoteView through a session of edit steps and compares its retuned and level lines with
 * lines computed afresh from the same state. Each step changes the view and a running edit map,
 * the map goes into a history, and then expectWholeLines calls wholeLines for the reference and
 * reads the view. Steps build on what earlier ones left behind, so their order is part of the
 * test. A second test changes every note at once and reads the retuned line first in part, then
 * whole.
 */
#include <gtest/gtest.h>
#include "editor/TakeBuilder.h"
#include "noteeditor/NoteView.h"
#include "retune/NotePlan.h"
#include "retune/TargetPitchCurve.h"

#include <cmath>
#include <functional>
#include <numbers>

/*  The view's lines follow a changing edit map note by note; after every
    step they must hold what the whole take's curve gives for the map shown
    (the render's functions run from scratch over every frame). */

namespace
{
// Spans of this kind take their note's sibilantsDb in wholeLines; a span of any other kind takes
// breathsDb.
constexpr char sibilantKind = 1;

/** 40 notes sung legato in runs of five touching notes, with vibrato; the
    runs are 0.1 s apart, and in the fourth run the middle note is missing:
    its frames stay voiced, a stretch between edited notes to bridge. */
std::shared_ptr<AnalysisResult> legatoTake()
{
    TakeBuilder builder;
    for (int i = 0; i < 40; ++i)
        if (i != 17)
            builder.note (0.1 + (i / 5) * 1.35 + (i % 5) * 0.25, 0.25, 57.0 + (i * 7) % 12);
    auto take = builder.lasting (11.2).build();
    auto& f0 = take->f0.write();
    auto& lineFrames = take->pitchLine.frames.write();
    for (size_t f = 0; f < f0.size(); ++f)
    {
        const double t = (double) f * 0.01;
        // The cast truncates toward zero, so times before 0.1 s also land in run 0 and need their
        // own test below. Frame 470 is t = 4.7: run 3, 0.55 s into it, so i = 15 + 2 = 17. That is
        // the note left out above, and its frames still get a pitch around 68.
        const int run = (int) ((t - 0.1) / 1.35);
        const double inRun = t - 0.1 - run * 1.35;
        if (t < 0.1 || inRun >= 1.25 || run > 7)
            continue;
        const int i = run * 5 + (int) (inRun / 0.25);
        const double hz = hzOfPitch (57.0 + (i * 7) % 12 + 0.3 * std::sin (2.0 * std::numbers::pi * 5.5 * t));
        f0[f] = (float) hz;
        // Both arrays are indexed by the same f, so the pitch line needs at least as many frames
        // as f0.
        lineFrames[f] = { t, hz, 0.9, 0.1 };
    }
    return take;
}

/** The lines as the whole take's functions make them for the view's state. */
struct Lines
{
    // One value per frame: retuned as a MIDI pitch, 0 where there is no target; level in dB.
    // Either is empty when no edit shapes it.
    std::vector<float> retuned, level;
};

Lines wholeLines (const NoteView& view)
{
    // A copy, because the preview below may add entries for selected notes that have no edit yet.
    EditMap shown = view.edits;
    if (view.dragMode == 3)
        for (const int note : view.selection)
        {
            // The move counts from the cents at the press, not from the last preview. Note 3,
            // pressed at 40 cents, shows 190 for a move of 150 and then -30 for a move of -70.
            const auto at = view.editsAtPress.find (note);
            shown[note].cents = (at != view.editsAtPress.end() ? at->second.cents : 0.0) + view.moveCents;
        }
    Lines lines;
    std::vector<double> targetHz, vibratoKeep, formantShift, gainDb;
    std::vector<char> changed;
    if (! shown.empty())
    {
        targetPitchCurve (view.sungHz, notesAsEdited (*view.analysis, shown, nullptr), targetHz, changed, vibratoKeep, formantShift, gainDb);
        // 440 Hz gives 69 and 220 Hz gives 57. A zero or NaN target fails the comparison and
        // becomes 0, which keeps NaN out of the exact comparison later.
        for (const double hz : targetHz)
            lines.retuned.push_back (hz > 0.0 ? (float) (12.0 * std::log2 (hz / 440.0) + 69.0) : 0.0f);
    }

    const auto& render = view.latestRender;
    // A render made from another analysis is ignored, both for its levels and for its noise spans.
    const bool ofTake = render != nullptr && render->isMadeFrom (view.analysis);
    const bool evened = std::any_of (view.edits.begin(), view.edits.end(), [] (const auto& e) { return ! juce::exactlyEqual (e.second.levelEven, 0.0); });
    const auto* levels = ofTake && evened ? render->levels.get() : nullptr;
    if (! view.edits.empty())
    {
        // The level line follows the committed edits, not the previewed map, so a drag leaves it
        // as it was.
        targetPitchCurve (view.sungHz, notesAsEdited (*view.analysis, view.edits, levels), targetHz, changed, vibratoKeep, formantShift, gainDb);
        lines.level.assign (gainDb.begin(), gainDb.end());
        // Noise levels add to the gain already there, over frames clamped to the line's length.
        // Spans of notes without an edit add nothing.
        if (ofTake)
            for (const auto& span : render->segments)
                if (const auto edit = view.edits.find (span.note); edit != view.edits.end())
                    for (auto f = std::max<int64_t> (span.firstFrame, 0); f < std::min<int64_t> (span.endFrame, (int64_t) lines.level.size()); ++f)
                        lines.level[(size_t) f] += (float) (span.kind == sibilantKind ? edit->second.sibilantsDb : edit->second.breathsDb);
        // A line of zeros counts as no line, so edits that change only pitch must leave the view's
        // levelLine empty.
        if (std::all_of (lines.level.begin(), lines.level.end(), [] (float v) { return juce::exactlyEqual (v, 0.0f); }))
            lines.level.clear();
    }
    return lines;
}

// Takes the view non-const because reading the retuned line may first have to make its frames.
// Values are compared for exact equality, so an incremental update has to arrive at the very same
// floats.
void expectWholeLines (NoteView& view, const std::string& step)
{
    const auto wanted = wholeLines (view);
    const auto& retuned = view.retunedLineFor (0, (int64_t) view.retunedLine.size());
    EXPECT_EQ (retuned, wanted.retuned) << step;
    EXPECT_EQ (view.levelLine, wanted.level) << step;
}

std::vector<int> notesFrom (int first, int end)
{
    std::vector<int> notes;
    for (int i = first; i < end; ++i)
        notes.push_back (i);
    return notes;
}
} // namespace

TEST (NoteViewLinesIncremental, EveryStepOfAnEditingSessionGivesTheWholeTakesLines)
{
    const auto take = legatoTake();
    NoteView view;
    view.analysis = take;
    const int count = (int) take->notes.size();

    EditMap base;
    base[3].cents = 40.0;
    base[16].cents = 120.0; // around the missing note: a bridged stretch
    base[18].cents = -80.0;
    base[30].levelDb = -4.0;
    base[30].fadeOutMs = 150.0;

    struct Step
    {
        const char* name;
        std::function<void (NoteView&, EditMap&)> make;
    };
    // Filled after each step, so inside a step the last entry is the map before it. Both undo and
    // redo therefore take the entry at size - 2: first the map from before the move was let go,
    // then the map with the move in it. A step put between them would change what they restore.
    std::vector<EditMap> history;
    const Step steps[] = {
        { "the first map", [] (NoteView& v, EditMap& m) { v.setEdits (m); } },
        { "one note moved", [] (NoteView& v, EditMap& m) { m[16].cents = 300.0; v.setEdits (m); } },
        { "a selection's vibrato, drift and level", [] (NoteView& v, EditMap& m) {
              for (const int i : { 5, 6, 7 })
              {
                  m[i].vibrato = 0.2;
                  m[i].drift = 0.5;
                  m[i].levelDb = -3.0;
              }
              v.commitEdits (m);
          } },
        { "a pen line across three touching notes", [] (NoteView& v, EditMap& m) {
              for (const int i : { 10, 11, 12 })
              {
                  const auto& note = v.analysis->notes[(size_t) i];
                  auto& e = m[i];
                  // Rounded, since the division can land just under a whole number: note 10 starts
                  // at 2.8 s, which is frame 280.
                  e.penFirstFrame = (int32_t) std::lround (note.start / 0.01);
                  e.penLine.clear();
                  // 25 frames fill the note's 0.25 s; frames 8 and 17 are NaN, gaps in the pen
                  // line.
                  for (int f = 0; f < 25; ++f)
                      e.penLine.push_back (f % 9 == 8 ? std::nanf ("") : (float) (62.0 + 0.05 * f));
              }
              v.setEdits (m);
          } },
        { "hard tune and a formant beside the bridged stretch", [] (NoteView& v, EditMap& m) {
              m[15].hardTune = true;
              m[15].scale = 0;
              m[19].formant = 2.5;
              v.setEdits (m);
          } },
        { "a note back to neutral", [] (NoteView& v, EditMap& m) { m[18] = NoteEdit {}; v.setEdits (m); } },
        { "a note taken out of the map", [] (NoteView& v, EditMap& m) { m.erase (16); v.setEdits (m); } },
        { "a move previewed with some notes", [] (NoteView& v, EditMap& m) {
              // The map at the press is kept before the move starts, as the previewed cents are
              // counted from it.
              v.editsAtPress = m;
              v.setSelection ({ 2, 3, 4, 16, 17 });
              v.dragMode = 3;
              v.moveCents = 150.0;
              v.rebuildLines();
          } },
        { "the move further", [] (NoteView& v, EditMap&) { v.moveCents = -70.0; v.rebuildLines(); } },
        { "a move previewed with every note", [count] (NoteView& v, EditMap&) {
              v.setSelection (notesFrom (0, count));
              v.moveCents = 250.0;
              v.rebuildLines();
          } },
        { "the move of every note let go", [] (NoteView& v, EditMap& m) {
              // The drag ends before the edits are set, or the move would be added on top of the
              // map. The selection is cleared only after the loop has read it.
              v.dragMode = 0;
              for (const int i : v.selection)
                  m[i].cents = (v.editsAtPress.count (i) != 0 ? v.editsAtPress.at (i).cents : 0.0) + 250.0;
              v.setSelection ({});
              v.setEdits (m);
          } },
        { "undone", [&history] (NoteView& v, EditMap& m) { m = history[history.size() - 2]; v.setEdits (m); } },
        { "redone", [&history] (NoteView& v, EditMap& m) { m = history[history.size() - 2]; v.setEdits (m); } },
        { "every note's level evened toward a render", [count] (NoteView& v, EditMap& m) {
              auto render = renderOf (v.analysis, m, {}, { { 120, 128, sibilantKind, 2 }, { 400, 430, 2, 16 } });
              render->levels = std::make_shared<std::vector<double>> (v.sungHz.size());
              for (size_t f = 0; f < render->levels->size(); ++f)
                  (*render->levels)[f] = -20.0 - 6.0 * std::sin (0.01 * (double) f);
              // Set before setEdits, so that the evening has the render's levels to work from.
              v.latestRender = render;
              for (int i = 0; i < count; i += 3)
                  m[i].levelEven = 0.8;
              v.setEdits (m);
          } },
        { "noise levels of two notes", [] (NoteView& v, EditMap& m) {
              m[2].sibilantsDb = -9.0;
              m[16].breathsDb = -4.0;
              v.setEdits (m);
          } },
        { "a new render, the edits as they were", [] (NoteView& v, EditMap& m) {
              // The spans shift while the levels are shared with the old render, so only the noise
              // parts of the level line move. The map is unchanged, hence the direct call to
              // buildLevelLine.
              auto render = renderOf (v.analysis, m, {}, { { 118, 126, sibilantKind, 2 }, { 410, 440, 2, 16 } });
              render->levels = v.latestRender->levels;
              v.latestRender = render;
              v.buildLevelLine();
          } },
        { "the evening taken off", [] (NoteView& v, EditMap& m) {
              for (auto& entry : m)
                  entry.second.levelEven = 0.0;
              v.setEdits (m);
          } },
        { "every edit taken off", [] (NoteView& v, EditMap& m) { m.clear(); v.setEdits (m); } },
        { "and the first map again", [base] (NoteView& v, EditMap& m) { m = base; v.setEdits (m); } },
    };

    EditMap map = base;
    for (const auto& step : steps)
    {
        step.make (view, map);
        history.push_back (map);
        expectWholeLines (view, step.name);
    }
}

TEST (NoteViewLinesIncremental, AfterEveryNoteChangedTheLinesAreMadeWhereRead)
{
    // Every note's cents changed at once leaves the frames to be made when
    // read: a range read first holds the whole take's values there, and so
    // does the whole line read after it.
    const auto take = legatoTake();
    NoteView view;
    view.analysis = take;
    EditMap edits;
    edits[4].cents = 30.0;
    view.setEdits (edits);
    // Reads the whole line once, so the change below starts from a finished line.
    view.retunedLineFor (0, (int64_t) view.retunedLine.size());

    // Adds -45, -25 or -5 cents, never zero, so no note keeps its old value; note 4 goes from 30
    // to 5.
    for (int i = 0; i < (int) take->notes.size(); ++i)
        edits[i].cents += 20.0 * (i % 3) - 45.0;
    view.setEdits (edits);
    const int builds = view.lineBuilds;
    const auto wanted = wholeLines (view);

    const auto& range = view.retunedLineFor (420, 640);
    // The returned line spans the whole take and is indexed by frame, not from the start of the
    // range. A wrong size stops the test before the loop can index past the end.
    ASSERT_EQ (range.size(), wanted.retuned.size());
    for (size_t f = 420; f < 640; ++f)
        EXPECT_EQ (range[f], wanted.retuned[f]) << f;
    EXPECT_EQ (view.retunedLineFor (0, (int64_t) view.retunedLine.size()), wanted.retuned);
    EXPECT_EQ (view.levelLine, wanted.level);
    EXPECT_EQ (view.lineBuilds, builds); // reading makes frames, not a new line
}
