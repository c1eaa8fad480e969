// The edit panel on its own: the steps, what it shows of the target notes,
// its rows' numbers and texts, its layout and painting, and the notes card.

#include <gtest/gtest.h>

#include "OnScreen.h"
#include "editor/WidgetTesting.h"
#include "noteeditor/EditPanel.h"
#include "ui/Palette.h"

namespace
{
// The panel writes negative values with this sign and not the ASCII hyphen, so an expected text
// typed with "-" would never match.
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");
// Two spaces on each side, as the header line and the notes card's status use it. The step
// summaries take a single space on each side, so they have their own separator further down.
const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
const juce::String arrow = juce::String::fromUTF8 (" \xe2\x96\xbe");

// The ids 0 to n - 1, used as target notes. Zero gives an empty list, the case of a take without
// notes.
std::vector<int> range (int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back (i);
    return v;
}

// Goes through the row's own text entry, so parsing and clamping are tested and not just the
// setter. The ASSERT returns from this helper only: the calling test carries on and its own
// expectations then fail as well.
void type (ValueRow& row, const juce::String& text)
{
    row.beginTyping();
    ASSERT_TRUE (row.isTyping());
    // The text is set without a notification. The value is taken by endTextEntry (true) on the
    // next line.
    row.entryBox()->setText (text, false);
    row.endTextEntry (true);
}

/** A left press, drags and release at points of c, through the peer of the window c is in. */
struct Pointer
{
    // Must be the component that owns the peer, and must be on screen before the first send, since
    // send uses its peer at once. The tests therefore build their OnScreen before the Pointer.
    juce::Component& window;
    juce::int64 now = juce::Time::currentTimeMillis();

    // The down flag describes the button's state after the event, not the kind of event. Down
    // after up is a press, down after down a drag, up after down a release, and up after up a
    // plain move, which the hover tests use.
    void send (juce::Component& c, juce::Point<int> at, bool down)
    {
        // Each event gets a later time than the one before, so a press and its release lie 40 ms
        // apart whatever the speed of the test.
        now += 40;
        // The peer expects positions relative to its window, so the point is converted from c
        // first. Which component receives the event is then decided by the normal hit test, as
        // with a real mouse.
        window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                            window.getLocalPoint (&c, at).toFloat(),
                                            down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                            juce::MouseInputSource::defaultPressure, 0.0f, now);
    }
    void click (juce::Component& c, juce::Point<int> at)
    {
        send (c, at, true);
        send (c, at, false);
    }
};
} // namespace

// Only step 0 has a choice of tools, and the choice depends on hard tune: tools 2 and 3 give way
// to tool 4. Tool 0 is in every list here, so there is one valid tool whichever step opens.
TEST (EditPanel, ToolsForEachStep)
{
    using Tools = std::vector<int>;
    EXPECT_EQ (EditPanel::toolsFor (0, false), (Tools { 0, 1, 2, 3 }));
    EXPECT_EQ (EditPanel::toolsFor (0, true), (Tools { 0, 1, 4 }));
    for (int step : { 1, 2, 3, 4 })
        for (bool hardTune : { false, true })
            EXPECT_EQ (EditPanel::toolsFor (step, hardTune), Tools { 0 }) << step;
}

TEST (EditPanel, OpenStepClampsAndOpensMatchOnlyWhileOffered)
{
    struct Case
    {
        int asked;
        bool matchOffered;
        int opened; // -1: nothing opens, step 2 stays
    };
    // Clamping comes before the check for the offer: 9 becomes 4, which then opens only while
    // match is offered. -3 becomes 0. Asking for 2, the step already open, counts as nothing
    // opened and must not call back.
    const Case cases[] = {
        { -3, false, 0 }, { 1, false, 1 }, { 2, false, -1 }, { 4, false, -1 },
        { 9, false, -1 }, { 4, true, 4 }, { 9, true, 4 },
    };
    for (const auto& c : cases)
    {
        EditPanel panel;
        panel.setSize (300, 496);
        // Opened before the callback is set, so that heard holds only what the call under test
        // reports.
        panel.openStep (2);
        panel.body.matchOffered = c.matchOffered;
        panel.viewport.setViewPosition (0, 50);
        std::vector<int> heard;
        panel.onStepChanged = [&] (int step) { heard.push_back (step); };

        panel.openStep (c.asked);
        // The panel and its body each keep the open step. Both are checked because a refused step
        // must leave the two in agreement.
        const int expected = c.opened < 0 ? 2 : c.opened;
        EXPECT_EQ (panel.currentStep, expected) << c.asked << " " << c.matchOffered;
        EXPECT_EQ (panel.body.openStep, expected) << c.asked;
        EXPECT_EQ (heard, c.opened < 0 ? std::vector<int> {} : std::vector<int> { expected }) << c.asked;
        if (c.opened >= 0)
        {
            EXPECT_EQ (panel.viewport.getViewPositionY(), 0) << "a newly opened step starts at its top";
        }
    }
}

