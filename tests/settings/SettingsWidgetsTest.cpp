/*
 * Drives the small controls of the settings sheet by calling their mouse handlers with made-up
 * events, then checks their values, the calls they make and the pixels they draw. Switch, Choice,
 * Chip and Gear decide on the release alone, so most tests send just that. Number keeps state
 * between events and needs press, drag and release in this order. Values written by the owner call
 * nothing; those changed by the user call onChange once per change.
 */
#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "settings/Gear.h"
#include "settings/SettingsWidgets.h"
#include "ui/Palette.h"

namespace
{
using settingsui::Chip;
using settingsui::Choice;
using settingsui::Number;
using settingsui::Switch;

/** A press at `from`, a drag to `to` and the release there. */
void drag (Number& n, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = {})
{
    // The press stores where the drag starts from. The two later events also carry `from` as their
    // press position, because the distance is measured from there and not from the previous event.
    n.mouseDown (mouseAt (n, from, mods));
    n.mouseDrag (mouseAt (n, to, mods, from));
    n.mouseUp (mouseAt (n, to, mods, from));
}

/** The level number of the settings sheet: -24 ... 6 dB in steps of 1. */
struct Level
{
    // The size puts the arrows at x = 95 to 110 and splits them at y = 11, which the positions in
    // the tests below assume. onChange holds this object's address, so a Level has to stay where
    // it was made.
    Level() : n (-24.0, 6.0, 1.0)
    {
        n.setSize (110, 22);
        n.onChange = [this] (double v) { changes.push_back (v); };
    }
    Number n;
    std::vector<double> changes;
};

const juce::Colour boxFill { 0xff0d0d0d };
} // namespace

TEST (SettingsSwitch, FlipsOnAReleaseInsideOnly)
{
    Switch s;
    s.setSize (54, 22);
    std::vector<bool> changes;
    s.onChange = [&] (bool on) { changes.push_back (on); };

    s.mouseUp (mouseAt (s, { 60.0f, 10.0f }, {}, juce::Point<float> (10.0f, 10.0f))); // pressed inside, released outside
    s.mouseUp (mouseAt (s, { 10.0f, -1.0f }));
    EXPECT_FALSE (s.on);
    EXPECT_TRUE (changes.empty());

    // (53, 21) is the last pixel inside 54 x 22.
    s.mouseUp (mouseAt (s, { 53.0f, 21.0f }, {}, juce::Point<float> (-30.0f, 0.0f))); // the press plays no part
    EXPECT_TRUE (s.on);
    EXPECT_EQ (changes, std::vector<bool> { true });

    const auto image = snapshotOf (s);
    EXPECT_EQ (image.getPixelAt (10, 11), palette::accent); // the lit dot
    s.on = false; // written by the owner: nothing called
    EXPECT_EQ (snapshotOf (s).getPixelAt (10, 11), juce::Colour (0xff3a3a3a));
    EXPECT_EQ (changes.size(), 1u);
}

TEST (SettingsChoice, CallsOnceForAnotherSegmentAndNeverForTheSelectedOne)
{
    // Three segments share 230 px, about 76.7 each: x = 20 is in the first and x = 200 in the
    // third.
    Choice c ({ "DAW", "Singing", "Fixed" });
    c.setSize (230, 22);
    std::vector<int> changes;
    c.onChange = [&] (int i) { changes.push_back (i); };

    c.mouseUp (mouseAt (c, { 20.0f, 11.0f })); // the selected one
    c.mouseUp (mouseAt (c, { 200.0f, 0.5f })); // above the box (y0 = 1)
    c.mouseUp (mouseAt (c, { 240.0f, 11.0f })); // right of every segment
    EXPECT_TRUE (changes.empty());

    c.mouseUp (mouseAt (c, { 200.0f, 11.0f }));
    EXPECT_EQ (c.selected, 2);
    c.mouseUp (mouseAt (c, { 200.0f, 11.0f }));
    EXPECT_EQ (changes, std::vector<int> { 2 });

    // The selected segment is lit; the first keeps its divider away.
    const auto image = snapshotOf (c);
    // y = 6 lies above the text, and x = 160 just inside the third segment, which begins near 153.
    // The first one has lost its fill and shows the box again.
    EXPECT_TRUE (near (image.getPixelAt (160, 6), juce::Colour (0xff3a3a3a), 8));
    EXPECT_EQ (image.getPixelAt (5, 11), boxFill);
}

TEST (SettingsChoice, OneOptionCoversTheBoxAndNeverCalls)
{
    Choice c ({ "Only" });
    c.setSize (120, 22);
    int changes = 0;
    c.onChange = [&] (int) { ++changes; };
    for (const float x : { 2.0f, 60.0f, 118.0f })
        c.mouseUp (mouseAt (c, { x, 11.0f }));
    EXPECT_EQ (changes, 0);
    // The last pixel column still belongs to the segment, so rounding leaves no dead strip at the
    // right edge.
    EXPECT_EQ (c.segmentAt (119.0f), 0);

    const auto image = snapshotOf (c);
    for (const int x : { 4, 30, 115 })
        EXPECT_TRUE (near (image.getPixelAt (x, 6), juce::Colour (0xff3b3b3b), 8)) << x;
}

