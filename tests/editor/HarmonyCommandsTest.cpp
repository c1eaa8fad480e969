/*
 * Drives the editor's scale and harmony commands through its menus, callbacks and methods, then
 * reads the outcome from the processor's voices, its history, the roll and the edit panel. One
 * fixture under three names puts the same four notes into the track, its retuner and the roll, so
 * the three agree before a command runs. A command changes the voices and adds a step to the
 * history; values still being dragged change the voices without a step. Many tests therefore
 * compare the number of steps before and after. The display tests start from voices and renderer
 * edits set directly and need a refresh or a command before the rows and the roll follow.
 */
#include "../OnScreen.h"
#include "EditorFixture.h"
#include "editor/HarmonyCommands.h"
#include "retune/HarmonyRetuner.h"

#include <cmath>
#include <limits>

// The scale and harmony steps, the harmony commands and the harmony
// display of the shown track, on a track whose notes are set by hand.

namespace
{
/** A result of notes (start, duration, pitch) sung where they stand. */
std::shared_ptr<AnalysisResult> notesAt (std::vector<std::tuple<double, double, double>> notes)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->name = "take.wav";
    r->duration = 10.0;
    // A note keeps its pitch twice, rounded to a whole semitone and exact: 60.4 would give 60 and
    // 60.4. The sung times stay empty, so the notes count as sung where they are written.
    for (const auto& [start, duration, pitch] : notes)
        r->notes.push_back ({ start, duration, (int) std::lround (pitch), 100, pitch, 1 });
    return r;
}

/** The editor of a standalone track with notes; its timer stopped. */
struct HarmonyTrack : ::testing::Test
{
    HarmonyTrack()
    {
        forgiveXErrors();
        // Notes C4, D4, E4 and F4 with gaps of 0.1 s. Per-note harmony entries are keyed by the
        // start in milliseconds, so these four notes are 0, 500, 1000 and 1500 in the tests below.
        give (notesAt ({ { 0.0, 0.4, 60.0 }, { 0.5, 0.4, 62.0 }, { 1.0, 0.4, 64.0 }, { 1.5, 0.4, 65.0 } }));
        // From here on no tick can refresh the display or the track between a command and its
        // check.
        editor.stopTimer();
    }

    // Hands one result and one set of edits to the track, the retuner and the roll. Leaving one
    // out would let a command read notes or edits that the others do not have.
    void give (std::shared_ptr<AnalysisResult> r, EditMap edits = {})
    {
        {
            const std::lock_guard<std::mutex> lock (p.analysis.mutex);
            p.analysis.currentResult = r;
        }
        p.retuner->setAnalysisAndEdits (r, edits);
        editor.noteView.analysis = r;
        editor.noteView.edits = edits;
    }

    // Replaces the voices directly, with no step in the history and no refresh, so a test counts
    // just what its own commands add.
    void setVoices (std::vector<HarmonyVoice> voices)
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.harmonies = std::move (voices);
    }

    // The interval counts scale steps, not semitones: 2 is a third above, 4 a fifth, -5 a sixth
    // below, 7 an octave and 0 a double. The other fields keep their defaults.
    static HarmonyVoice voice (int interval)
    {
        HarmonyVoice v;
        v.interval = interval;
        return v;
    }

    std::vector<int> intervals() const
    {
        std::vector<int> out;
        for (const auto& v : p.harmonies)
            out.push_back (v.interval);
        return out;
    }

    /** Runs the action of the item of menu whose text is text. */
    static bool choose (const juce::PopupMenu& menu, const juce::String& text)
    {
        // The menu is never opened: the first item with this text and an action is run directly.
        // Being greyed is not checked, so an item that is off but has an action would run too.
        // False means nothing matched, which is why most calls are asserted.
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text && it.getItem().action)
            {
                it.getItem().action();
                return true;
            }
        return false;
    }

    static juce::StringArray itemsOf (const juce::PopupMenu& menu)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            // Writes a menu as plain text so that a whole menu compares in one line: separators as
            // ---, headers in brackets, a tick as [x] and a greyed item as [off]. Headers are
            // sorted out first and carry neither mark.
            items.add (item.isSeparator ? "---"
                       : item.isSectionHeader ? "[" + item.text + "]"
                                              : item.text + (item.isTicked ? " [x]" : "") + (item.isEnabled ? "" : " [off]"));
        }
        return items;
    }

    size_t steps() const { return p.history.size(); }

    // Members are built in this order and destroyed in reverse, so the message catcher is in place
    // before the editor exists and outlasts it, and the processor outlives the editor that works
    // on it.
    ShownMessages messages;
    MainProcessor p;
    VelmoraVocalEditor editor { p };
};

