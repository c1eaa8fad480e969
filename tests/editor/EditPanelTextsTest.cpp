/*
 * Checks the texts and button states the editor writes into its edit panel. Each test publishes a
 * take to a track, changes one thing such as the selection, the key or the history, calls
 * refreshEditPanel() and reads the panel's fields. The editor's timer is stopped by the fixture,
 * so the texts change when a test asks for it and not in between. Tracks find each other while
 * they are alive: creating a second processor offers the Match step, and destroying it takes the
 * step away.
 */
#include "EditorFixture.h"
#include "MatchTakes.h"

#include <cmath>

// The edit panel's texts the editor writes: the note line, the take's key,
// undo and redo, the lead and the Match step, the hint, the Match rows.

namespace
{
// Puts a take where both readers look: the published result under its lock, and the retuner, which
// starts without edits. The inner block releases the lock before the retuner is called.
void publish (VelmoraVocalProcessor& p, std::shared_ptr<AnalysisResult> r)
{
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = r;
    }
    p.retuner->setAnalysisAndEdits (r, {});
}

std::shared_ptr<AnalysisResult> twoNotes (double firstPitch)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = 4.0;
    r->notes.push_back ({ 0.5, 0.35, (int) std::lround (firstPitch), 100, firstPitch, 1 });
    r->notes.push_back ({ 1.5, 0.5, 62, 100, 62.0, 1 });
    return r;
}

struct EditPanelTexts : ::testing::Test
{
    EditPanelTexts()
    {
        forgiveXErrors();
        editor.stopTimer();
    }

    ShownMessages messages;
    // Declared before the editor, which refers to it, and therefore destroyed after it.
    MainProcessor track;
    VelmoraVocalEditor editor { track };
    EditPanel& panel = editor.editPanel;
};
} // namespace

TEST_F (EditPanelTexts, TheNoteLineOfOneSelectedNote)
{
    const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    struct Case
    {
        double pitch;
        std::vector<int> selection;
        double cents; // an edit of note 0
        juce::String line;
    };
    // The name is the nearest semitone and the cents are what remains: 59.7 is C4 less 30. An edit
    // counts first, so 60 raised by 180 cents is 61.8, which reads as D4 less 20. Several notes,
    // none, or an index past the end leave the line empty.
    const Case cases[] {
        { 60.3, { 0 }, 0.0, "C4  +30 c" + dot + "350 ms" },
        { 59.7, { 0 }, 0.0, "C4  " + minus + "30 c" + dot + "350 ms" },
        { 60.0, { 0 }, 180.0, "D4  " + minus + "20 c" + dot + "350 ms" }, // the pitch as edited
        { 60.3, { 0, 1 }, 0.0, "" },
        { 60.3, {}, 0.0, "" },
        { 60.3, { 5 }, 0.0, "" },
    };
    for (const auto& c : cases)
    {
        publish (track, twoNotes (c.pitch));
        editor.noteView.selection = c.selection;
        editor.noteView.edits.clear();
        // Indexing the map creates an entry, so a case without an edit has to stay away from it.
        if (! juce::exactlyEqual (c.cents, 0.0))
            editor.noteView.edits[0].cents = c.cents;
        editor.refreshEditPanel();
        EXPECT_EQ (panel.body.noteReadout, c.line) << c.pitch;
    }
}

TEST_F (EditPanelTexts, TheTakesKeyIsOfferedWhileTheTrackUsesAnotherScale)
{
    auto r = twoNotes (60.0);
    r->key = { 9, true, true }; // A minor: key code 21
    publish (track, r);
    // The track already uses the take's key, so there is nothing to offer.
    track.userKey = 21;
    editor.refreshEditPanel();
    EXPECT_TRUE (panel.body.takeKeyText.isEmpty());

    track.userKey = 0;
    editor.refreshEditPanel();
    EXPECT_EQ (panel.body.takeKeyText, editor.scaleName (21));
    if (panel.body.takeKeyText.isNotEmpty())
    {
        EXPECT_EQ (panel.body.takeKeyButton.getButtonText(), "Use " + editor.scaleName (21) + " (the take's key)");
    }

    r = twoNotes (60.0);
    publish (track, r); // no key found
    editor.refreshEditPanel();
    EXPECT_TRUE (panel.body.takeKeyText.isEmpty());
}