TEST (SettingsNumber, TheStepAreaStepsAndShiftStepsATenth)
{
    // `called` is separate from `to`, because a step at a limit changes nothing and must stay
    // silent. From 5.95 a tenth up gives 6.05, which is clamped to 6.0; that is still a change and
    // calls once.
    struct Case
    {
        double from;
        float y;
        bool shift;
        double to;
        bool called;
    };
    const Case cases[] = {
        { 0.0, 5.0f, false, 1.0, true },    { 0.0, 5.0f, true, 0.1, true },    { 0.0, 15.0f, false, -1.0, true },
        { 6.0, 5.0f, false, 6.0, false },   { 6.0, 5.0f, true, 6.0, false },   { 5.95, 5.0f, true, 6.0, true },
        { -24.0, 15.0f, false, -24.0, false }, { 0.0, 11.0f, false, -1.0, true }, // 11 is the lower half of 22
    };
    for (const auto& c : cases)
    {
        // A new Level for each case, so the count of changes starts at zero; setValue() adds none.
        Level l;
        l.n.setValue (c.from);
        const auto mods = c.shift ? shiftHeld() : juce::ModifierKeys();
        l.n.mouseDown (mouseAt (l.n, { 100.0f, c.y }, mods));
        l.n.mouseUp (mouseAt (l.n, { 100.0f, c.y }, mods));
        EXPECT_NEAR (l.n.value, c.to, 1e-9) << c.from << " " << c.y << " " << c.shift;
        EXPECT_EQ (l.changes.size(), c.called ? 1u : 0u) << c.from << " " << c.y << " " << c.shift;
    }

    // A click in the field left of the arrows does nothing.
    Level l;
    l.n.mouseDown (mouseAt (l.n, { 94.0f, 5.0f }));
    l.n.mouseUp (mouseAt (l.n, { 94.0f, 5.0f }));
    EXPECT_EQ (l.n.value, 0.0);
    EXPECT_TRUE (l.changes.empty());
}

TEST (SettingsNumber, ADragPassesItsThresholdOnceAndThenEveryMoveApplies)
{
    Level l;
    auto& n = l.n;
    const juce::Point<float> press { 50.0f, 11.0f };

    // Up counts one unit per pixel and right one per two pixels, so 3 px right give 1 unit, under
    // the threshold of 2. A unit is worth half a step.
    drag (n, press, press + juce::Point<float> (3.0f, 0.0f)); // units 1
    EXPECT_EQ (n.value, 0.0);
    EXPECT_FALSE (n.dragging);

    n.mouseDown (mouseAt (n, press));
    n.mouseDrag (mouseAt (n, press + juce::Point<float> (0.0f, -2.0f), {}, press)); // units 2: one step
    EXPECT_TRUE (n.dragging);
    EXPECT_EQ (n.value, 1.0);
    // The value is worked out from the one at the press, not added to the last: 1 unit from 0
    // gives 0.5. Once the drag has begun the threshold no longer holds the value back.
    n.mouseDrag (mouseAt (n, press + juce::Point<float> (0.0f, -1.0f), {}, press)); // back below the threshold
    EXPECT_EQ (n.value, 0.5);
    // 5 units for the 10 px right less 40 for the way down make -35, and half a step each gives
    // -17.5.
    n.mouseDrag (mouseAt (n, press + juce::Point<float> (9.6f, 40.0f), {}, press)); // dx rounds to 10: 5 - 40 units
    EXPECT_DOUBLE_EQ (n.value, -17.5);
    n.mouseDrag (mouseAt (n, press + juce::Point<float> (0.0f, 200.0f), {}, press));
    EXPECT_EQ (n.value, -24.0);
    n.mouseUp (mouseAt (n, { 100.0f, 5.0f }, {}, press)); // over the arrows, but a drag ended: no step
    EXPECT_EQ (n.value, -24.0);
    EXPECT_EQ (l.changes, (std::vector<double> { 1.0, 0.5, -17.5, -24.0 }));

    // With Shift a unit weighs a tenth of the step.
    Level fine;
    drag (fine.n, press, press + juce::Point<float> (0.0f, -3.0f), shiftHeld());
    EXPECT_NEAR (fine.n.value, 0.3, 1e-9);
}

TEST (SettingsNumber, ShownValuesAreClampedAndCallNothing)
{
    Level l;
    l.n.format = [] (double v) { return juce::String (v, 1) + " dB"; };
    // The order of the rows matters: NaN and infinity are ignored, so they must leave the 3.5 of
    // the row before them.
    for (const auto& [shown, kept] : { std::pair { 12.0, 6.0 }, { -40.0, -24.0 }, { 3.5, 3.5 },
                                       { std::numeric_limits<double>::quiet_NaN(), 3.5 },
                                       { std::numeric_limits<double>::infinity(), 3.5 } })
    {
        l.n.setValue (shown);
        EXPECT_EQ (l.n.value, kept) << shown;
    }
    EXPECT_TRUE (l.changes.empty());
    EXPECT_EQ (l.n.text(), "3.5 dB");

    // A user's value is rounded to a tenth of the step.
    l.n.setValueFromUser (1.26);
    EXPECT_NEAR (l.n.value, 1.3, 1e-9);
    l.n.setValueFromUser (1.3);
    EXPECT_EQ (l.changes.size(), 1u);
}