using ScaleSteps = HarmonyTrack;
using HarmonyCommands = HarmonyTrack;
using HarmonyDisplay = HarmonyTrack;
} // namespace

TEST_F (ScaleSteps, ANewScaleMovesOnlyTheCorrectingEditsOfTheOldOne)
{
    EditMap edits;
    edits[0].correction = 1.0;      // corrects toward -1: moves
    edits[1].cents = 30.0;          // no correction: stays
    edits[2].hardTune = true;       // hard tune toward -1: moves
    edits[3].correction = 0.5;      // corrects toward another scale: stays
    edits[3].scale = 4;
    // Keeps the result and changes just the edits, so the notes stay the same four.
    give (p.retuner->analysis(), edits);

    const auto before = steps();
    // An edit moves when it corrects, by correction or hard tune, and its scale is the one being
    // left, here -1. Edits 0 and 2 meet both conditions, edit 1 lacks the first and edit 3 the
    // second.
    editor.setScale (7);
    EXPECT_EQ (p.userKey.load(), 7);
    const auto& now = editor.noteView.edits;
    EXPECT_EQ (now.at (0).scale, 7);
    EXPECT_EQ (now.at (1).scale, -1);
    EXPECT_EQ (now.at (2).scale, 7);
    EXPECT_EQ (now.at (3).scale, 4);
    EXPECT_EQ (p.retuner->currentEdits(), now) << "the track sings the moved edits";
    // Two edits moved, but they belong to one choice of scale, so a single step must take both
    // back.
    EXPECT_EQ (steps(), before + 1);
    EXPECT_EQ (p.history.back().scale, 7) << "the step carries the new scale";

    // No edit corrects toward 7 any more: the scale changes without a step.
    EditMap plain;
    plain[1].cents = 30.0;
    give (p.retuner->analysis(), plain);
    editor.setScale (9);
    EXPECT_EQ (p.userKey.load(), 9);
    EXPECT_EQ (steps(), before + 1);
}

TEST_F (ScaleSteps, TheStepOfANoteAndSettingOrTakingItOut)
{
    auto own = voice (2);
    setVoices ({ own, voice (-2) });
    // A voice or note that does not exist gives the fallback 2. The second line shows that it is
    // not the voice's own step, since voice 1 has -2.
    EXPECT_EQ (editor.harmonyStep (4, 1), 2) << "no fifth voice";
    EXPECT_EQ (editor.harmonyStep (1, 9), 2) << "no tenth note";
    EXPECT_EQ (editor.harmonyStep (1, 1), -2);

    const auto before = steps();
    editor.setHarmonyStep (0, 1, 5, false);
    EXPECT_EQ (editor.harmonyStep (0, 1), 5);
    // The entry belongs to note 1, which starts at 0.5 s and so has the key 500. The voice's own
    // interval stays 2 for its other notes.
    EXPECT_EQ (p.harmonies[0].intervalOverrides, (std::map<int64_t, int32_t> { { 500, 5 } }));

    editor.setHarmonyStep (0, 1, 2, false);
    EXPECT_TRUE (p.harmonies[0].intervalOverrides.empty()) << "the voice's own step: the note follows the voice";

    // No step and true take the note out of the voice. The second call finds it already out and
    // must leave both the set and the history alone.
    editor.setHarmonyStep (0, 2, std::nullopt, true);
    editor.setHarmonyStep (0, 2, std::nullopt, true);
    EXPECT_EQ (p.harmonies[0].removed, std::set<int64_t> { 1000 }) << "taken out twice, one entry";
    EXPECT_EQ (editor.harmonyStep (0, 2), 2) << "a note not sung reports the voice's step";
    // The three steps are the override to 5, its return to 2 and the first taking out.
    EXPECT_EQ (steps(), before + 3) << "one step per change; taking it out again changes nothing";

    editor.setHarmonyStep (0, 7, 3, false);
    EXPECT_EQ (steps(), before + 3) << "no such note";
}

