// The edit panel's note commands: the value rows with their undo steps,
// Natural and Hard tune, "Reset all", "Soften s's and breaths", "Use the
// take's key" and the separation row's new decoding of the take.

#include "../PumpUntil.h"
#include "DecodableTakes.h"
#include "EditValues.h"
#include "SungTakes.h"
#include "retune/ScaleCodes.h"

namespace
{

// Three notes of one second each, end to end, at 60, 62 and 64. The edits are keyed by note index,
// 0 to 2, and the commands are called through the panel's callbacks as the rows would call them.
struct EditCommands : SungTrackEditor
{
    EditCommands()
    {
        take = sungTake ({ sungNote (0.0, 1.0, 60), sungNote (1.0, 1.0, 62), sungNote (2.0, 1.0, 64) }, 0.0, "Take.wav", 5.0);
        // Publishing alone is not enough: the editor takes the new analysis over on its next tick,
        // and the commands need its notes.
        publish (take);
        tick();
    }

    size_t steps() const { return p.history.size(); }
    // A reference to the note view's own map, so each use sees the result of the latest command.
    EditMap& edits() { return editor->noteView.edits; }

    std::shared_ptr<AnalysisResult> take;
};
} // namespace

TEST_F (EditCommands, EveryValueRowSetsItsFieldOnTheTargetsAndOnlyTheReleaseIsAStep)
{
    auto& panel = editor->editPanel;
    // Ties a panel callback to the NoteEdit field it should write, so one loop can check every row
    // in the same way.
    struct Row
    {
        const char* name;
        // A reference to the panel's callback, so the loop calls what the editor has installed
        // there.
        std::function<void (double, bool)>& set;
        double NoteEdit::*field;
        double value;
    };
    const Row rows[] = {
        { "Vibrato", panel.onVibrato, &NoteEdit::vibrato, 0.4 },
        { "Drift", panel.onDrift, &NoteEdit::drift, 1.7 },
        { "Correction", panel.onCorrection, &NoteEdit::correction, 0.8 },
        { "Formant", panel.onFormant, &NoteEdit::formant, -2.0 },
        { "Level", panel.onLevel, &NoteEdit::levelDb, 3.5 },
        { "Speed", panel.onSpeed, &NoteEdit::speedMs, 120.0 },
        { "Humanize", panel.onHumanize, &NoteEdit::humanize, 0.6 },
        { "Add vibrato", panel.onAddedVibrato, &NoteEdit::addVibrato, 40.0 },
        { "Rate", panel.onRate, &NoteEdit::vibratoRate, 7.0 },
        { "Level even", panel.onLevelEven, &NoteEdit::levelEven, 0.5 },
        { "Fade in", panel.onFadeIn, &NoteEdit::fadeInMs, 30.0 },
        { "Fade out", panel.onFadeOut, &NoteEdit::fadeOutMs, 45.0 },
        { "Sibilants", panel.onSibilants, &NoteEdit::sibilantsDb, -6.5 },
        { "Breaths", panel.onBreaths, &NoteEdit::breathsDb, -9.0 },
    };
    for (const auto& row : rows)
    {
        ASSERT_TRUE (row.set) << row.name;
        // Nothing selected: every note; dragging is no step, the release one.
        editor->applyEdits ({}, true);
        editor->noteView.setSelection ({});
        // Counted after the edits are cleared, so that a step made by the clearing is not mixed up
        // with the row's own.
        const auto before = steps();
        row.set (row.value * 0.5, false);
        row.set (row.value, false);
        EXPECT_EQ (steps(), before) << row.name;
        // With no selection all three notes are targets, and each gets an entry in the map
        // although none had one.
        ASSERT_EQ (edits().size(), 3u) << row.name;
        EXPECT_EQ (edits()[2].*(row.field), row.value) << row.name;
        // The release brings the value the drag has already set. It still has to make the one
        // step, because the drag before it made none.
        row.set (row.value, true);
        EXPECT_EQ (steps(), before + 1) << row.name;

        // A selection: only those notes.
        editor->applyEdits ({}, true);
        editor->noteView.setSelection ({ 1 });
        row.set (row.value, true);
        ASSERT_EQ (edits().size(), 1u) << row.name;
        // at() throws for a missing note, where the index operator would quietly add an edit and
        // hide the error.
        EXPECT_EQ (edits().at (1).*(row.field), row.value) << row.name;
        // The retuner has to hold the same edits as the view, since a change kept only in the view
        // would not be heard.
        EXPECT_EQ (p.retuner->currentEdits(), edits()) << row.name;
    }
}