TEST (EditPanel, TheHeaderSaysWhatIsEditedAndHowFarItMoved)
{
    struct Case
    {
        int targets;
        bool allNotes;
        // May be shorter than targets. The loop below then makes no record for the rest, and a
        // target without a record counts as moved by 0.
        std::vector<double> cents; // per target; missing: no edit
        juce::String selection, moved, reset;
    };
    // A shared shift in whole semitones is written in st and any other in cents: 200 gives "+2
    // st", 150 gives "+150 c", and 50.4 is rounded to "+50 c". A shift of 0 adds no text, and
    // targets that differ give "mixed".
    const Case cases[] = {
        { 0, true, {}, "No notes yet", "", "Reset all" },
        { 1, false, { 0.0 }, "1 note", "", "Reset 1 note" },
        { 1, true, {}, "All 1 note", "", "Reset all" },
        { 3, false, { 200.0, 200.0, 200.0 }, "3 notes selected", dot + "moved +2 st", "Reset 3 notes" },
        { 3, false, { 150.0, 150.0, 150.0 }, "3 notes selected", dot + "moved +150 c", "Reset 3 notes" },
        { 2, false, { -300.0, -300.0 }, "2 notes selected", dot + "moved " + minus + "3 st", "Reset 2 notes" },
        { 2, false, { 50.4, 50.4 }, "2 notes selected", dot + "moved +50 c", "Reset 2 notes" },
        { 3, false, { 200.0, 200.0 }, "3 notes selected", dot + "moved: mixed", "Reset 3 notes" }, // the third has no edit
        { 5, true, { 100.0, 20.0 }, "All 5 notes", dot + "moved: mixed", "Reset all" },
    };
    for (const auto& c : cases)
    {
        EditPanel panel;
        EditMap edits;
        for (size_t i = 0; i < c.cents.size(); ++i)
            edits[(int) i].cents = c.cents[i];
        // If the panel looked at every record instead of the targets' records, this one would turn
        // the equal shifts into "mixed".
        edits[99].cents = 700.0; // not a target
        panel.showSelection (range (c.targets), edits, false, c.allNotes, "C major");
        EXPECT_EQ (panel.body.selectionText, c.selection);
        EXPECT_EQ (panel.body.movedText, c.moved) << c.selection;
        EXPECT_EQ (panel.body.resetButton.getButtonText(), c.reset);
        // Joining needs an explicit selection of at least two notes. With all notes as targets it
        // stays disabled, even with five of them, and the tooltip then says how to enable it.
        const bool join = ! c.allNotes && c.targets >= 2;
        EXPECT_EQ (panel.notesCard.joinButton.isEnabled(), join) << c.selection;
        EXPECT_EQ (panel.notesCard.joinButton.getTooltip(),
                   join ? "Join the selected notes into one (J)" : "Select two or more neighbouring notes on the roll to join them (J)");

        if (! c.allNotes)
        {
            EXPECT_EQ (panel.body.resetButton.getTooltip(),
                       "The selected notes back as sung (Esc or a click on the roll: none selected)");
            // The same panel goes from a selection to all notes, which shows that the tooltip is
            // renewed on each change and not just set once.
            panel.showSelection (range (c.targets), edits, false, true, "C major");
            EXPECT_EQ (panel.body.resetButton.getTooltip(), "Every note back as sung");
        }
    }
}

// Runs one panel from no edits, through equal and differing edits, to a drag. Later parts rely on
// the state left by earlier ones, so the order matters.
TEST (EditPanel, RowsShowTheTargetsValueTheirMeanWhenMixedAndTheDefaultsWithoutEdits)
{
    EditPanel panel;
    auto& b = panel.body;

    // No edit records: every row at its default.
    panel.showSelection ({ 0, 1 }, {}, false, false, "C major");
    const std::pair<ValueRow*, const char*> defaults[] = {
        { &b.correctionRow, "as sung" }, { &b.vibratoRow, "as sung" }, { &b.driftRow, "as sung" },
        { &b.formantRow, "as sung" },    { &b.levelRow, "as sung" },   { &b.sibilantsRow, "as sung" },
        { &b.breathsRow, "as sung" },    { &b.speedRow, "0 ms robot" }, { &b.humanizeRow, "0%" },
        { &b.levelEvenRow, "0%" },       { &b.addedVibratoRow, "none" }, { &b.fadeInRow, "none" },
        { &b.fadeOutRow, "none" },       { &b.rateRow, "5.5 Hz" },
    };
    for (const auto& [row, text] : defaults)
    {
        // The rows show words at their default where a bare number would say little, but Rate
        // keeps its number, 5.5 Hz, and is dimmed instead.
        EXPECT_EQ (row->valueText(), text) << row->label;
        EXPECT_FALSE (row->mixed) << row->label;
    }
    EXPECT_TRUE (b.rateRow.dimmed) << "no added vibrato: Rate means nothing";

    // Correction 0.2 and 0.6: "mixed", holding the mean; one equal field is not mixed.
    EditMap edits;
    // The mean is (0.2 + 0.6) / 2 = 0.4. It is held in the row even though the text says "mixed",
    // so the row still has a position to show and to drag from.
    edits[0].correction = 0.2;
    edits[1].correction = 0.6;
    edits[0].levelDb = edits[1].levelDb = -3.0;
    // Some added vibrato on the targets is what makes Rate count, so this line is the reason the
    // row is no longer dimmed below.
    edits[0].addVibrato = edits[1].addVibrato = 20.0;
    std::vector<double> heard;
    panel.onCorrection = [&] (double v, bool) { heard.push_back (v); };
    panel.showSelection ({ 0, 1 }, edits, false, false, "C major");
    EXPECT_TRUE (b.correctionRow.mixed);
    EXPECT_DOUBLE_EQ (b.correctionRow.value, 0.4);
    EXPECT_EQ (b.correctionRow.valueText(), "mixed");
    EXPECT_FALSE (b.levelRow.mixed);
    EXPECT_EQ (b.levelRow.valueText(), minus + "3.0 dB");
    EXPECT_FALSE (b.rateRow.dimmed);
    EXPECT_TRUE (heard.empty()) << "showing values calls nothing";

    // A drag on the mixed row sets the dragged value for every target.
    b.correctionRow.setBounds (0, 0, 212, 40);
    // The track is inset by 6 px at both ends, which leaves 200 px of the row's 212. The pointer
    // at 6 + 0.75 * 200 = 156 therefore means 0.75. The y of 35 lies in the lower part of the row,
    // where the track is.
    b.correctionRow.mouseDown (mouseAt (b.correctionRow, { 6.0f + 0.75f * 200.0f, 35.0f }));
    b.correctionRow.mouseUp (mouseAt (b.correctionRow, { 6.0f + 0.75f * 200.0f, 35.0f }));
    ASSERT_FALSE (heard.empty());
    EXPECT_DOUBLE_EQ (heard.back(), 0.75);
    // A single drag ends the mixed state: the row now has one value for all targets, without
    // waiting for another showSelection.
    EXPECT_FALSE (b.correctionRow.mixed);
    // Level was also changed, to -3 dB, but it belongs to another step and must not appear here.
    // The literal is split before "20 c" because a hex escape takes every hex digit that follows,
    // so \xb1 would otherwise run on into the 20.
    EXPECT_EQ (panel.body.summaries[0], juce::String::fromUTF8 ("C major \xc2\xb7 correction 75% \xc2\xb7 added \xc2\xb1" "20 c"))
        << "the row summarised";
}