TEST_F (ScaleSteps, SelectedSpansMergeAcrossGapsUpToAThirdOfASecond)
{
    struct Case
    {
        std::vector<std::tuple<double, double, double>> notes;
        std::vector<int> selection;
        std::vector<std::pair<double, double>> spans;
    };
    // The first pair has a gap of 1.7 - 1.5 = 0.2 s and merges; the second has 1.9 - 1.5 = 0.4 s,
    // above a third of a second, and stays apart. In the last case 1.2 to 1.3 lies inside 1.0 to
    // 1.9, so it must not shorten the span, and the selected note 7 does not exist and is passed
    // over.
    const Case cases[] {
        { { { 1.0, 0.5, 60 }, { 1.7, 0.3, 62 } }, { 0, 1 }, { { 1.0, 2.0 } } },
        { { { 1.0, 0.5, 60 }, { 1.9, 0.1, 62 } }, { 0, 1 }, { { 1.0, 1.5 }, { 1.9, 2.0 } } },
        { { { 1.9, 0.1, 62 }, { 1.0, 0.9, 60 }, { 1.2, 0.1, 61 } }, { 0, 1, 2, 7 }, { { 1.0, 2.0 } } }, // sorted, nested
    };
    for (const auto& c : cases)
    {
        give (notesAt (c.notes));
        editor.noteView.selection = c.selection;
        const auto spans = editor.selectedSpans();
        // An ASSERT, since the loop indexes both lists by the size of one of them.
        ASSERT_EQ (spans.size(), c.spans.size());
        for (size_t i = 0; i < spans.size(); ++i)
        {
            // The ends are sums such as 1.7 + 0.3, which need not be exact in floating point, so
            // they are compared with a tolerance.
            EXPECT_NEAR (spans[i].first, c.spans[i].first, 1e-9);
            EXPECT_NEAR (spans[i].second, c.spans[i].second, 1e-9);
        }
    }

    // Sung times count when there is one per note.
    auto moved = notesAt ({ { 1.0, 0.5, 60 } });
    moved->sungStarts = { 3.0 };
    moved->sungEnds = { 3.4 };
    give (moved);
    editor.noteView.selection = { 0 };
    // The note is written at 1.0 to 1.5 s but sung at 3.0 to 3.4 s, and the span follows the
    // singing. These values are passed on without arithmetic, so an exact comparison holds.
    EXPECT_EQ (editor.selectedSpans(), (std::vector<std::pair<double, double>> { { 3.0, 3.4 } }));
}