TEST_F (EditCommands, TheCorrectionTakesTheTracksScale)
{
    editor->editPanel.onCorrection (1.0, true);
    // No key is chosen yet, so userKey is -1 and the edit takes that value.
    EXPECT_EQ (edits().at (0).scale, -1) << "every semitone";
    // A code with the mask bit has to reach the edit unchanged. Each correction reads the track's
    // key afresh, so the second call replaces the -1 of the first.
    p.userKey = 9 | kScaleMaskBit;
    editor->editPanel.onCorrection (0.5, true);
    EXPECT_EQ (edits().at (0).scale, 9 | kScaleMaskBit);
}

TEST_F (EditCommands, HardTuneGivesAnInstantNoteTwentyMillisecondsAndNaturalClearsSpeedAndHumanize)
{
    auto& panel = editor->editPanel;
    // Three starting points: note 0 has no edit, note 1 has a speed of its own and note 2 only
    // humanize.
    NoteEdit slow;
    slow.speedMs = 50.0;
    NoteEdit human;
    human.humanize = 0.3;
    editor->applyEdits ({ { 1, slow }, { 2, human } }, true);
    p.userKey = 14;
    const auto before = steps();

    panel.onHardTune (true);
    EXPECT_EQ (steps(), before + 1);
    // Speed 0 means instant, so note 0 is raised to 20 ms; note 1 already has 50 ms and keeps it.
    EXPECT_EQ (edits().at (0).speedMs, 20.0);
    EXPECT_EQ (edits().at (1).speedMs, 50.0);
    for (const auto& [note, edit] : edits())
    {
        EXPECT_TRUE (edit.hardTune) << note;
        EXPECT_EQ (edit.scale, 14) << note;
    }
    panel.onHardTune (true); // already hard-tuned: 20 ms is not given again to a speed set to 0
    EXPECT_EQ (edits().at (0).speedMs, 20.0);

    // Natural takes away hard tune, speed and humanize, and an edit with nothing left in it is
    // removed from the map, so the map ends up empty.
    panel.onHardTune (false);
    EXPECT_TRUE (edits().empty()) << "speed and humanize 0 on every note, also one never hard-tuned";
    EXPECT_EQ (steps(), before + 2) << "the second Hard tune changed nothing";
}

TEST_F (EditCommands, SoftenThenResetLeavesNoEditAndResetKeepsWhatIsNotTargeted)
{
    auto& panel = editor->editPanel;
    // Nothing is selected, so this and the reset after it work on all three notes.
    panel.onSoften();
    ASSERT_EQ (edits().size(), 3u);
    EXPECT_EQ (edits().at (1).sibilantsDb, -12.0);
    EXPECT_EQ (edits().at (1).breathsDb, -12.0);
    const auto softened = steps();
    panel.onResetAll();
    EXPECT_TRUE (edits().empty());
    EXPECT_EQ (steps(), softened + 1);

    editor->applyEdits ({ { 0, cents (10.0) }, { 2, cents (20.0) } }, true);
    // Only note 2 is a target now, so the edit of note 0 has to survive the reset.
    editor->noteView.setSelection ({ 2 });
    panel.onResetAll();
    EXPECT_EQ (edits().size(), 1u);
    EXPECT_EQ (edits().at (0).cents, 10.0);
}

TEST_F (EditCommands, TheTakesKeyIsUsedOnlyWhenTheAnalysisFoundOne)
{
    const auto before = steps();
    // The analysis has no key yet. The command must neither change the track's key nor leave an
    // empty undo step.
    editor->editPanel.onUseTakeKey();
    EXPECT_EQ (p.userKey.load(), -1);
    EXPECT_EQ (steps(), before);

    // A copy with the key added, published as a new result; the one already shared with the editor
    // is not altered.
    auto keyed = std::make_shared<AnalysisResult> (*take);
    keyed->key = { 9, true, true }; // A minor
    publish (keyed);
    tick();
    editor->editPanel.onUseTakeKey();
    // The tonic 9 plus 12 for minor gives the key code 21.
    EXPECT_EQ (p.userKey.load(), 21);
}

// The separation row -----------------------------------------------------------

namespace
{
/** A take sung over [1, 2) and [3, 4) whose notes are not what a decoding
    gives: A [0.9, 1.35) and B [1.35, 2.2) over the first span, C [3, 3.45)
    over the second, each with an edit. */
struct Separation : SungTrackEditor
{
    Separation()
    {
        take = decodabletakes::take ({ { 1.0, 2.0, 60 }, { 3.0, 4.0, 64 } }, 5.0,
                                     { sungNote (0.9, 0.45, 60), sungNote (1.35, 0.85, 60), sungNote (3.0, 0.45, 64) });
        publish (take);
        tick();
        // Three different amounts, so that a carried edit shows which of the old notes it came
        // from.
        editor->applyEdits ({ { 0, cents (10.0) }, { 1, cents (20.0) }, { 2, cents (30.0) } },
                            true);
    }

    // Runs the message loop until no decoding is under way, and returns false if that takes too
    // long.
    bool decoded() { return pumpUntil ([this] { return ! editor->redecodeJobs.busy(); }); }