TEST (EditPanel, RowsNumbersAndTexts)
{
    // The body works without its panel, so the rows' texts can be tested with no selection or
    // layout.
    EditPanel::Body b;
    auto& h = b.harmonyRows[0];
    struct Case
    {
        ValueRow* row;
        double value;
        juce::String text;
    };
    // Texts follow the rounded value, so a tiny value never shows a sign or a false "0%": -0.004
    // is "centre" and 0.004 is "off". The harmony formant is an exception: only an exact 0.0 reads
    // "as the lead", while 0.03 reads "0.0 st".
    const Case cases[] = {
        { &b.formantRow, 0.1, "+0.1 st" },
        { &b.formantRow, 0.002, "0.0 st" },
        { &b.sibilantsRow, -12.0, minus + "12.0 dB" },
        { &b.levelRow, 1.5, "+1.5 dB" },
        { &b.speedRow, 0.4, "0 ms robot" },
        { &b.speedRow, 12.5, "12 ms" }, // halves to even
        { &b.speedRow, 13.5, "14 ms" },
        { &b.addedVibratoRow, 30.0, juce::String::fromUTF8 ("\xc2\xb1") + "30 c" },
        { &b.fadeOutRow, 120.0, "120 ms" },
        { &b.rateRow, 6.0, "6.0 Hz" },
        { &b.humanizeRow, 0.3, "30%" },
        { &b.tightenRow, 0.004, "off" },
        { &b.tightenRow, 0.5, "50%" },
        { &b.followRow, 0.996, "100% tight" },
        { &b.characterRow, 0.0, "the same singer" },
        { &b.characterRow, 0.4, "40%" },
        { &h.level, -6.0, minus + "6.0 dB" },
        { &h.pan, -0.004, "centre" },
        { &h.pan, -0.3, "left 30" },
        { &h.pan, 1.0, "right 100" },
        { &h.formant, 0.03, "0.0 st" },
        { &h.formant, 0.0, "as the lead" },
        { &h.formant, -1.2, minus + "1.2 st" },
    };
    for (const auto& c : cases)
    {
        c.row->showValue (c.value);
        EXPECT_EQ (c.row->valueText(), c.text) << c.row->label << " " << c.value;
    }
    // The second argument marks the row as mixed. The value is still passed, but the text no
    // longer depends on it.
    b.levelRow.showValue (4.0, true);
    EXPECT_EQ (b.levelRow.valueText(), "mixed") << "mixed whatever the mean";

    // Typing: percent rows in percent, unit rows in their unit.
    for (auto* row : { &b.speedRow, &b.rateRow, &h.pan, &b.correctionRow })
        row->setSize (212, 40);
    // A value other than 0, so that the word "instant" has something to change.
    b.speedRow.showValue (50.0);
    type (b.speedRow, "instant");
    EXPECT_DOUBLE_EQ (b.speedRow.value, 0.0);
    // A comma is read as the decimal point. The entry is therefore 12.5, above the row's top of 8,
    // and is clamped to it and not refused.
    type (b.rateRow, "12,5");
    EXPECT_DOUBLE_EQ (b.rateRow.value, 8.0) << "12.5 asked, clamped";
    // The letter gives the side and the number the percentage, so "l 30" becomes -0.3, left being
    // negative.
    type (h.pan, "l 30");
    EXPECT_DOUBLE_EQ (h.pan.value, -0.3);
    // Typed in percent but stored as a fraction, so 80 becomes 0.8. The next entry has no number
    // in it and must leave this 0.8 in place.
    type (b.correctionRow, "80");
    EXPECT_DOUBLE_EQ (b.correctionRow.value, 0.8);
    type (b.correctionRow, "abc");
    EXPECT_DOUBLE_EQ (b.correctionRow.value, 0.8) << "no digit: nothing";

    EXPECT_EQ (signedValueText (-3.0, " dB"), minus + "3.0 dB");
    // A value that rounds to zero loses its sign, so neither "-0.0" nor "+0.0" is ever shown.
    EXPECT_EQ (signedValueText (-0.003, " dB"), "0.0 dB");
}