TEST_F (HarmonyCommands, TheAddMenuItsLimitAndItsSets)
{
    EXPECT_EQ (itemsOf (editor.addHarmonyMenu()),
               juce::StringArray ({ "3rd above", "3rd below", "6th above", "6th below", "5th above", "Octave above", "Octave below",
                                    "Double", "---", "[Sets]", "3rd + 5th above", "3rds above and below", "Double, left and right",
                                    "Octaves above and below" }));

    // The first voice sings the selected notes only, merged into one span.
    editor.noteView.selection = { 1, 2 };
    auto before = steps();
    // Notes 1 and 2 last from 0.5 to 0.9 and from 1.0 to 1.4 s. Their gap of 0.1 s is closed,
    // which gives the single range 0.5 to 1.4.
    ASSERT_TRUE (choose (editor.addHarmonyMenu(), "6th below"));
    ASSERT_EQ (p.harmonies.size(), 1u);
    EXPECT_EQ (p.harmonies[0].interval, -5);
    EXPECT_EQ (p.harmonies[0].ranges, (std::vector<std::pair<double, double>> { { 0.5, 1.4 } }));
    EXPECT_DOUBLE_EQ (p.harmonies[0].levelDb, -6.0);
    EXPECT_DOUBLE_EQ (p.harmonies[0].humanize, 0.4);
    EXPECT_EQ (editor.editPanel.currentStep, 3) << "the Harmony step opens";
    EXPECT_EQ (steps(), before + 1);

    // A voice added to a track with voices follows the first one.
    {
        // The voice is changed behind the editor's back, under the lock that guards the voices, to
        // give the next one values that differ from the defaults.
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.harmonies[0].humanize = 0.7;
        p.harmonies[0].levelDb = -3.0;
    }
    editor.noteView.selection.clear();
    EXPECT_TRUE (itemsOf (editor.addHarmonyMenu()).contains ("[Sets, in place of these]"));
    const auto generation = p.editGeneration.load();
    ASSERT_TRUE (choose (editor.addHarmonyMenu(), "Octave above"));
    // With the first voice at -3 dB the new one comes in at -5 dB and takes over its humanize of
    // 0.7; the defaults would have left 0.4.
    EXPECT_DOUBLE_EQ (p.harmonies[1].levelDb, -5.0);
    EXPECT_DOUBLE_EQ (p.harmonies[1].humanize, 0.7);
    EXPECT_TRUE (p.harmonies[1].ranges.empty()) << "nothing selected: every note";
    EXPECT_GT (p.editGeneration.load(), generation);

    // Four voices: an interval adds nothing, a set still replaces them.
    choose (editor.addHarmonyMenu(), "Double");
    choose (editor.addHarmonyMenu(), "Double");
    before = steps();
    // The item is still there and has an action, so choose returns true; it is the action that
    // adds nothing once there are four voices. The unchanged intervals and step count show it.
    ASSERT_TRUE (choose (editor.addHarmonyMenu(), "3rd above"));
    EXPECT_EQ (intervals(), (std::vector<int> { -5, 7, 0, 0 }));
    EXPECT_EQ (steps(), before);

    editor.noteView.selection = { 3 };
    ASSERT_TRUE (choose (editor.addHarmonyMenu(), "Octaves above and below"));
    ASSERT_EQ (intervals(), (std::vector<int> { 7, -7 }));
    // These references are taken after the set has replaced the list; taken earlier, they would
    // point at voices that are gone.
    const auto& a = p.harmonies[0];
    const auto& b = p.harmonies[1];
    // The two voices of the set are panned to opposite sides by the same amount, and their levels
    // come from the set, not from the voices they replace.
    EXPECT_EQ (std::make_tuple (a.levelDb, a.pan, a.humanize), std::make_tuple (-9.0, -0.3, 0.3));
    EXPECT_EQ (std::make_tuple (b.levelDb, b.pan, b.humanize), std::make_tuple (-8.0, 0.3, 0.3));
    EXPECT_EQ (b.ranges, (std::vector<std::pair<double, double>> { { 1.5, 1.9 } }));
    // Four voices out and two in count as one step, so a single undo brings the old list back.
    EXPECT_EQ (steps(), before + 1);
}

TEST_F (HarmonyCommands, TheVoiceMenuTicksPicksLimitsAndRemoves)
{
    // This voice departs from a plain one in three ways at once: a note with its own step, a note
    // taken out and a limited range. The picks below clear them one kind at a time.
    auto mixed = voice (2);
    mixed.intervalOverrides[500] = 4;
    mixed.removed.insert (1000);
    mixed.ranges = { { 0.0, 1.0 } };
    setVoices ({ mixed, voice (-2) });

    // There are voices 0 and 1, so index 2 is just past the end and must give an empty menu.
    EXPECT_EQ (editor.voiceMenu (2).getNumItems(), 0);
    EXPECT_EQ (itemsOf (editor.voiceMenu (0)),
               juce::StringArray ({ "3rd above", "3rd below", "6th above", "6th below", "5th above", "Octave above", "Octave below",
                                    "Double", "---", "Only the selected notes [off]", "Every note", "---", "Remove" }))
        << "overrides: no interval ticked; nothing selected";
    EXPECT_TRUE (itemsOf (editor.voiceMenu (1)).contains ("3rd below [x]"));
    // The second voice has neither a range nor a note taken out, so this is ticked; in the menu of
    // the first voice it is not.
    EXPECT_TRUE (itemsOf (editor.voiceMenu (1)).contains ("Every note [x]"));

    const auto before = steps();
    ASSERT_TRUE (choose (editor.voiceMenu (0), "Every note"));
    // Both the range and the notes taken out keep the voice from singing, so both have to go for
    // it to sing all notes.
    EXPECT_TRUE (p.harmonies[0].ranges.empty());
    EXPECT_TRUE (p.harmonies[0].removed.empty());
    EXPECT_EQ (p.harmonies[0].intervalOverrides.size(), 1u) << "the per-note steps stay";

    editor.noteView.selection = { 2, 3 };
    ASSERT_TRUE (choose (editor.voiceMenu (0), "Only the selected notes"));
    // Notes 2 and 3 last from 1.0 to 1.4 and from 1.5 to 1.9 s, which merges into one range.
    EXPECT_EQ (p.harmonies[0].ranges, (std::vector<std::pair<double, double>> { { 1.0, 1.9 } }));

    ASSERT_TRUE (choose (editor.voiceMenu (0), "5th above"));
    EXPECT_EQ (p.harmonies[0].interval, 4);
    EXPECT_TRUE (p.harmonies[0].intervalOverrides.empty()) << "a pick clears the per-note steps";

    ASSERT_TRUE (choose (editor.voiceMenu (0), "Remove"));
    // Voice 1 moves up into the place of the removed voice 0, so indices held from before a
    // removal no longer name the same voice.
    EXPECT_EQ (intervals(), std::vector<int> { -2 });
    // Four picks were made since the count was taken, with one step for each.
    EXPECT_EQ (steps(), before + 4);
}

