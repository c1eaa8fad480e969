/*
 * Drives a ValueRow the way a user would, with typed text, presses, drags and clicks, and checks
 * the stored value, the reports through onChange and the painted pixels. Most tests share a 0..1
 * row sized so that one pixel of track is one step, which lets the expected values be read off the
 * x positions. Mouse events are passed straight to the handlers; only the delayed opening of the
 * entry box needs the message loop. Pan, zero-step, empty-range and very narrow rows cover the
 * remaining cases.
 */
#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "ui/Palette.h"
#include "ui/Typefaces.h"
#include "ui/ValueRow.h"

#include <cmath>

namespace
{
// One call of onChange. final is false while a drag is still going on and true once a release, a
// double-click or typed text settles the value.
struct Heard
{
    double value;
    bool final;
};

// A percent row 0..1 (default 0, step 0.01), 112 x 30: its track runs 100 px from x = 6.
struct PercentRow : ::testing::Test
{
    // The numbers are minimum, maximum, default and step, in that order.
    ValueRow row { "Retune speed", 0.0, 1.0, 0.0, 0.01 };
    std::vector<Heard> heard;

    PercentRow()
    {
        // The track is 12 px narrower than the row, so x = 6 + 100 x value: 0.5 lies at 56.
        row.setSize (112, 30);
        row.onChange = [this] (double v, bool final) { heard.push_back ({ v, final }); };
    }
};

juce::String panText (double v)
{
    // Rounding comes before the choice of words, so -0.004 reads "centre" and not "left 0".
    const int n = juce::roundToInt (std::abs (v) * 100.0);
    return n == 0 ? juce::String ("centre") : (v < 0.0 ? "left " : "right ") + juce::String (n);
}

// Spelled as UTF-8 bytes, so it does not depend on how the compiler reads the source file's
// encoding.
const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");

// A failed ASSERT_TRUE leaves only this helper, not the calling test, but it does keep a missing
// entry box from being dereferenced. Passing true to endTextEntry commits the text; false cancels
// it.
void type (ValueRow& row, const juce::String& text)
{
    row.beginTyping();
    ASSERT_TRUE (row.isTyping());
    row.entryBox()->setText (text, false);
    row.endTextEntry (true);
}
} // namespace

TEST_F (PercentRow, SetValueRoundsClampsAndSnapsToTheDefault)
{
    // 0.354 is 35.4 steps and goes to 35, while 0.355001 is just over the half step and goes to
    // 36. Values outside the range end on its nearer limit.
    const std::pair<double, double> cases[] = {
        { 0.354, 0.35 }, { 0.355001, 0.36 }, { -3.0, 0.0 }, { 2.0, 1.0 }, { 1e-10, 0.0 },
    };
    for (const auto& [in, stored] : cases)
    {
        row.setValue (in, false);
        EXPECT_NEAR (row.value, stored, 1e-12) << in;
    }
    EXPECT_EQ (row.value, 0.0) << "snapped exactly onto the default";

    heard.clear();
    EXPECT_FALSE (row.setValue (0.001, false)) << "rounds to the value it has";
    EXPECT_TRUE (heard.empty());
    // The return value tells whether something changed, not whether onChange was called.
    EXPECT_FALSE (row.setValue (0.0, true));
    ASSERT_EQ (heard.size(), 1u) << "notify reports even without a change";
    EXPECT_TRUE (heard[0].final);

    row.mixed = true;
    EXPECT_TRUE (row.setValue (0.001, false)) << "clearing mixed is a change";
    EXPECT_FALSE (row.mixed);
    // NaN is refused: it would otherwise pass through rounding and clamping into the stored value.
    EXPECT_FALSE (row.setValue (std::numeric_limits<double>::quiet_NaN(), true));
    EXPECT_EQ (row.value, 0.0);
}

TEST_F (PercentRow, ValueTexts)
{
    row.setValue (0.35, false);
    EXPECT_EQ (row.valueText(), "35%");
    // The default text replaces the number only while the value is at the default, so 35% stays.
    row.defaultText = "off";
    EXPECT_EQ (row.valueText(), "35%");
    row.setValue (1e-10, false);
    EXPECT_EQ (row.valueText(), "off");
    row.formatter = [] (double v) { return juce::String (v * 1000.0, 0) + " ms"; };
    row.setValue (0.2, false);
    EXPECT_EQ (row.valueText(), "200 ms");
    // The mixed state wins over the formatter as well as over the number.
    row.mixed = true;
    EXPECT_EQ (row.valueText(), "mixed");
}

