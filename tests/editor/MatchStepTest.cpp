/*
 * Drives the editor's Match by direct calls and checks what each run leaves behind. The fixture
 * publishes one synthetic analysis for a lead processor and one for the track being edited, then
 * gives the editor a clock the tests can set. Timing runs are judged by the analysis the track
 * then publishes, pitch runs by the edits in the note view, and both by the steps added to the
 * track's history. The last test covers the running median on its own.
 */
#include "EditorFixture.h"
#include "MatchTakes.h"
#include "editor/MatchStep.h"

#include <cmath>

// The Match step on two synthetic takes of one part: the track sings every
// note 100 ms after the lead, an octave lower and 30 cents flat.

namespace
{
constexpr double delay = 0.1;
constexpr double leadHz = 440.0;
// Midi 57 is 220 Hz, so 30 cents below it the track sings at 56.7, against the lead's 69.
const double trackHz = 220.0 * std::pow (2.0, -0.3 / 12.0);

// The result is stored under the analysis mutex, and the inner block lets go of it before the
// retuner gets the same result with an empty edit map.
void publish (VelmoraVocalProcessor& p, std::shared_ptr<AnalysisResult> r)
{
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = r;
    }
    p.retuner->setAnalysisAndEdits (r, {});
}

// In milliseconds. It lives outside the fixture because testClock is a plain function with no
// object to read it from.
double clockNow = 0.0;
double testClock() { return clockNow; }

struct MatchStep : ::testing::Test
{
    MatchStep()
    {
        forgiveXErrors();
        lead.trackName = "Lead";
        publish (lead, matchtakes::take (8.0, 0.0, leadHz));
        publish (track, matchtakes::take (8.0, delay, trackHz));
        editor.stopTimer();
        editor.matchClock = &testClock;
        clockNow = 10000.0;
    }

    std::shared_ptr<AnalysisResult> shownNotes() { return track.analysis.result(); }

    /** Runs a final Match with the clock moved on. */
    void run (bool timing, double amount)
    {
        clockNow += 1000.0;
        editor.runMatch (timing, amount, true);
    }

    ShownMessages messages;
    MainProcessor track, lead; // the track first: it owns the window
    VelmoraVocalEditor editor { track };
};
} // namespace

TEST (MatchStepAlone, WithoutALeadNothingChanges)
{
    forgiveXErrors();
    MainProcessor track;
    publish (track, matchtakes::take (4.0, 0.0, leadHz));
    VelmoraVocalEditor editor (track);
    editor.stopTimer();
    const auto before = track.analysis.result();
    editor.runMatch (true, 1.0, true);
    editor.runMatch (false, 1.0, true);
    EXPECT_EQ (track.analysis.result(), before);
    EXPECT_TRUE (editor.noteView.edits.empty());
    EXPECT_EQ (editor.timingMatch.track, nullptr) << "the record is not begun";
    EXPECT_TRUE (track.history.empty());
}

TEST_F (MatchStep, TimingMovesTheNotesFromTheirSungTimesTowardsTheLead)
{
    const auto sung = shownNotes();
    const auto historyBefore = track.history.size();
    // The amounts go down and up again to show that runs do not add up: a note sung at 0.3 s lands
    // at about 0.2, 0.25, 0.3 and again 0.2 s, each time counted from the sung start.
    for (const double amount : { 1.0, 0.5, 0.0, 1.0 })
    {
        run (true, amount);
        const auto now = shownNotes();
        ASSERT_NE (now, sung);
        ASSERT_EQ (now->notes.size(), sung->notes.size());
        EXPECT_TRUE (now->edited);
        for (size_t i = 0; i < now->notes.size(); ++i)
        {
            const auto& n = now->notes[i];
            EXPECT_NEAR (n.start, sung->notes[i].start - amount * delay, 0.012) << "note " << i << " at " << amount;
            EXPECT_NEAR (n.start + n.duration, sung->sungEnd (i) - amount * delay, 0.012);
            EXPECT_DOUBLE_EQ (now->sungStart (i), sung->notes[i].start) << "the sung times stay";
        }
        // The 12 ms allowance above leaves room for a delay that is estimated; at amount 0 none of
        // it may show, hence 1e-9.
        if (juce::exactlyEqual (amount, 0.0))
            for (size_t i = 0; i < now->notes.size(); ++i)
                EXPECT_NEAR (now->notes[i].start, sung->notes[i].start, 1e-9) << "at 0 exactly as sung";
    }
    EXPECT_EQ (editor.timingMatch.before.analysis, sung) << "every run starts from the notes before the Match";
    EXPECT_TRUE (editor.selectionPending);
    EXPECT_EQ (track.history.size(), historyBefore + 4) << "one step per final run";
    EXPECT_EQ (track.history.back().analysis, shownNotes());
}

TEST_F (MatchStep, DraggingRunsAtMostEvery120MsAndTheReleaseRecordsOneStep)
{
    const auto historyBefore = track.history.size();
    const auto runs = [this] { return shownNotes(); };
    editor.runMatch (true, 0.2, false); // the first run of a record always goes
    const auto first = runs();
    // The first run was at 10000 ms, so this call at 10119 is held back, the one at 10120 runs,
    // and the final one at 10125 runs only 5 ms later.
    clockNow += 119.0;
    editor.runMatch (true, 0.3, false);
    EXPECT_EQ (runs(), first) << "within 120 ms of the last run";
    EXPECT_DOUBLE_EQ (editor.timingMatch.amount, 0.3);
    clockNow += 1.0;
    editor.runMatch (true, 0.4, false);
    const auto third = runs();
    EXPECT_NE (third, first);
    clockNow += 5.0;
    editor.runMatch (true, 0.5, true);
    EXPECT_NE (runs(), third) << "a final call always runs";
    EXPECT_EQ (track.history.size(), historyBefore + 1);
}