// The panel is reused from case to case, because the callbacks are expected only on a change from
// one case to the next.
TEST (EditPanel, HardTunedTargetsSwitchTheTogglesTheRowsAndTheTools)
{
    EditPanel panel;
    panel.setSize (300, 496);
    auto& b = panel.body;
    std::vector<int> heard;
    panel.onStepChanged = [&] (int step) { heard.push_back (step); };
    std::vector<bool> hardTuneHeard;
    panel.onHardTune = [&] (bool on) { hardTuneHeard.push_back (on); };

    EditMap edits;
    edits[1].hardTune = edits[2].hardTune = true;
    edits[3].hardTune = true;
    edits[3].penLine = { 60.0f }; // a drawn line is not hard tune
    // Note 1 has no humanize of its own, so the pair 1 and 2 differs here and the summary further
    // down reads "humanize mixed".
    edits[2].humanize = 0.3;

    struct Case
    {
        std::vector<int> targets;
        bool hard, natural, hardTune;
    };
    // Hard tune applies only when every target has it. With a mix neither toggle is lit, and the
    // panel falls back to the natural rows. An empty selection counts as natural. The order gives
    // one switch on, one switch off and then no change twice.
    const Case cases[] = {
        { { 1, 2 }, true, false, true },
        { { 1, 2, 3 }, false, false, false }, // a mix: neither
        { { 0, 3 }, false, true, false },
        { {}, false, true, false },
    };
    for (const auto& c : cases)
    {
        panel.showSelection (c.targets, edits, false, false, "C major");
        EXPECT_EQ (b.hardTuneButton.getToggleState(), c.hard) << c.targets.size();
        EXPECT_EQ (b.naturalButton.getToggleState(), c.natural) << c.targets.size();
        EXPECT_EQ (b.hardTune, c.hardTune) << c.targets.size();
        EXPECT_EQ (b.speedRow.isVisible(), c.hardTune);
        EXPECT_EQ (b.correctionRow.isVisible(), ! c.hardTune);
    }
    // The step itself stays 0, but it is announced again because the tools for step 0 depend on
    // hard tune. A listener that ignored a repeated step would keep the wrong tools.
    EXPECT_EQ (heard, (std::vector<int> { 0, 0 })) << "on and off once each";
    EXPECT_TRUE (hardTuneHeard.empty()) << "loaded without notification";

    panel.showSelection ({ 1, 2 }, edits, false, false, "C major");
    EXPECT_EQ (b.summaries[0], juce::String::fromUTF8 ("Hard tune \xc2\xb7 C major \xc2\xb7 0 ms robot \xc2\xb7 humanize mixed"));
    b.naturalButton.triggerClick();
    // triggerClick only posts a message, so the loop must run before the callback can be seen.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (hardTuneHeard, std::vector<bool> { false });
}

// A summary lists only the rows that are off their default. The Pitch summary is led by the scale,
// so it is never just "as sung".
TEST (EditPanel, SummariesNameTheChangedRows)
{
    EditPanel panel;
    auto& b = panel.body;
    const auto sep = juce::String::fromUTF8 (" \xc2\xb7 ");
    EditMap edits;
    panel.showSelection ({ 0, 1 }, edits, false, true, "A minor");
    EXPECT_EQ (b.scaleButton.getButtonText(), "A minor" + arrow);
    EXPECT_EQ (b.summaries[0], "A minor" + sep + "as sung");
    EXPECT_EQ (b.summaries[1], "as sung");
    EXPECT_EQ (b.summaries[2], "as sung");
    // The tabs use the panel's own copy of the summaries, which must be brought up to date
    // together with the body's.
    EXPECT_EQ (panel.shownSummaries, b.summaries);

    edits[0].vibrato = edits[1].vibrato = 0.0;
    edits[0].addVibrato = edits[1].addVibrato = 12.0;
    // Set on one target only. The other stays at its default, which is enough to make the row
    // mixed.
    edits[0].formant = 1.0;
    edits[0].levelEven = edits[1].levelEven = 0.5;
    edits[0].fadeInMs = edits[1].fadeInMs = 40.0;
    panel.showSelection ({ 0, 1 }, edits, false, true, "A minor");
    EXPECT_EQ (b.summaries[0], "A minor" + sep + "vibrato 0%" + sep + "added " + juce::String::fromUTF8 ("\xc2\xb1") + "12 c");
    EXPECT_EQ (b.summaries[1], "formant mixed");
    EXPECT_EQ (b.summaries[2], "even 50%" + sep + "fade in 40 ms");
    EXPECT_EQ (panel.shownSummaries[1], "formant mixed");
}