TEST_F (PercentRow, TypedText)
{
    struct Case
    {
        const char* text;
        double after; // from 0.5
        bool reported;
    };
    // Numbers are percents with either decimal sign, so "35,4" is 0.354 and rounds to 0.35. "150"
    // and "-20" are clamped. "50" is reported although it changes nothing, while text with neither
    // a digit nor a known word leaves the value alone and reports nothing.
    const Case cases[] = {
        { "35", 0.35, true },
        { "35,4", 0.35, true },
        { "  42 % ", 0.42, true },
        { "off", 0.0, true },
        { "Instant", 0.0, true },
        { "none at all", 0.0, true },
        { "150", 1.0, true },
        { "-20", 0.0, true },
        { "+7", 0.07, true },
        { "50", 0.5, true },
        { "fast", 0.5, false },
        { "", 0.5, false },
        { "   ", 0.5, false },
        { "-.", 0.5, false },
    };
    for (const auto& c : cases)
    {
        // Sets the start value without a report; heard is then cleared so that it holds only what
        // typing causes.
        row.setValue (0.5, false);
        heard.clear();
        type (row, c.text);
        EXPECT_NEAR (row.value, c.after, 1e-12) << '"' << c.text << '"';
        EXPECT_FALSE (row.isTyping());
        EXPECT_EQ (! heard.empty(), c.reported) << '"' << c.text << '"';
        if (! heard.empty())
        {
            EXPECT_TRUE (heard.back().final);
        }
    }
}

TEST (ValueRow, TypedSignsOnARowWhoseLeftIsNegative)
{
    ValueRow pan ("Pan", -1.0, 1.0, 0.0, 0.01);
    pan.setSize (200, 30);
    pan.formatter = panText;
    // An "l" before or after the number makes it negative, and a minus beside it does not turn it
    // back: "L-10" is -0.1. "1,5" is 0.015, which rounds up to 0.02.
    const std::pair<juce::String, double> cases[] = {
        { "l 20", -0.2 }, { "20", 0.2 }, { "-20", -0.2 }, { "Left 30", -0.3 }, { minus + "40", -0.4 },
        { "L-10", -0.1 }, { "right 15", 0.15 }, { "10 left", -0.1 }, { "1" + juce::String (",") + "5", 0.02 },
    };
    for (const auto& [text, after] : cases)
    {
        pan.setValue (0.5, false);
        type (pan, text);
        EXPECT_NEAR (pan.value, after, 1e-12) << text;
    }

    // Without a "left" formatter an "l" does not flip the sign.
    ValueRow plain ("Level", -1.0, 1.0, 0.0, 0.01);
    plain.setSize (200, 30);
    // The letter is skipped and the number taken as it stands.
    type (plain, "l 20");
    EXPECT_NEAR (plain.value, 0.2, 1e-12);
}

TEST_F (PercentRow, TheEntryBoxShowsTheScaledValue)
{
    row.setValue (0.35, false);
    row.beginTyping();
    // The box shows typed units, the value times 100 on this row, without the percent sign.
    EXPECT_EQ (row.entryBox()->getText(), "35");
    row.endTextEntry (false);
    EXPECT_FALSE (row.isTyping());
    EXPECT_DOUBLE_EQ (row.value, 0.35) << "cancelled";

    row.mixed = true;
    row.beginTyping();
    // A mixed row has no single value to offer, so the box opens empty.
    EXPECT_EQ (row.entryBox()->getText(), "");
    row.endTextEntry (false);

    ValueRow fine ("Rate", 0.0, 10.0, 5.0, 0.05);
    fine.setSize (200, 30);
    // With a scale of 1 the typed number is the value itself, and the step of 0.05 is less than
    // one typed unit.
    fine.typingScale = 1.0;
    fine.setValue (5.1, false);
    fine.beginTyping();
    EXPECT_EQ (fine.entryBox()->getText(), "5.1") << "one decimal place when a step is below one typed unit";

    // At least 84 px wide, its right edge at the value text's.
    const auto a = row.valueArea();
    row.mixed = false;
    row.beginTyping();
    // Makes sure that the text alone would give a narrower box, so that the 84 px below come from
    // the minimum width.
    EXPECT_LT (a.getWidth() + 16.0f, 84.0f);
    EXPECT_EQ (row.entryBox()->getWidth(), 84);
    EXPECT_EQ (row.entryBox()->getRight(), 112);
    EXPECT_EQ (row.entryBox()->getY(), 2);
    EXPECT_EQ (row.entryBox()->getHeight(), 12);
}