TEST_F (MatchStep, AnEditElsewhereBeginsAFreshRecord)
{
    run (true, 1.0);
    const auto firstBefore = editor.timingMatch.before.analysis;
    run (true, 0.5);
    EXPECT_EQ (editor.timingMatch.before.analysis, firstBefore) << "still current";

    // Writing straight to the view's map makes the record stale, and the next run must take the
    // edited state as its new starting point.
    editor.noteView.edits[3].cents = 50.0; // a hand edit
    run (true, 0.5);
    EXPECT_NE (editor.timingMatch.before.analysis, firstBefore);
    EXPECT_EQ (editor.timingMatch.before.edits.count (3), 1u) << "the new record starts from the hand-edited state";
    EXPECT_EQ (editor.timingMatch.appliedEdits.count (3), 1u);
}

TEST_F (MatchStep, PitchFollowsTheLeadAtTheNotesIntervalAndRestoresBelowTheThreshold)
{
    // A pen line on note 2 and a note sung for four frames only.
    auto own = track.analysis.result();
    auto shortNote = std::make_shared<AnalysisResult> (*own);
    const auto& n5 = shortNote->notes[5];
    // Clearing starts four frames past the note's first voiced one, so just four frames keep a
    // pitch.
    for (auto k = (size_t) std::ceil (n5.start / 0.01) + 4; k < (size_t) ((n5.start + n5.duration) / 0.01); ++k)
        shortNote->f0.write()[k] = 0.0f;
    publish (track, shortNote);
    EditMap pen;
    pen[2].penLine.assign (10, 50.0f);
    pen[2].penFirstFrame = 200;
    editor.noteView.edits = pen;
    const auto historyBefore = track.history.size();

    run (false, 1.0);
    const auto& full = editor.noteView.edits;
    EXPECT_EQ (full.count (5), 0u) << "four frames of overlap give no line";
    for (const int note : { 3, 7 })
    {
        ASSERT_EQ (full.count (note), 1u);
        const auto& line = full.at (note).penLine;
        int drawn = 0;
        for (const float v : line)
            if (! std::isnan (v))
            {
                ++drawn;
                EXPECT_NEAR (v, 57.0, 1e-4) << "the lead's 69 less 12 semitones";
            }
        EXPECT_GT (drawn, 25);
        // Note 3 starts at 1.8 s, frame 180; taking 1e-9 off keeps a rounding error in the
        // division from lifting the ceil to 181.
        EXPECT_EQ (full.at (note).penFirstFrame, (int) std::ceil (shortNote->notes[(size_t) note].start / 0.01 - 1e-9));
    }
    EXPECT_NE (full.at (2).penLine, pen[2].penLine) << "the Match line replaces the pen line";

    run (false, 0.5);
    {
        const auto& line = editor.noteView.edits.at (4).penLine;
        const float middle = line[line.size() / 2];
        EXPECT_NEAR (middle, 56.7 + 0.5 * (-12.0 + 69.0 - 56.7), 1e-3) << "half the way to the lead's course";
    }

    // So small an amount counts as no Match, and the map must equal the old one entry for entry,
    // with no lines left on other notes.
    run (false, 0.004);
    EXPECT_EQ (editor.noteView.edits, pen) << "the edits from before the Match, pen line included";
    EXPECT_EQ (track.history.size(), historyBefore + 3);

    // A drag records nothing until its release.
    editor.runMatch (false, 0.8, false);
    // 200 ms on, the second drag call is due to run, so the unchanged history is not owed to the
    // spacing limit.
    clockNow += 200.0;
    editor.runMatch (false, 0.9, false);
    EXPECT_EQ (track.history.size(), historyBefore + 3);
    EXPECT_NE (editor.noteView.edits, pen);
    EXPECT_TRUE (editor.matchStillCurrent (editor.pitchMatch));
}

TEST (RunningMedian, MedianOfThePositiveValuesWithinEightFrames)
{
    struct Case
    {
        std::vector<double> in, out;
    };
    // Zero and negative values are left out of the median but still get one from their neighbours;
    // with no positive value in reach the result is 0.
    const Case cases[] {
        { {}, {} },
        { { 0, 0, 0 }, { 0, 0, 0 } },
        { { 1, 2, 3 }, { 2, 2, 2 } },
        { { 5, 0, 1 }, { 5, 5, 5 } }, // of 1 and 5 the upper middle
        { { 4, -1, 0, 4 }, { 4, 4, 4, 4 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (runningMedian (c.in), c.out);

    std::vector<double> ramp (30);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (double) i + 1;
    const auto smooth = runningMedian (ramp);
    EXPECT_DOUBLE_EQ (smooth[0], 5.0);   // 1 ... 9
    EXPECT_DOUBLE_EQ (smooth[15], 16.0); // 8 ... 24
    EXPECT_DOUBLE_EQ (smooth[29], 26.0); // 22 ... 30
}