    std::shared_ptr<AnalysisResult> take;
};
} // namespace

TEST_F (Separation, ANewSeparationReplacesTheNotesCarriesMostlyCoveredEditsAndUndoesInOneStep)
{
    auto& e = *editor;
    const auto before = p.history.size();
    // Neither call may start a decoding: the first asks for the separation the notes already have,
    // the second is still a drag. A pending value of -1 means that none is waited for.
    e.editPanel.onSeparation (0.5, true); // what the notes were decoded with
    e.editPanel.onSeparation (0.8, false); // dragging
    EXPECT_FALSE (e.redecodeJobs.busy());
    EXPECT_EQ (e.pendingSeparation, -1.0);

    e.editPanel.onSeparation (0.8, true);
    EXPECT_EQ (e.pendingSeparation, 0.8);
    // Pictures measured meanwhile come with the same notes; they stay.
    auto measured = std::make_shared<AnalysisResult> (*take);
    // A new result object with the same notes. The decoding therefore has to compare the notes and
    // not the pointer, and has to build on this result to keep the spectrum.
    measured->spectrum = std::make_shared<std::vector<uint8_t>> (200, (uint8_t) 9);
    publishOn (p, measured);
    ASSERT_TRUE (decoded());
    const auto now = p.analysis.result();
    EXPECT_EQ (now->spectrum, measured->spectrum);
    ASSERT_NE (now, take);
    // The two sung spans give one note each, in place of the three that were put in by hand.
    ASSERT_EQ (now->notes.size(), 2u);
    EXPECT_NEAR (now->notes[0].start, 1.0, 0.05);
    EXPECT_NEAR (now->notes[1].start, 3.0, 0.05);
    EXPECT_EQ (now->sensitivity, 0.8);
    EXPECT_TRUE (now->edited);
    EXPECT_FALSE (now->hasSungTimes());
    EXPECT_EQ (p.history.size(), before + 1);
    // The decoding only publishes its result. Adopting it and ticking brings the notes and the
    // carried edits into the retuner, where they are read next.
    adoptPublished();
    tick();
    // Of the first new note, about [1, 2), A covers 0.35 and B 0.65; of the second, about [3, 4),
    // C covers 0.45. Only B is over half, so only its 20 cents are carried, now to index 0.
    EXPECT_EQ (p.retuner->currentEdits(), (EditMap { { 0, cents (20.0) } }))
        << "B covers more than half the first new note; A and C cover less of theirs";

    // One step back restores the old notes together with their three edits, as the edits' indices
    // fit only those notes.
    e.stepHistory (-1);
    adoptPublished();
    tick();
    EXPECT_EQ (p.retuner->analysis()->notes.size(), 3u);
    EXPECT_EQ (p.retuner->currentEdits().size(), 3u);
}

TEST_F (Separation, ADecodingIsDroppedWhenTheNotesChangedMeanwhile)
{
    auto& e = *editor;
    e.editPanel.onSeparation (0.3, true);
    auto other = std::make_shared<AnalysisResult> (*take);
    // One note fewer, so the running decoding started from notes that are no longer the track's.
    other->notes.pop_back();
    publish (other); // before the decoding can arrive
    ASSERT_TRUE (decoded());
    EXPECT_EQ (p.analysis.result(), other);
    // A dropped decoding also has to clear the pending value, or the row would wait for it for
    // ever.
    EXPECT_EQ (e.pendingSeparation, -1.0);

    // A note operation published before the decoding arrives wins.
    tick();
    e.editPanel.onSeparation (0.3, true);
    // Splits B, which lasts from 1.35 to 2.2, at 1.7 while the decoding is running.
    e.noteView.onSplitNote (1, 1.7);
    const auto split = p.analysis.result();
    ASSERT_NE (split, other);
    ASSERT_TRUE (decoded());
    EXPECT_EQ (p.analysis.result(), split);
    adoptPublished();
    tick();
    // The split notes are the state to be kept in the next part.
    other = p.analysis.result();

    // Moving back to the separation the notes have drops a decoding under way.
    e.editPanel.onSeparation (0.2, true);
    // The notes still count as decoded with 0.5, so this cancels the job for 0.2 at once instead
    // of starting another.
    e.editPanel.onSeparation (0.5, true);
    EXPECT_FALSE (e.redecodeJobs.busy());
    EXPECT_EQ (e.pendingSeparation, -1.0);
    // The condition is never true, so this simply runs the loop for a while and gives a late
    // result the chance to show up.
    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (p.analysis.result(), other);

    // A take the note model did not see cannot be decoded again.
    publish (sungTake ({ sungNote (0.0, 1.0, 60) }, 0.0, "Other.wav"));
    tick();
    e.editPanel.onSeparation (0.3, true);
    EXPECT_FALSE (e.redecodeJobs.busy());
}