TEST_F (PercentRow, ATrackPressSetsTheValueThereAndSnapsToTheDefault)
{
    // Moves the default into the middle of the track, where the snap can be told apart from
    // clamping at an end.
    row.defaultValue = 0.5;
    row.mouseDown (mouseAt (row, { 57.0f, 20.0f })); // 0.51: within 3 % of the default
    EXPECT_EQ (row.value, 0.5);
    // x = 66 is 0.6, far enough from the default to escape the snap. The last argument of mouseAt
    // is where the press began.
    row.mouseDrag (mouseAt (row, { 66.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (57.0f, 20.0f)));
    EXPECT_NEAR (row.value, 0.6, 1e-12);
    // Far beyond the track's end the value stays at the maximum.
    row.mouseDrag (mouseAt (row, { 500.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (57.0f, 20.0f)));
    EXPECT_EQ (row.value, 1.0);
    ASSERT_FALSE (heard.empty());
    EXPECT_FALSE (heard.back().final);

    row.mouseUp (mouseAt (row, { 500.0f, 20.0f }));
    ASSERT_FALSE (heard.empty());
    EXPECT_TRUE (heard.back().final) << "the release reports the final value";
    EXPECT_EQ (heard.back().value, 1.0);
}

TEST_F (PercentRow, RelativeDragsAreFiveTimesFinerWithShift)
{
    // Pressed on the label (not the track, not the value): a relative drag.
    row.setValue (0.2, false);
    // y = 5 lies above the track, so the press itself does not move the value.
    row.mouseDown (mouseAt (row, { 20.0f, 5.0f }));
    row.mouseDrag (mouseAt (row, { 22.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (20.0f, 5.0f)));
    EXPECT_NEAR (row.value, 0.2, 1e-12) << "2 px is not a move";
    heard.clear();
    row.mouseUp (mouseAt (row, { 22.0f, 5.0f }));
    EXPECT_TRUE (heard.empty()) << "a relative press that did not move reports nothing";

    row.mouseDown (mouseAt (row, { 20.0f, 5.0f }));
    row.mouseDrag (mouseAt (row, { 50.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (20.0f, 5.0f)));
    // A relative drag uses the track's scale: 30 px add 0.30 to 0.2.
    EXPECT_NEAR (row.value, 0.5, 1e-12);
    row.mouseDown (mouseAt (row, { 20.0f, 5.0f }, shiftHeld()));
    row.mouseDrag (mouseAt (row, { 50.0f, 5.0f }, shiftHeld(), juce::Point<float> (20.0f, 5.0f)));
    // With Shift, 30 px count as 6, so 0.5 becomes 0.56.
    EXPECT_NEAR (row.value, 0.56, 1e-12);

    // Shift on the track drags relatively too.
    row.setValue (0.2, false);
    row.mouseDown (mouseAt (row, { 90.0f, 20.0f }, shiftHeld()));
    EXPECT_NEAR (row.value, 0.2, 1e-12) << "no jump to the pointer";
    row.mouseDrag (mouseAt (row, { 40.0f, 20.0f }, shiftHeld(), juce::Point<float> (90.0f, 20.0f)));
    // 50 px to the left count as 10, which takes 0.2 down to 0.1.
    EXPECT_NEAR (row.value, 0.1, 1e-12);

    // An absolute drag that takes Shift on the way goes on finely from the press.
    row.mouseDown (mouseAt (row, { 56.0f, 20.0f }));
    EXPECT_NEAR (row.value, 0.5, 1e-12);
    row.mouseDrag (mouseAt (row, { 106.0f, 20.0f }, shiftHeld(), juce::Point<float> (56.0f, 20.0f)));
    // The fine drag counts from 0.1, the value before the press, and not from the 0.5 the press
    // jumped to: 50 px / 5 adds another 0.1.
    EXPECT_NEAR (row.value, 0.1 + 0.1, 1e-12);
}

TEST_F (PercentRow, DoubleClickResetsAndReportsFinal)
{
    row.setValue (0.7, false);
    heard.clear();
    row.mouseDoubleClick (mouseAt (row, { 20.0f, 5.0f }));
    EXPECT_EQ (row.value, 0.0);
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_TRUE (heard[0].final);

    row.mouseDoubleClick (mouseAt (row, { 20.0f, 5.0f }));
    EXPECT_EQ (heard.size(), 2u) << "final even when nothing changed";
}

TEST_F (PercentRow, AClickOnTheValueOpensTypingAfterTheDelayUnlessAnotherClickCame)
{
    const auto onValue = row.valueArea().getCentre();
    row.setValue (0.4, false);

    // A click, then a double-click within the delay: reset, no entry box.
    row.mouseDown (mouseAt (row, onValue));
    row.mouseUp (mouseAt (row, onValue));
    // Has to call off the entry that the first click left pending, besides resetting the value.
    row.mouseDoubleClick (mouseAt (row, onValue));
    // A lone click on a second row, at the same time.
    ValueRow other ("Other", 0.0, 1.0, 0.0, 0.01);
    other.setSize (112, 30);
    other.mouseDown (mouseAt (other, onValue));
    other.mouseUp (mouseAt (other, onValue));
    // And a pending entry whose row goes away.
    auto doomed = std::make_unique<ValueRow> ("Doomed", 0.0, 1.0, 0.0, 0.01);
    doomed->setSize (112, 30);
    doomed->mouseDown (mouseAt (*doomed, onValue));
    doomed->mouseUp (mouseAt (*doomed, onValue));
    // The pending entry outlives its row, so when the delay ends it must notice that the row is
    // gone. The dispatch loops below run past that moment.
    doomed.reset();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (ValueRow::typingDelayMs - 150);
    EXPECT_FALSE (other.isTyping()) << "not before the delay";
    // The first loop stopped 150 ms before the delay's end; this one goes about 150 ms past it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    EXPECT_EQ (row.value, 0.0);
    EXPECT_FALSE (row.isTyping());
    EXPECT_TRUE (other.isTyping());
}

TEST (ValueRow, AZeroStepAndAnEmptyRangeNeverDivideByZero)
{
    ValueRow free ("Free", 0.0, 1.0, 0.0, 0.0);
    free.setSize (112, 30);
    free.setValue (0.123456, false);
    EXPECT_EQ (free.value, 0.123456) << "no rounding";
    free.mouseDown (mouseAt (free, { 56.0f, 20.0f }));
    EXPECT_NEAR (free.value, 0.5, 1e-12);

    // A maximum equal to the minimum, then one below it: in both cases 0.5 is the only value the
    // row may take.
    for (double maximum : { 0.5, 0.2 })
    {
        ValueRow single ("Single", 0.5, maximum, 0.5, 0.01);
        single.setSize (112, 30);
        single.setValue (0.9, true);
        EXPECT_EQ (single.value, 0.5);
        single.mouseDown (mouseAt (single, { 90.0f, 20.0f }));
        single.mouseDrag (mouseAt (single, { 10.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (90.0f, 20.0f)));
        EXPECT_EQ (single.value, 0.5);
        // The same again from the label, since relative drags work out their value in another way
        // than track presses.
        single.mouseDown (mouseAt (single, { 20.0f, 5.0f }));
        single.mouseDrag (mouseAt (single, { 90.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (20.0f, 5.0f)));
        EXPECT_EQ (single.value, 0.5);
        // Painting also has to place the knob on the empty range; the image is not examined.
        snapshotOf (single);
    }

    // A row too narrow for its track.
    ValueRow narrow ("Narrow", 0.0, 1.0, 0.0, 0.01);
    // Less than the 12 px of margins, so no width is left for the track.
    narrow.setSize (10, 30);
    narrow.mouseDown (mouseAt (narrow, { 5.0f, 20.0f }));
    narrow.mouseDrag (mouseAt (narrow, { 9.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (5.0f, 20.0f)));
    EXPECT_TRUE (std::isfinite (narrow.value));
}

TEST_F (PercentRow, PaintsTheKnobTrackAndMixedState)
{
    row.setValue (0.5, false);
    const auto plain = snapshotOf (row);
    EXPECT_EQ (argbAt (plain, 56, 22), palette::bright.getARGB()) << "the knob at the value";
    // x = 30 lies between the default at 6 and the knob at 56.
    EXPECT_EQ (argbAt (plain, 30, 21), palette::secondaryText.getARGB()) << "the bar from the default";
    EXPECT_EQ (argbAt (plain, 90, 21), palette::outline.getARGB()) << "the track beyond the value";

    row.mixed = true;
    const auto mixed = snapshotOf (row);
    // The knob's middle now shows the band colour in place of the bright fill.
    EXPECT_EQ (argbAt (mixed, 56, 22), palette::band.getARGB()) << "a hollow knob";

    row.mixed = false;
    row.dimmed = true;
    const auto dimmed = snapshotOf (row);
    // Dimming blends the knob at 0.45 alpha into the background; near allows for rounding in that
    // blend.
    EXPECT_TRUE (near (dimmed.getPixelAt (56, 25), palette::windowBackground.overlaidWith (palette::bright.withAlpha (0.45f))));
}