// Fixed pixel positions for one window size, step by step. Fields of the body are set directly in
// places, and they reach the layout only through relayout() or openStep().
TEST (EditPanel, TheLayoutOfThePanelAndOfEachStep)
{
    using R = juce::Rectangle<int>;
    EditPanel panel;
    auto& b = panel.body;
    panel.setSize (300, 496); // as in a window of 1100 x 620
    // The panel's width less the one pixel at its left edge. This is why the areas of the panel
    // begin at x = 1.
    const int w = 299;

    EXPECT_EQ (panel.undoButton.getBounds(), R (17, 457, 34, 30));
    EXPECT_EQ (panel.redoButton.getBounds(), R (55, 457, 34, 30));
    // Fills what the two round trip buttons leave: 299 - 32 - 80 = 187 px, from x = 97 to 284, 16
    // px short of the panel's right edge.
    EXPECT_EQ (b.resetButton.getBounds(), R (97, 457, w - 32 - 80, 30));
    EXPECT_EQ (panel.headerArea, R (1, 0, w, 34));
    EXPECT_EQ (panel.helpArea, R (w - 27, 11, 12, 12));
    // Whole-number division: 279 / 4 gives 69 px and 279 / 5 gives 55 px. All tabs keep the same
    // width, and the pixels left over stay empty at the right.
    const int tab4 = (w - 20) / 4, tab5 = (w - 20) / 5;
    EXPECT_EQ (panel.tabAreas[0], R (11, 34, tab4, 38));
    EXPECT_EQ (panel.tabAreas[3], R (11 + 3 * tab4, 34, tab4, 38));
    EXPECT_TRUE (panel.tabAreas[4].isEmpty());
    EXPECT_EQ (panel.headerBottom, 72);
    // 375 px high: the panel's 496 less 48 for the buttons at the bottom, 72 for the header and
    // tabs, and one pixel between the tabs and the viewport.
    EXPECT_EQ (panel.viewport.getBounds(), R (1, 73, w, 496 - 48 - 72 - 1));
    EXPECT_EQ (b.getHeight(), 375) << "the viewport's height, the Pitch step being shorter";
    EXPECT_EQ (b.getWidth(), w);

    // Pitch, natural: W' = 267.
    EXPECT_EQ (b.naturalButton.getBounds(), R (16, 10, 133, 30));
    EXPECT_EQ (b.hardTuneButton.getBounds(), R (149, 10, 134, 30));
    EXPECT_EQ (b.scaleLabelArea, R (16, 46, 60, 30));
    EXPECT_EQ (b.scaleButton.getBounds(), R (16 + 267 - 170, 48, 170, 26));
    EXPECT_EQ (b.correctionRow.getBounds(), R (16, 78, 267, 40));
    // Rows are 40 px high and start 42 px apart, so the fifth row starts at 78 + 4 * 42 = 246 and
    // the footer one row step lower, at 288.
    EXPECT_EQ (b.rateRow.getBounds(), R (16, 78 + 4 * 42, 267, 40));
    EXPECT_EQ (b.pitchFooterArea, R (16, 78 + 5 * 42, 267, 24));
    EXPECT_FALSE (b.takeKeyButton.isVisible());
    EXPECT_FALSE (b.speedRow.isVisible());
    EXPECT_FALSE (b.formantRow.isVisible());

    // Hard tune, then with the take's key on offer.
    b.hardTune = true;
    panel.relayout();
    EXPECT_EQ (b.speedRow.getBounds(), R (16, 78, 267, 40));
    EXPECT_EQ (b.humanizeRow.getBounds(), R (16, 120, 267, 40));
    EXPECT_EQ (b.pitchFooterArea, R (16, 162, 267, 24));
    EXPECT_FALSE (b.correctionRow.isVisible());
    b.hardTune = false;
    // A key text that is not empty is what puts the button on offer. It moves the rows down by 34
    // px, from 78 to 112.
    b.takeKeyText = "A minor";
    panel.relayout();
    EXPECT_EQ (b.takeKeyButton.getBounds(), R (16, 80, 267, 30));
    EXPECT_EQ (b.correctionRow.getY(), 112);
    EXPECT_EQ (b.getHeight(), 375) << "322 + 34 + 16 still fits the viewport";

    // Tone and Level.
    panel.openStep (1);
    EXPECT_EQ (b.formantRow.getBounds(), R (16, 10, 267, 40));
    // Half-width rows have 12 px between them: 267 - 12 = 255 is split 127 and 128, and the right
    // one starts at 16 + 127 + 12 = 155.
    EXPECT_EQ (b.sibilantsRow.getBounds(), R (16, 52, 127, 40));
    EXPECT_EQ (b.breathsRow.getBounds(), R (155, 52, 128, 40));
    EXPECT_EQ (b.toneFooterArea, R (16, 94, 267, 24));
    EXPECT_FALSE (b.naturalButton.isVisible());
    panel.openStep (2);
    EXPECT_EQ (b.levelEvenRow.getBounds(), R (16, 52, 267, 40));
    EXPECT_EQ (b.fadeOutRow.getBounds(), R (155, 94, 128, 40));

    // Harmony with two voices, taller than the viewport: the scroll bar takes 6 px, W' = 261.
    b.harmonyCount = 2;
    panel.openStep (3);
    EXPECT_EQ (b.getWidth(), w - 6);
    EXPECT_EQ (b.harmonyHeaderArea, R (16, 10, 261, 22));
    const auto& second = b.harmonyRows[1];
    // Each voice takes a block of 168 px, the first starting at y = 32, so the second starts at
    // 200.
    EXPECT_EQ (second.swatch, R (16, 32 + 168, 14, 30));
    EXPECT_EQ (second.mute.getBounds(), R (277 - 54, 200, 54, 30));
    EXPECT_EQ (second.solo.getBounds(), R (277 - 112, 200, 54, 30));
    // The interval takes the room between the swatch and the two buttons: 277 - 120 - 30 = 127 px,
    // which leaves 8 px before Solo.
    EXPECT_EQ (second.interval.getBounds(), R (30, 200, 277 - 120 - 30, 30));
    EXPECT_EQ (second.formant.getBounds(), R (16, 200 + 34 + 84, 261, 40));
    EXPECT_EQ (b.characterRow.getY(), 32 + 2 * 168);
    EXPECT_EQ (b.addHarmonyButton.getBounds(), R (16, 32 + 2 * 168 + 46, 261, 30));
    EXPECT_EQ (b.harmonyFooterArea, R (16, 32 + 2 * 168 + 46 + 54, 261, 72));
    EXPECT_FALSE (b.harmonyRows[2].interval.isVisible());
    // The body is 16 px taller than the step itself, which keeps some room below the last line
    // when it is scrolled to the end.
    EXPECT_EQ (b.getHeight(), 96 + 2 * 168 + 48 + 72 + 16);

    // The offer brings a fifth tab, so the other tabs become narrower too, and the footer at the
    // end of Harmony disappears.
    b.matchOffered = true;
    panel.relayout();
    EXPECT_EQ (panel.tabAreas[4], R (11 + 4 * tab5, 34, tab5, 38));
    EXPECT_TRUE (b.harmonyFooterArea.isEmpty());
    panel.openStep (4);
    // This step fits without a scroll bar, so the width is back to 267 px. A width kept from
    // Harmony would show up here.
    EXPECT_EQ (b.matchTitleArea, R (16, 10, 267, 22));
    EXPECT_EQ (b.matchExplanationArea, R (16, 32, 267, 48));
    EXPECT_EQ (b.leadLabelArea, R (16, 84, 70, 30));
    EXPECT_EQ (b.leadButton.getBounds(), R (283 - 170, 86, 170, 26));
    EXPECT_EQ (b.tightenRow.getBounds(), R (16, 118, 267, 40));
    EXPECT_EQ (b.softenButton.getBounds(), R (16, 212, 267, 30));
    EXPECT_EQ (b.matchFooterArea, R (16, 242, 267, 24));
}