TEST_F (HarmonyCommands, RowsAndRollGesturesChangeOneVoice)
{
    setVoices ({ voice (2), voice (-2) });
    auto& panel = editor.editPanel;
    auto before = steps();

    panel.onHarmonyMute (0);
    // The voice is muted at this point, so switching solo on has two things to do: set solo and
    // clear mute. The two are never on together, and each press is one step, not two.
    panel.onHarmonySolo (0);
    EXPECT_TRUE (p.harmonies[0].solo);
    EXPECT_FALSE (p.harmonies[0].muted) << "solo on clears mute";
    panel.onHarmonyMute (0);
    EXPECT_TRUE (p.harmonies[0].muted);
    EXPECT_FALSE (p.harmonies[0].solo) << "mute on clears solo";
    EXPECT_EQ (steps(), before + 3);

    before = steps();
    // The last argument tells whether the drag has ended. With false the value is applied at once
    // but leaves no step, or one drag would fill the history.
    panel.onHarmonyLevel (1, -10.0, false);
    panel.onHarmonyPan (1, 0.25, false);
    panel.onHarmonyFormant (1, 1.5, false);
    EXPECT_EQ (steps(), before) << "dragged values record nothing";
    panel.onHarmonyLevel (1, -11.0, true);
    // The character has no voice index: it is written to the humanize of both voices and recorded
    // as one step. With the level let go before it, that makes two.
    panel.onHarmonyCharacter (0.9, true);
    EXPECT_EQ (std::make_tuple (p.harmonies[1].levelDb, p.harmonies[1].pan, p.harmonies[1].formant), std::make_tuple (-11.0, 0.25, 1.5));
    EXPECT_EQ (std::make_pair (p.harmonies[0].humanize, p.harmonies[1].humanize), std::make_pair (0.9, 0.9));
    EXPECT_EQ (steps(), before + 2);

    // Up and Down stop at nine steps; Delete takes the note out.
    for (int i = 0; i < 12; ++i)
        editor.noteView.onHarmonyStep (0, 1, +1);
    // The note starts from the voice's step 2, so twelve presses would reach 14, but it is held at
    // 9.
    EXPECT_EQ (editor.harmonyStep (0, 1), 9);
    editor.noteView.onHarmonyReset (0, 1);
    EXPECT_EQ (p.harmonies[0].removed, std::set<int64_t> { 500 });

    before = steps();
    panel.onHarmonySolo (5);
    // The indices lie past the end and below zero, as they may when a gesture ends after its voice
    // has gone, and neither may reach the list.
    editor.noteView.onHarmonyStep (-1, 0, 1);
    EXPECT_EQ (steps(), before) << "voices that are gone change nothing";
}