TEST (SettingsNumber, ADisabledNumberIsGreyIgnoresTheMouseAndShowsItsValue)
{
    Level l;
    auto& n = l.n;
    n.setValue (-3.0);
    // Taken before the number is disabled, to show that the areas searched below do hold the
    // bright colours when it is enabled.
    const auto lit = snapshotOf (n);
    n.disabled = true;
    // 41 px up would be worth 20.5 dB and reach the upper limit if the drag counted.
    drag (n, { 50.0f, 11.0f }, { 50.0f, -30.0f });
    n.mouseDown (mouseAt (n, { 100.0f, 5.0f }));
    n.mouseUp (mouseAt (n, { 100.0f, 5.0f }));
    EXPECT_EQ (n.value, -3.0);
    EXPECT_TRUE (l.changes.empty());

    const auto grey = snapshotOf (n);
    const juce::Rectangle<int> text (8, 1, 78, 20), arrows (95, 1, 15, 20);
    // Close tolerances where a colour must be found and wider ones where it must be absent make
    // both kinds of check stricter, in spite of smoothed text edges.
    EXPECT_TRUE (areaHoldsNear (lit, text, palette::bright, 24));
    EXPECT_FALSE (areaHoldsNear (grey, text, palette::bright, 60));
    EXPECT_TRUE (areaHoldsNear (grey, text, palette::disabledText, 12)) << "the value still shows";
    EXPECT_TRUE (areaHoldsNear (lit, arrows, palette::secondaryText, 8));
    EXPECT_FALSE (areaHoldsNear (grey, arrows, palette::secondaryText, 20));
}

TEST (SettingsChip, OnlyAHoveredDangerButtonDrawsRed)
{
    // The second argument makes the chip a field with an arrow instead of a button. Both are
    // marked as danger, so the difference in colour comes from that argument.
    Chip button ("Forget", false), field ("Forget", true);
    button.danger = field.danger = true;
    int clicks = 0;
    for (auto* chip : { &button, &field })
    {
        chip->setSize (110, 22);
        chip->onClick = [&] { ++clicks; };
    }
    const juce::Rectangle<int> textArea (20, 4, 70, 14);
    EXPECT_FALSE (areaHoldsNear (snapshotOf (button), textArea, palette::captureRed, 40));

    // Hovering is state set by mouseEnter, so it has to be sent before the snapshot.
    button.mouseEnter (mouseAt (button, { 5.0f, 5.0f }));
    field.mouseEnter (mouseAt (field, { 5.0f, 5.0f }));
    EXPECT_TRUE (areaHoldsNear (snapshotOf (button), textArea, palette::captureRed, 40));
    EXPECT_FALSE (areaHoldsNear (snapshotOf (field), { 8, 4, 70, 14 }, palette::captureRed, 60));
    EXPECT_TRUE (areaHoldsNear (snapshotOf (field), { 95, 8, 6, 4 }, palette::secondaryText, 8)) << "the arrow";

    button.mouseUp (mouseAt (button, { 120.0f, 5.0f }));
    EXPECT_EQ (clicks, 0);
    button.mouseUp (mouseAt (button, { 100.0f, 5.0f }));
    // A release near the corner counts, as the whole rectangle is the target.
    field.mouseUp (mouseAt (field, { 1.0f, 1.0f }));
    EXPECT_EQ (clicks, 2);
}

TEST (SettingsGear, EightTeethAroundAHoleBrightWhileActive)
{
    settingsui::Gear gear;
    gear.setSize (28, 28);
    int clicks = 0;
    gear.onClick = [&] { ++clicks; };

    const auto idle = snapshotOf (gear);
    // The centre is at 14, 14. Eight teeth stand 45 degrees apart, beginning straight up, so the
    // pixel at (17, 7), about 28 degrees round, falls between two of them.
    EXPECT_EQ (idle.getPixelAt (14, 14), juce::Colour (0xff111111)) << "the hole";
    EXPECT_EQ (idle.getPixelAt (14, 9), palette::secondaryText) << "the ring";
    EXPECT_EQ (idle.getPixelAt (14, 7), palette::secondaryText) << "a tooth straight up";
    EXPECT_EQ (idle.getPixelAt (17, 7), juce::Colour (0xff111111)) << "a gap";

    gear.active = true;
    EXPECT_EQ (snapshotOf (gear).getPixelAt (14, 9), palette::bright);

    gear.mouseUp (mouseAt (gear, { 30.0f, 5.0f }));
    // The corner is off the drawn wheel but inside the bounds, and it is the bounds that decide.
    gear.mouseUp (mouseAt (gear, { 27.0f, 27.0f }));
    EXPECT_EQ (clicks, 1);
}