// Heights are asked for without laying anything out, so stepHeight must follow the same rules as
// the layout.
TEST (EditPanel, StepHeights)
{
    EditPanel::Body b;
    struct Case
    {
        int step;
        bool hardTune;
        const char* key;
        int voices;
        bool match;
        int height;
    };
    // A key on offer adds 34 (322 to 356, 196 to 230). The match offer takes away the 72 of the
    // Harmony footer (168 to 96). Each voice adds 168, and having any voice adds 48 once. With
    // four voices the 30 of the add button goes, so 96 becomes 66.
    const Case cases[] = {
        { 0, false, "", 0, false, 322 },  { 0, true, "", 0, false, 196 },   { 0, true, "A minor", 0, false, 230 },
        { 0, false, "A minor", 0, true, 356 }, { 1, false, "", 0, false, 128 }, { 2, true, "", 0, false, 146 },
        { 3, false, "", 0, false, 168 },  { 3, false, "", 0, true, 96 },    { 3, false, "", 2, true, 96 + 336 + 48 },
        { 3, false, "", 4, false, 66 + 4 * 168 + 48 + 72 }, { 3, false, "", 4, true, 66 + 4 * 168 + 48 },
        { 4, false, "", 0, true, 276 },
    };
    for (const auto& c : cases)
    {
        b.hardTune = c.hardTune;
        b.takeKeyText = c.key;
        b.harmonyCount = c.voices;
        b.matchOffered = c.match;
        EXPECT_EQ (b.stepHeight (c.step), c.height) << c.step << " " << c.voices;
    }

    // With four voices there is no "Add a harmony".
    b.setSize (299, 2000);
    b.openStep = 3;
    b.harmonyCount = 4;
    // The size was set before the step and the number of voices, so the layout has to be run again
    // to take them in.
    b.resized();
    EXPECT_FALSE (b.addHarmonyButton.isVisible());
    EXPECT_TRUE (b.harmonyRows[3].level.isVisible());
}

TEST (EditPanel, PaintsTheOpenTabTheClayDotAndTheRenderingDotOnlyWhileRendering)
{
    EditPanel panel;
    // A fixed clock makes the painted pulse the same in every run. With the real one the rendering
    // dot could be too faint at the moment of the snapshot.
    panel.millisecondClock = [] { return (juce::uint32) 1250; }; // the pulse at its brightest, 0.8
    panel.setSize (300, 496);
    panel.showSelection ({ 0, 1, 2 }, {}, false, false, "C major");

    const auto pitch = panel.tabAreas[0];
    const auto tone = panel.tabAreas[1];
    auto shot = snapshotOf (panel);
    // The underline of the open tab, 3 px above the tab's bottom edge, 2 px high.
    EXPECT_TRUE (areaHolds (shot, { pitch.getCentreX() - 4, pitch.getBottom() - 3, 8, 2 }, palette::bright));
    EXPECT_FALSE (areaHoldsNear (shot, { tone.getCentreX() - 4, tone.getBottom() - 3, 8, 2 }, palette::bright, 30));
    // The Pitch summary begins with the scale, so its tab has the clay dot; Tone has none.
    const auto clayIn = [&] (juce::Rectangle<int> tab) {
        return areaHoldsNear (shot, { tab.getCentreX(), tab.getCentreY() - 7, tab.getWidth() / 2, 8 }, palette::accent, 6);
    };
    EXPECT_TRUE (clayIn (pitch));
    EXPECT_FALSE (clayIn (tone));
    // The rendering dot at the right end of the header line.
    const juce::Rectangle<int> dotArea (300 - 1 - 16 - 20 - 8, 12, 8, 10);
    EXPECT_FALSE (areaHoldsNear (shot, dotArea, palette::bright, 60));

    EditMap edits;
    // One of three targets is enough: the row is then mixed, the Tone summary is no longer "as
    // sung", and its tab gets the dot.
    edits[0].sibilantsDb = -6.0;
    panel.showSelection ({ 0, 1, 2 }, edits, true, false, "C major");
    shot = snapshotOf (panel);
    EXPECT_TRUE (clayIn (tone));
    EXPECT_TRUE (areaHoldsNear (shot, dotArea, palette::bright, 60));
    panel.showSelection ({ 0, 1, 2 }, edits, false, false, "C major");
    shot = snapshotOf (panel);
    EXPECT_FALSE (areaHoldsNear (shot, dotArea, palette::bright, 60)) << "gone once the render stops";
}

// showSelection may be called over and over with the same arguments, so it has to compare before
// it repaints. Rendering is the exception, as the dot must keep moving.
TEST (EditPanel, AnUnchangedSelectionRepaintsNothingButTheRenderingDotPulses)
{
    EditPanel panel;
    int paints = 0;
    OnScreen screen (panel, { 0, 0, 300, 496 }, panel.paintCount);
    // All three counters are added up, so a repaint can't hide in the body or in the card.
    const auto count = [&] { return panel.paintCount + panel.body.paintCount + panel.notesCard.paintCount; };
    EditMap edits;
    edits[0].cents = 50.0;

    const auto select = [&] (bool rendering) { panel.showSelection ({ 0, 1 }, edits, rendering, false, "C major"); };
    select (false);
    screen.settle (count);
    paints = count();
    select (false);
    // The first call really changes the card's status, so it may paint. The count taken after it
    // is the one that the identical call below must not raise.
    panel.setToCheck (2, "words heard", 0);
    screen.settle (count);
    const int afterFirstCard = count();
    panel.setToCheck (2, "words heard", 0);
    panel.setSeparation (0.5, true);
    screen.flush();
    screen.settle (count);
    EXPECT_GE (afterFirstCard, paints);
    EXPECT_EQ (count(), afterFirstCard) << "nothing changed, nothing painted";

    // The second round passes exactly what the first did. It shows that the repaint comes from
    // rendering itself and not from the change to it.
    for (int i = 0; i < 2; ++i)
    {
        const int before = panel.paintCount;
        EXPECT_GT (screen.paintsAfter ([&] { select (true); }), 0) << "the dot pulses on every call";
        EXPECT_GT (panel.paintCount, before);
    }
}