TEST_F (HarmonyCommands, ADraggedNoteLandsOnTheNearestScaleStep)
{
    // The scale decides which pitches a dragged note can land on, so it is fixed before any drag.
    p.userKey = 0; // C major; the notes are C4, D4, E4 and F4
    auto third = voice (2);
    // Note 0 begins with an override of its own, so that the first drag has one to remove.
    third.intervalOverrides[0] = 4;
    setVoices ({ third });

    const auto stepOf = [this] (int note) { return editor.harmonyStep (0, note); };

    // The pitch 64.3 is nearest to E4 at 64, two scale steps above C4. That equals the voice's
    // interval, so nothing has to be stored for the note.
    editor.harmonyNoteDragged (0, 0, 64.3);
    EXPECT_TRUE (p.harmonies[0].intervalOverrides.empty()) << "its own interval drops the override";
    editor.harmonyNoteDragged (0, 0, 65.4);
    EXPECT_EQ (stepOf (0), 3);
    // The pitch is nearer to 67 than to 65; 66 is F sharp, which C major does not have. C, D, E,
    // F, G makes four steps.
    editor.harmonyNoteDragged (0, 0, 66.6); // 67 = G4, the fifth
    EXPECT_EQ (stepOf (0), 4);
    // Steps count downwards in the same way: D4, C4, B3 is -2, and from C4 down to C3 it is -7.
    editor.harmonyNoteDragged (0, 1, 59.0); // B3 under D4
    EXPECT_EQ (stepOf (1), -2);
    editor.harmonyNoteDragged (0, 0, 48.0); // C3
    EXPECT_EQ (stepOf (0), -7);

    // A corrected lead note counts as heard: D4 pulled up a semitone is Eb,
    // and its third in C major is G.
    EditMap edits;
    edits[1].cents = 100.0;
    give (p.retuner->analysis(), edits);
    // Without the edit, G would lie three steps above D4 and be stored as 3. Heard as Eb it lies
    // two above, the voice's own interval, so the -2 left on this note by the earlier drag is
    // dropped.
    editor.harmonyNoteDragged (0, 1, 67.0);
    EXPECT_EQ (p.harmonies[0].intervalOverrides.count (500), 0u) << "G is Eb's third";
}

TEST_F (HarmonyCommands, TheLeadMenuListsTheOtherTracks)
{
    MainProcessor second, third;
    second.trackName = "Second";
    third.trackName = "Third";
    // Both tracks are given a result of their own, each under its own lock.
    for (auto* t : { &second, &third })
    {
        const std::lock_guard<std::mutex> lock (t->analysis.mutex);
        t->analysis.currentResult = notesAt ({ { 0.0, 0.4, 60.0 } });
    }
    // The shown track is not in its own list. Until a lead is chosen the first of the others is
    // ticked.
    EXPECT_EQ (itemsOf (editor.leadMenu()), juce::StringArray ({ "[Which track is the lead?]", "Second [x]", "Third" }));
    ASSERT_TRUE (choose (editor.leadMenu(), "Third"));
    EXPECT_EQ (editor.chosenLead, &third);
    EXPECT_EQ (itemsOf (editor.leadMenu()), juce::StringArray ({ "[Which track is the lead?]", "Second", "Third [x]" }));
    editor.refreshEditPanel();
    // The choice reaches the panel's text with the refresh, so the name is read after it.
    EXPECT_EQ (editor.editPanel.body.leadName, "Third");
}

TEST (HarmonyVoiceLists, EqualityComparesEveryFieldExactly)
{
    const HarmonyVoice plain;
    // Copies the plain voice, changes one thing and wraps it in a list, so any difference found
    // comes from that one field.
    const auto changed = [&plain] (const std::function<void (HarmonyVoice&)>& change) {
        auto v = plain;
        change (v);
        return std::vector<HarmonyVoice> { v };
    };
    const std::vector<HarmonyVoice> one { plain };
    EXPECT_TRUE (sameHarmonyVoices (one, one));
    EXPECT_TRUE (sameHarmonyVoices ({}, {}));
    EXPECT_FALSE (sameHarmonyVoices (one, {}));
    // One line for each field compared. The values must differ from the defaults, or the voices
    // would be equal and the check would fail; a field added to the voice needs a line here.
    const std::function<void (HarmonyVoice&)> changes[] {
        [] (HarmonyVoice& v) { v.interval = 4; },           [] (HarmonyVoice& v) { v.levelDb = -6.5; },
        [] (HarmonyVoice& v) { v.humanize = 0.5; },         [] (HarmonyVoice& v) { v.muted = true; },
        [] (HarmonyVoice& v) { v.solo = true; },            [] (HarmonyVoice& v) { v.pan = 0.1; },
        [] (HarmonyVoice& v) { v.formant = 1.0; },          [] (HarmonyVoice& v) { v.ranges = { { 0.0, 1.0 } }; },
        [] (HarmonyVoice& v) { v.intervalOverrides[5] = 3; }, [] (HarmonyVoice& v) { v.removed.insert (5); },
    };
    for (const auto& change : changes)
        EXPECT_FALSE (sameHarmonyVoices (one, changed (change)));
    // The same list stands on both sides, so a comparison that took a shortcut by address or by
    // bytes would call it equal.
    const auto nan = changed ([] (HarmonyVoice& v) { v.pan = std::numeric_limits<double>::quiet_NaN(); });
    EXPECT_FALSE (sameHarmonyVoices (nan, nan)) << "a NaN never equals";
}