TEST_F (EditPanelTexts, UndoAndRedoFollowTheHistory)
{
    publish (track, twoNotes (60.0));
    editor.refreshEditPanel();
    EXPECT_FALSE (panel.undoButton.isEnabled());
    EXPECT_FALSE (panel.redoButton.isEnabled());

    for (int i = 0; i < 2; ++i)
    {
        EditMap edits;
        edits[i].cents = 10.0 * (i + 1);
        // Each step carries the analysis and the edits as they stand after it; pushing one makes
        // it the current step.
        editor.pushHistory ({ track.retuner->analysis(), nullptr, edits, {} });
    }
    editor.refreshEditPanel();
    EXPECT_TRUE (panel.undoButton.isEnabled());
    EXPECT_FALSE (panel.redoButton.isEnabled());

    // The index points at the current state. At 0 there is nothing before it to undo and one later
    // step to redo.
    track.historyIndex = 0;
    editor.refreshEditPanel();
    EXPECT_FALSE (panel.undoButton.isEnabled());
    EXPECT_TRUE (panel.redoButton.isEnabled());
}

TEST_F (EditPanelTexts, TheLeadAndTheMatchStepComeAndGoAndTheHintShowsOnce)
{
    publish (track, twoNotes (60.0));
    editor.adoptAnalysis(); // the panel opens its first step for this take once
    editor.refreshEditPanel();
    EXPECT_FALSE (panel.body.matchOffered) << "one track: no lead";
    EXPECT_TRUE (panel.body.leadName.isEmpty());
    EXPECT_TRUE (editor.noteView.hintText.isEmpty());
    EXPECT_EQ (panel.body.summaries[EditPanel::matchStep], "off");

    {
        // Lives only in this block; its end is what takes the lead away for the last checks.
        MainProcessor lead;
        lead.trackName = "Guide";
        publish (lead, twoNotes (64.0));
        editor.refreshEditPanel();
        EXPECT_TRUE (panel.body.matchOffered);
        EXPECT_EQ (panel.body.leadName, "Guide");
        EXPECT_EQ (panel.body.leadButton.getButtonText(), juce::String::fromUTF8 ("Guide \xe2\x96\xbe"));
        EXPECT_EQ (editor.noteView.hintText, "New step: Match. Tighten this track to \"Guide\".");

        panel.openStep (EditPanel::matchStep);
        ASSERT_EQ (panel.currentStep, EditPanel::matchStep);
        // Emptied by hand, so that a second showing of the hint after the track switches would be
        // noticed.
        editor.noteView.hintText.clear();
        editor.selectTrack (&lead);
        editor.refreshEditPanel();
        editor.selectTrack (&track);
        editor.refreshEditPanel();
        EXPECT_TRUE (editor.noteView.hintText.isEmpty()) << "once per window";
        EXPECT_EQ (panel.currentStep, EditPanel::matchStep);
    }
    editor.refreshEditPanel();
    EXPECT_FALSE (panel.body.matchOffered);
    EXPECT_EQ (panel.currentStep, 0) << "the Match step went with the lead";
}

TEST_F (EditPanelTexts, TheMatchRowsShowTheRecordOrTheEstimate)
{
    MainProcessor lead;
    lead.trackName = "Lead";
    publish (lead, matchtakes::take (8.0, 0.0, 440.0));
    // The same take 0.1 s later than the lead and an octave lower. Moving its notes 0.05 s
    // earlier, as done below, is half the way and should read as 0.5.
    const auto untouched = matchtakes::take (8.0, 0.1, 220.0);
    publish (track, untouched);
    editor.refreshEditPanel();
    EXPECT_NEAR (panel.body.tightenRow.value, 0.0, 1e-9) << "no timing changes";
    EXPECT_EQ (panel.body.summaries[EditPanel::matchStep], "off");

    // Every note moved by hand half its way to the lead.
    auto halfway = std::make_shared<AnalysisResult> (*untouched);
    for (auto& n : halfway->notes)
        n.start -= 0.05;
    publish (track, halfway);
    editor.refreshEditPanel();
    EXPECT_NEAR (panel.body.tightenRow.value, 0.5, 0.06);
    EXPECT_EQ (panel.body.summaries[EditPanel::matchStep], "to Lead");

    // Right after a run the rows show its amounts; after another edit the
    // pitch row falls back to 0.
    editor.matchClock = [] { return 1.0e6; };
    // True runs the timing match and false the pitch match. The notes stood at about 0.5 before
    // this run, yet the row reads 0.37 after it: the amount counts from the untouched take and is
    // not added to the last one.
    editor.runMatch (true, 0.37, true);
    editor.runMatch (false, 0.6, true);
    editor.refreshEditPanel();
    EXPECT_DOUBLE_EQ (panel.body.followRow.value, 0.6);
    EXPECT_DOUBLE_EQ (panel.body.followShown, 0.6);
    EXPECT_NEAR (panel.body.tightenRow.value, 0.37, 1e-9) << "the estimate of the notes the timing run moved";

    // An edit made past the run means its recorded amount no longer describes the notes.
    editor.noteView.edits[0].cents = 20.0;
    editor.refreshEditPanel();
    EXPECT_DOUBLE_EQ (panel.body.followRow.value, 0.0);
}