// Events go through the peer and the hit test, so this also shows that nothing lies over the tabs
// or the help mark.
TEST (EditPanel, TheMouseOpensTabsAndTheGuide)
{
    juce::Component window;
    EditPanel panel;
    window.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 300, 496);
    OnScreen screen (window, { 0, 0, 300, 496 });
    Pointer pointer { window };
    std::vector<int> steps, help;
    panel.onStepChanged = [&] (int s) { steps.push_back (s); };
    panel.onHelp = [&] (int s) { help.push_back (s); };
    panel.showSelection ({ 0 }, {}, false, true, "C major");

    pointer.click (panel, panel.tabAreas[2].getCentre());
    EXPECT_EQ (panel.currentStep, 2);
    pointer.click (panel, panel.tabAreas[2].getCentre()); // the open tab: nothing
    // Two pixels beyond the mark's corner: the area that reacts is larger than the 12 px that are
    // drawn. The guide is told the step that is open, here 2.
    pointer.click (panel, panel.helpArea.getBottomRight() + juce::Point<int> (2, 2));
    EXPECT_EQ (steps, std::vector<int> { 2 });
    EXPECT_EQ (help, std::vector<int> { 2 });

    // No button is down, so this is a move and only hovers. The step must stay as it was.
    pointer.send (panel, panel.tabAreas[1].getCentre(), false);
    EXPECT_EQ (panel.hoveredStep, 1);
    EXPECT_EQ (panel.getTooltip(), "Tone: as sung");
    pointer.send (panel, panel.helpArea.getCentre(), false);
    EXPECT_TRUE (panel.helpHovered);
    EXPECT_EQ (panel.getTooltip(), "What this step's controls do");
    // A point away from the tabs and the help mark must clear the hover, or the old tooltip would
    // stay.
    pointer.send (panel, { 150, 300 }, false);
    EXPECT_EQ (panel.hoveredStep, -1);
    EXPECT_EQ (panel.getTooltip(), "");
}

// A control that took the focus on a click would draw keys such as J and Esc, named in the
// tooltips, away from whatever handles them. A new control has to switch off both settings.
TEST (EditPanel, NoControlTakesTheKeyboardFocus)
{
    EditPanel panel;
    std::vector<juce::Component*> all { &panel.undoButton, &panel.redoButton, &panel.body.resetButton };
    for (auto* c : panel.body.getChildren())
        all.push_back (c);
    for (auto* c : panel.notesCard.getChildren())
        all.push_back (c);
    for (auto* c : all)
    {
        EXPECT_FALSE (c->getWantsKeyboardFocus()) << c->getName();
        EXPECT_FALSE (c->getMouseClickGrabsKeyboardFocus()) << c->getName();
    }
    // Keeps the loop from passing with nothing to check, should the children no longer be direct
    // children of the body and the card.
    EXPECT_GT (all.size(), 40u);
}

// The notes card ---------------------------------------------------------------------

TEST (NotesCard, TheStatusLineAndNextNoteToCheck)
{
    // Without notes the status ignores both the words and the count. The button looks only at the
    // count, so it can be enabled while the status still says nothing was heard.
    struct Case
    {
        int notes;
        const char* words;
        int toCheck;
        juce::String status;
        bool next;
    };
    const Case cases[] = {
        { 0, "", 0, "Nothing heard yet", false },
        { 0, "words heard", 3, "Nothing heard yet", true },
        { 7, "no words yet", 0, "No words yet" + dot + "none to check", false },
        { 7, "words heard", 3, "Words heard" + dot + "3 to check", true },
    };
    for (const auto& c : cases)
    {
        EditPanel panel;
        panel.setToCheck (c.notes, c.words, c.toCheck);
        EXPECT_EQ (panel.notesCard.statusText, c.status);
        EXPECT_EQ (panel.notesCard.nextButton.isEnabled(), c.next) << c.status;
        EXPECT_EQ (panel.notesCard.nextButton.getButtonText(), c.next ? "Next note to check" : "No note to check");
    }
    EditPanel fresh;
    EXPECT_EQ (fresh.notesCard.statusText, "Nothing heard yet") << "as constructed";
}