TEST_F (HarmonyDisplay, RowsLabelsQuietFlagsAndTheRollsNotes)
{
    auto mixed = voice (2);
    mixed.intervalOverrides[500] = 4;
    auto soloed = voice (-7);
    soloed.solo = true;
    soloed.levelDb = -9.0;
    auto muted = voice (0);
    muted.muted = true;
    // The four voices cover the cases a row can show: mixed steps, solo, mute and a plain
    // interval.
    setVoices ({ mixed, soloed, muted, voice (4) });

    // Two renderers in use; the first sings notes 0 and 2 (and one beyond the notes).
    for (int i = 0; i < 2; ++i)
        p.harmonyRetuners.push_back (std::make_unique<HarmonyRetuner> (*p.retuner));
    // A renderer's cents are added to the lead: note 0 at 60 plus 400 cents is 64, and note 2 at
    // 64 plus 300 is 67. Note 9 does not exist and must not be drawn.
    p.harmonyRetuners[0]->voiceEdits[0].cents = 400.0;
    p.harmonyRetuners[0]->voiceEdits[2].cents = 300.0;
    p.harmonyRetuners[0]->voiceEdits[9].cents = 300.0;
    p.harmonyRetuners[1]->voiceEdits[1].cents = -1200.0;
    // Of the two renderers one is in use, so the edit of the second, an octave below note 1, must
    // not show up on the roll.
    p.harmonyCount = 1;
    p.harmonyEditsVersion = 7;

    editor.refreshHarmonies();
    auto& panel = editor.editPanel.body;
    EXPECT_EQ (panel.harmonyCount, 4);
    // Index 3 is the Harmony step of the panel. The summary lists the voices in their order, and
    // the one with an override is called mixed instead of by its interval.
    EXPECT_EQ (panel.summaries[3], "Mixed intervals, Octave below, Double, 5th above");
    EXPECT_EQ (panel.harmonyRows[0].interval.getButtonText(), juce::String::fromUTF8 ("Mixed intervals \xe2\x96\xbe"));
    const auto& octave = panel.harmonyRows[1];
    EXPECT_EQ (octave.interval.getButtonText(), juce::String::fromUTF8 ("Octave below \xe2\x96\xbe"));
    EXPECT_FALSE (octave.mute.getToggleState());
    EXPECT_TRUE (octave.solo.getToggleState());
    EXPECT_DOUBLE_EQ (octave.level.value, -9.0);
    EXPECT_DOUBLE_EQ (octave.pan.value, 0.0);
    EXPECT_EQ (panel.harmonyRows[3].interval.getButtonText(), juce::String::fromUTF8 ("5th above \xe2\x96\xbe"));
    EXPECT_EQ (panel.addHarmonyButton.getButtonText(), "Add another harmony");
    EXPECT_EQ (editor.noteView.voiceNames,
               (std::vector<juce::String> { "Harmony", juce::String::fromUTF8 ("8ve \xe2\x86\x93"), "Double",
                                            juce::String::fromUTF8 ("5th \xe2\x86\x91") }));
    // Voice 1 is the one on solo. Voice 2 is muted anyway, while voices 0 and 3 are quiet because
    // of the solo.
    EXPECT_EQ (editor.noteView.voiceMuted, (std::vector<bool> { true, false, true, true })) << "one solo quiets the others";
    // Each entry has the start and end in seconds, the pitch, the note's index and the voice's
    // index, so note 2 ends at 1.0 + 0.4 = 1.4.
    EXPECT_EQ (editor.noteView.harmonyNotes,
               (std::vector<NoteView::HarmonyNote> { { 0.0, 0.4, 64.0, 0, 0 }, { 1.0, 1.4, 67.0, 2, 0 } }))
        << "only renderers in use, only notes that exist";
    // The editor remembers which version it has drawn, and for which track, so that it can tell
    // later whether the renderers have moved on.
    EXPECT_EQ (editor.lastHarmonyBuilds, 7);
    EXPECT_EQ (editor.lastHarmonyTrack, &p);
}

TEST_F (HarmonyDisplay, TheAudioChipFallsBackAsVoicesGo)
{
    setVoices ({ voice (2), voice (4), voice (-2) });
    editor.setDragMode (VelmoraVocalEditor::DragMode::eachHarmony);
    // Takes out voice 0 each time, as the remaining voices move up. The menu is built anew for
    // each call, since its actions belong to the list as it was.
    auto remove = [this] { return choose (editor.voiceMenu (0), "Remove"); };

    ASSERT_TRUE (remove());
    EXPECT_TRUE (editor.dragAllHarmonies) << "two voices can still go each in a file";
    ASSERT_TRUE (remove());
    // With one voice left there is nothing to split into files, so the chip falls back to dragging
    // that harmony; with none left it falls back to the audio.
    EXPECT_FALSE (editor.dragAllHarmonies);
    EXPECT_TRUE (editor.dragHarmonies);
    EXPECT_EQ (editor.audioChip.label, "Drag harmony");
    ASSERT_TRUE (remove());
    EXPECT_FALSE (editor.dragHarmonies);
    EXPECT_EQ (editor.audioChip.label, "Drag audio");
    EXPECT_EQ (editor.editPanel.body.summaries[3], "none");
    EXPECT_EQ (editor.editPanel.body.addHarmonyButton.getButtonText(), "Add a harmony");
    // With no voice to read from, the row returns to 0.4, the humanize a first voice gets.
    EXPECT_DOUBLE_EQ (editor.editPanel.body.characterRow.value, 0.4);
}

TEST_F (HarmonyDisplay, ARefreshThatChangesNothingRepaintsNothing)
{
    setVoices ({ voice (2) });
    p.harmonyRetuners.push_back (std::make_unique<HarmonyRetuner> (*p.retuner));
    p.harmonyRetuners[0]->voiceEdits[1].cents = 300.0;
    p.harmonyCount = 1;
    // Paints are counted, so the editor has to be on screen: a component that is not showing is
    // never painted.
    OnScreen screen (editor, { 0, 0, 1100, 620 });
    editor.refreshHarmonies();
    // Paints still due from opening and from the first refresh must be over before the counts are
    // taken, or they would be blamed on the second refresh.
    screen.settle ([this] { return editor.noteView.paintCount + editor.editPanel.paintCount; });

    const int roll = editor.noteView.paintCount, panel = editor.editPanel.paintCount;
    editor.refreshHarmonies();
    screen.flush();
    EXPECT_EQ (editor.noteView.paintCount, roll);
    EXPECT_EQ (editor.editPanel.paintCount, panel);

    // The opposite check: a real change has to paint the roll again, or a refresh that did nothing
    // at all would pass the test above.
    editor.changeHarmonyVoice (0, [] (HarmonyVoice& v) { v.muted = true; }, false);
    screen.settle ([this] { return editor.noteView.paintCount; });
    EXPECT_GT (editor.noteView.paintCount, roll) << "a voice muted is quiet on the roll";
}

TEST_F (HarmonyCommands, MutingDraggedHarmoniesIsOneStepAndQuietsTheRoll)
{
    setVoices ({ voice (2), voice (4) });
    editor.setDragMode (VelmoraVocalEditor::DragMode::harmoniesMixed);
    editor.afterAudioDrag();
    // Stops here if no question was shown, since the answer below is given to the last message in
    // the list.
    ASSERT_EQ (messages.shown.size(), 1u);
    // Both counts are taken with the question already open, so they measure the answer alone.
    const auto before = steps();
    const auto generation = p.editGeneration.load();
    messages.shown.back().answered (1);
    EXPECT_TRUE (p.harmonies[0].muted && p.harmonies[1].muted);
    EXPECT_EQ (steps(), before + 1);
    // Two voices are muted, and the generation rises by two while the history gains one step, so
    // one undo brings both voices back.
    EXPECT_EQ (p.editGeneration.load(), generation + 2);
    EXPECT_EQ (editor.noteView.voiceMuted, (std::vector<bool> { true, true }));
}