TEST (NotesCard, LayoutPaintingAndButtons)
{
    using R = juce::Rectangle<int>;
    EditPanel panel;
    auto& card = panel.notesCard;
    // The card gives itself this size when it is built, so whoever shows it only has to place it.
    EXPECT_EQ (card.getBounds(), R (0, 0, 300, 170));
    card.resized();
    EXPECT_EQ (card.statusArea, R (14, 14, 272, 18));
    EXPECT_EQ (card.splitButton.getBounds(), R (14, 40, 125, 30));
    // The three buttons share 272 px with gaps of 6: 125 + 6 + 59 + 6 + 76.
    EXPECT_EQ (card.joinButton.getBounds(), R (145, 40, 59, 30));
    EXPECT_EQ (card.wordsButton.getBounds(), R (210, 40, 76, 30));
    EXPECT_EQ (card.nextButton.getBounds(), R (14, 76, 272, 30));
    EXPECT_EQ (card.separationRow.getBounds(), R (14, 116, 272, 40));
    for (auto* b : { &card.splitButton, &card.joinButton, &card.wordsButton, &card.nextButton })
        EXPECT_TRUE ((bool) b->getProperties()["outlined"]);

    const auto shot = snapshotOf (card);
    // This point lies between the next button, which ends at y = 106, and the separation row,
    // which starts at 116, so nothing but the card's own background is there.
    EXPECT_EQ (shot.getPixelAt (150, 110), palette::card);
    EXPECT_TRUE (areaHoldsNear (shot, { 100, 0, 20, 1 }, palette::outline, 40)) << "the outline";
    EXPECT_EQ (shot.getPixelAt (0, 0), juce::Colour (0xff111111)) << "rounded corners";

    int split = 0, words = 0;
    std::vector<std::pair<double, bool>> separation;
    panel.onSplitAtPlayhead = [&] { ++split; };
    panel.onWords = [&] { ++words; };
    panel.onSeparation = [&] (double v, bool f) { separation.emplace_back (v, f); };
    card.splitButton.triggerClick();
    card.wordsButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (split, 1);
    EXPECT_EQ (words, 1);
    // A double click puts the row back to 0.5 and reports it once, already marked as final, since
    // no release of a drag will follow to commit it.
    card.separationRow.mouseDoubleClick (mouseAt (card.separationRow, { 30.0f, 10.0f }));
    EXPECT_EQ (separation, (std::vector<std::pair<double, bool>> { { 0.5, true } }));
    EXPECT_EQ (card.separationRow.valueText(), "50%");
}

TEST (NotesCard, ClosesOnAPressOutsideItAndOutsideItsAnchor)
{
    juce::Component window;
    juce::TextButton anchor ("Notes");
    juce::Component elsewhere;
    // Held by pointer so that the panel, and the card within it, can be destroyed while the window
    // and the anchor live on.
    auto panel = std::make_unique<EditPanel>();
    auto& card = panel->notesCard;
    for (auto* c : std::initializer_list<juce::Component*> { &anchor, &elsewhere })
        window.addAndMakeVisible (c);
    // Added hidden, so that the first setVisible (true) is a real change and is heard by
    // onShownChanged.
    window.addChildComponent (card);
    anchor.setBounds (10, 10, 76, 26);
    elsewhere.setBounds (400, 300, 100, 100);
    card.setTopLeftPosition (10, 42);
    card.anchor = &anchor;
    std::vector<bool> shown;
    card.onShownChanged = [&] (bool s) { shown.push_back (s); };
    OnScreen screen (window, { 0, 0, 600, 500 });
    Pointer pointer { window };

    card.setVisible (true);
    pointer.click (card, { 150, 10 });
    pointer.click (card.joinButton, { 5, 5 });
    // The anchor lies outside the card, above it, and only the anchor pointer set earlier keeps
    // this press from closing the card.
    pointer.click (anchor, { 5, 5 });
    EXPECT_TRUE (card.isVisible()) << "the card, its buttons and its anchor leave it open";
    pointer.click (elsewhere, { 50, 50 });
    EXPECT_FALSE (card.isVisible());
    // One call for each change: the three presses that left the card open reported nothing.
    EXPECT_EQ (shown, (std::vector<bool> { true, false }));

    // Gone with its listener: a later press reaches nothing of it.
    card.setVisible (true);
    // The card is taken out while still shown, so its listener for presses is active when the
    // panel is destroyed. The press afterwards has no expectation: it is enough that it touches
    // nothing of the destroyed card.
    window.removeChildComponent (&card);
    panel.reset();
    pointer.click (elsewhere, { 50, 50 });
}

// The row is refreshed from outside at every tick. During a drag that value is older than the
// pointer's, and taking it would make the row jump back under the mouse.
TEST (NotesCard, TheSeparationRowIsLeftAloneWhileItIsDragged)
{
    juce::Component window;
    EditPanel panel;
    auto& card = panel.notesCard;
    window.addAndMakeVisible (card);
    OnScreen screen (window, { 0, 0, 300, 170 });
    Pointer pointer { window };
    std::vector<std::pair<double, bool>> heard;
    panel.onSeparation = [&] (double v, bool f) { heard.emplace_back (v, f); };
    auto& row = card.separationRow;

    panel.setSeparation (0.3, false);
    EXPECT_DOUBLE_EQ (row.value, 0.3);
    EXPECT_TRUE (row.dimmed);
    const int y = row.getHeight() - 8;
    // The reverse of the row's own mapping, with 6 px at each end. The row is 272 px wide, so 0.8
    // is at 6 + 208 = 214 and 0.9 at 240. Rounding to a pixel is why the results are compared with
    // a tolerance.
    const auto x = [&] (double v) { return 6 + juce::roundToInt (v * (row.getWidth() - 12)); };

    pointer.send (row, { x (0.8), y }, true);
    // The button is still down, so this is a drag and not a second press.
    pointer.send (row, { x (0.9), y }, true);
    // Only the value is held back. The second argument still takes effect during the drag, so the
    // row stops being dimmed.
    panel.setSeparation (0.3, true); // the tick, mid-drag
    EXPECT_NEAR (row.value, 0.9, 0.011);
    EXPECT_FALSE (row.dimmed);
    pointer.send (row, { x (0.9), y }, false);
    ASSERT_FALSE (heard.empty());
    EXPECT_TRUE (heard.back().second) << "the release commits";
    EXPECT_NEAR (heard.back().first, 0.9, 0.011);
    // Every report before the last is marked as not final, so a listener can tell a passing value
    // from the one to keep. Writing i + 1 < size also avoids an unsigned wrap on an empty list.
    for (size_t i = 0; i + 1 < heard.size(); ++i)
        EXPECT_FALSE (heard[i].second);

    // The callback here stores nothing, so the next tick brings back 0.3. A real owner has to take
    // over the committed value before then, or the row returns to the old one.
    panel.setSeparation (0.3, true); // the next tick, released
    EXPECT_DOUBLE_EQ (row.value, 0.3);
}
