/*
 * Checks a ChipLook by its fade values, its tooltip and menu geometry, and the pixels it paints.
 * The fade tests share a fixture whose clock moves by hand: asking for a value sets the target,
 * and a later step moves the shown value towards it. One test runs the same fade on the default
 * clock and the real message loop. The drawing tests paint into images and compare single pixels
 * or search small areas, so they depend on exact sizes and palette colours.
 */
#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "ui/ChipLook.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace
{
// A look on a clock the test moves by hand.
struct ChipLookOnClock : ::testing::Test
{
    // Declared before look, whose clock lambda reads it: members are initialised in declaration
    // order, so the clock is valid from the look's construction on.
    double nowMs = 1000.0;
    ChipLook look { [this] { return nowMs; } };

    // Moves the clock first, so that the callback sees the ms as passed. The callback is called
    // directly because a JUCE timer fires only while messages are dispatched, which the tests on
    // this fixture never do.
    void step (double ms)
    {
        nowMs += ms;
        look.timerCallback();
    }
};

// What draw paints over the window background into a w x h image.
template <typename Draw>
juce::Image paintedBy (int w, int h, Draw&& draw)
{
    // The software image type avoids the platform's native renderer, whose edge pixels could
    // differ from the exact colours expected here.
    juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // An opaque base, so that pixels the look leaves alone read as 0xff111111.
    g.fillAll (palette::windowBackground);
    draw (g);
    return image;
}
} // namespace

TEST_F (ChipLookOnClock, AFirstValueShowsAtOnceWithoutTheTimer)
{
    juce::Component c;
    // With no earlier value to fade from, the target itself comes back. The number beside the
    // component is part of the key: 1 and 0 hold separate values for the same component.
    EXPECT_EQ (look.animatedValue (c, 1, 1.0f), 1.0f);
    EXPECT_EQ (look.animatedValue (c, 0, 0.25f), 0.25f);
    EXPECT_FALSE (look.isTimerRunning());
    // The same target again starts nothing either.
    EXPECT_EQ (look.animatedValue (c, 1, 1.0f), 1.0f);
    EXPECT_FALSE (look.isTimerRunning());
}

TEST_F (ChipLookOnClock, AFadeFollowsWallTimeAndSnapsWithinOneHundredth)
{
    juce::Component c;
    // The first call only seeds the value at 1; the fade begins with the different target in the
    // next call.
    look.animatedValue (c, 1, 1.0f);
    EXPECT_EQ (look.animatedValue (c, 1, 0.0f), 1.0f) << "the value before any movement";
    EXPECT_TRUE (look.isTimerRunning());

    // Steps of uneven length: the fade depends on the time passed, not on the number of steps.
    const double steps[] = { 8.0, 8.0, 20.0, 8.0, 3.0, 40.0, 8.0, 8.0, 8.0, 30.0, 8.0, 8.0, 8.0, 8.0, 8.0, 8.0 };
    float expected = 1.0f;
    int snappedAfter = -1;
    for (int i = 0; i < 100 && snappedAfter < 0; ++i)
    {
        const double dt = steps[(size_t) i % std::size (steps)];
        step (dt);
        // Each step closes 1 - exp(-dt / 45) of the remaining distance: 8 ms takes 1.0 to about
        // 0.837. Because the exponentials multiply, two steps of 8 ms land where one of 16 ms
        // does.
        expected += (0.0f - expected) * (float) (1.0 - std::exp (-dt / 45.0));
        // An exponential never reaches its target, so the snap is what ends the fade. After 205 ms
        // about 0.0105 is left, still too much; the next step, i = 18, makes it 225 ms and 0.0067,
        // which becomes 0.
        if (std::abs (expected) < 0.01f)
        {
            expected = 0.0f;
            snappedAfter = i;
        }
        EXPECT_NEAR (look.animatedValue (c, 1, 0.0f), expected, 1e-6f) << "step " << i;
        // The timer has to stop in the very step that snaps, not one callback later.
        EXPECT_EQ (look.isTimerRunning(), expected != 0.0f) << "step " << i;
    }
    // Fails if the loop ran out its 100 steps without a snap.
    EXPECT_GE (snappedAfter, 0);
    EXPECT_EQ (look.animatedValue (c, 1, 0.0f), 0.0f);
}

TEST_F (ChipLookOnClock, ANewTargetMidFadeGoesOnFromTheCurrentValue)
{
    juce::Component c;
    look.animatedValue (c, 0, 0.0f);
    look.animatedValue (c, 0, 1.0f);
    step (45.0);
    // This call reads the value and turns the fade round in one go. After 45 ms, one time
    // constant, it has covered 1 - 1/e of the way, about 0.632.
    const float midway = look.animatedValue (c, 0, 0.0f);
    EXPECT_NEAR (midway, 1.0f - std::exp (-1.0f), 1e-5f);

    step (45.0);
    // The way back starts at 0.632, not at 1, so another 45 ms leaves 0.632 x 0.368, about 0.233.
    EXPECT_NEAR (look.animatedValue (c, 0, 0.0f), midway * std::exp (-1.0f), 1e-5f);
}

TEST_F (ChipLookOnClock, ADeletedComponentsEntryGoesAndTheTimerStops)
{
    auto doomed = std::make_unique<juce::Component>();
    juce::Component stays;
    look.animatedValue (*doomed, 1, 0.0f);
    look.animatedValue (*doomed, 1, 1.0f);
    look.animatedValue (stays, 1, 0.0f);
    look.animatedValue (stays, 1, 1.0f);
    // Leaves both fades under way, so the deletion below hits an entry that is still moving.
    step (8.0);

    doomed.reset();
    // The bound of 100 steps turns a timer that never stops into a failed check instead of a hang.
    for (int i = 0; i < 100 && look.isTimerRunning(); ++i)
        step (8.0);
    EXPECT_FALSE (look.isTimerRunning());
    // Losing the deleted neighbour must not keep the surviving fade from reaching its target.
    EXPECT_EQ (look.animatedValue (stays, 1, 1.0f), 1.0f);

    // With only deleted entries left, one step empties the list and stops the timer.
    auto second = std::make_unique<juce::Component>();
    look.animatedValue (*second, 3, 0.0f);
    look.animatedValue (*second, 3, 1.0f);
    second.reset();
    // 8 ms would bring a live fade only to about 0.163, so a stopped timer here can only come from
    // the entry's removal.
    step (8.0);
    EXPECT_FALSE (look.isTimerRunning());
}

TEST_F (ChipLookOnClock, ANotANumberTargetSettlesInsteadOfRunningForever)
{
    juce::Component c;
    look.animatedValue (c, 1, 0.0f);
    // Comparisons with NaN are false, so a plain "close enough to the target" test would never end
    // this fade.
    look.animatedValue (c, 1, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (look.isTimerRunning());
    step (8.0);
    EXPECT_FALSE (look.isTimerRunning());
}

TEST (ChipLook, TheDefaultClockDrivesTheEightMillisecondTimer)
{
    ChipLook look;
    juce::Component c;
    look.animatedValue (c, 1, 0.0f);
    look.animatedValue (c, 1, 1.0f);
    EXPECT_EQ (look.getTimerInterval(), 8);
    // The fade needs about 207 ms to come within 0.01 of its target; 400 ms leaves room for late
    // timer callbacks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_FALSE (look.isTimerRunning());
    EXPECT_EQ (look.animatedValue (c, 1, 1.0f), 1.0f);
}

TEST (ChipLook, TooltipsStayInsideTheirArea)
{
    ChipLook look;
    const juce::String tip ("Capture: record what the host plays");
    const juce::Rectangle<int> area (100, 50, 600, 400);

    const auto free = look.getTooltipBounds (tip, { 300, 200 }, area);
    // The usual place is 12 px right of the pointer and 20 px below it.
    EXPECT_EQ (free.getPosition(), juce::Point<int> (312, 220));
    // The bounds are 20 px wider and 14 px higher than the text, so these are the text's own
    // measures.
    const int tw = free.getWidth() - 20;
    const int th = free.getHeight() - 14;
    EXPECT_GT (tw, 50);
    EXPECT_GT (th, 5);

    // Near the bottom: above the pointer, its bottom 10 px above it.
    const auto low = look.getTooltipBounds (tip, { 300, 440 }, area);
    // At y = 440 the tip would start at 460, beyond the area's bottom at 450, so it flips to end
    // at 440 - 10.
    EXPECT_EQ (low.getBottom(), 430);
    EXPECT_EQ (low.getX(), 312);

    // Near the right edge: pushed left, its right edge 4 px inside.
    const auto right = look.getTooltipBounds (tip, { 690, 200 }, area);
    EXPECT_EQ (right.getRight(), area.getRight() - 4);
    EXPECT_EQ (right.getY(), 220);

    // Near the top-left corner with the pointer outside: held 4 px inside.
    const auto topLeft = look.getTooltipBounds (tip, { 20, -200 }, area);
    EXPECT_EQ (topLeft.getPosition(), juce::Point<int> (104, 54));

    // An area too small for the tip: at its top-left corner plus 4 px.
    const juce::Rectangle<int> tiny (10, 10, 40, 20);
    EXPECT_EQ (look.getTooltipBounds (tip, { 30, 20 }, tiny).getPosition(), juce::Point<int> (14, 14));

    // A long tip wraps at 300 px.
    const auto wrapped = look.getTooltipBounds (juce::String::repeatedString (tip + " ", 12), { 300, 100 }, area);
    // 300 px of text plus the 20 px around it.
    EXPECT_LE (wrapped.getWidth(), 320);
    EXPECT_GT (wrapped.getHeight(), free.getHeight() * 2);
}

TEST (ChipLook, MenuItemSizesAndFonts)
{
    ChipLook look;
    int w = 0, h = 0;
    look.getIdealPopupMenuItemSize ("Open audio file", false, 17, w, h);
    // The standard height of 17 passed in does not decide the result.
    EXPECT_EQ (h, 28);
    EXPECT_EQ (w, (int) textWidth (regularFont (13.0f), "Open audio file") + 50);
    look.getIdealPopupMenuItemSize ({}, true, 17, w, h);
    EXPECT_EQ (h, 9);
    // A separator has no text, which leaves just the 50 px added around it.
    EXPECT_EQ (w, 50);
    EXPECT_EQ (look.getPopupMenuBorderSize(), 5);
    EXPECT_EQ (look.getPopupMenuFont().getTypefacePtr(), regularFont (13.0f).getTypefacePtr());
    EXPECT_FLOAT_EQ (look.getPopupMenuFont().getHeight(), 13.0f);
}

TEST (ChipLook, AMenuSeparatorIsAOnePixelLineInsetEightPixels)
{
    ChipLook look;
    const auto image = paintedBy (100, 9, [&] (juce::Graphics& g)
    {
        look.drawPopupMenuItem (g, { 0, 0, 100, 9 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    });
    // In a width of 100, an inset of 8 on both sides leaves columns 8 to 91; row 4 is the middle
    // of the 9.
    EXPECT_EQ (argbAt (image, 8, 4), 0xff404040u);
    EXPECT_EQ (argbAt (image, 91, 4), 0xff404040u);
    EXPECT_EQ (argbAt (image, 7, 4), 0xff111111u);
    EXPECT_EQ (argbAt (image, 92, 4), 0xff111111u);
    EXPECT_EQ (argbAt (image, 50, 3), 0xff111111u);
    EXPECT_EQ (argbAt (image, 50, 5), 0xff111111u);
}

TEST (ChipLook, AHighlightedTickedMenuItem)
{
    ChipLook look;
    const auto image = paintedBy (200, 28, [&] (juce::Graphics& g)
    {
        look.drawPopupMenuItem (g, { 0, 0, 200, 28 }, false, true, true, true, false, "Scale", {}, nullptr, nullptr);
    });
    // Taken well to the right of the short text, so the pixel shows the bare fill.
    EXPECT_EQ (argbAt (image, 150, 14), 0xff3a3a3au) << "highlight fill";
    EXPECT_EQ (argbAt (image, 1, 14), 0xff111111u) << "3 px inset";
    EXPECT_TRUE (areaHolds (image, { 3, 6, 26, 16 }, palette::bright)) << "tick";
}

TEST (ChipLook, ConnectedSidesGetSquareCorners)
{
    ChipLook look;
    const auto image = paintedBy (40, 20, [&] (juce::Graphics& g)
    {
        look.drawChip (g, { 0.0f, 0.0f, 40.0f, 20.0f }, juce::Button::ConnectedOnLeft, 1.0f);
    });
    // Left corners square (outline there), right corners rounded (background).
    EXPECT_NE (argbAt (image, 0, 0), 0xff111111u);
    // Only "not background" is asked, since a corner pixel may blend the outline with other
    // colours.
    EXPECT_NE (argbAt (image, 0, 19), 0xff111111u);
    EXPECT_EQ (argbAt (image, 39, 0), 0xff111111u);
    EXPECT_EQ (argbAt (image, 39, 19), 0xff111111u);
    // The outline runs along the top.
    EXPECT_EQ (argbAt (image, 20, 0), 0xff404040u);
}

TEST (ChipLook, AChipConnectedNowhereHasNoOutline)
{
    ChipLook look;
    const auto image = paintedBy (40, 20, [&] (juce::Graphics& g) { look.drawChip (g, { 0.0f, 0.0f, 40.0f, 20.0f }, 0, 0.0f); });
    EXPECT_FALSE (areaHolds (image, image.getBounds(), palette::outline));
    EXPECT_FALSE (areaHolds (image, image.getBounds(), palette::hover));
}

TEST (ChipLook, AToggleButtonShowsTheAccentUnderlineWhenOn)
{
    ChipLook look;
    juce::TextButton toggle ("Edit");
    toggle.setClickingTogglesState (true);
    toggle.setLookAndFeel (&look);
    toggle.setSize (80, 40);

    // The underline starts 10 px below the middle of the 40 px high button.
    const int lineY = 20 + 10;
    // This snapshot also gives the look a first, off value for the button, so turning it on
    // afterwards would start a fade and not show the full accent at once.
    EXPECT_FALSE (areaHolds (snapshotOf (toggle), { 0, lineY, 80, 2 }, palette::accent));

    toggle.setToggleState (true, juce::dontSendNotification);
    juce::TextButton fresh ("Edit"); // a fresh button: its first toggle value shows at once
    fresh.setClickingTogglesState (true);
    fresh.setToggleState (true, juce::dontSendNotification);
    fresh.setLookAndFeel (&look);
    fresh.setSize (80, 40);
    const auto on = snapshotOf (fresh);
    EXPECT_EQ (argbAt (on, 40, lineY), palette::accent.getARGB());
    EXPECT_EQ (argbAt (on, 40, lineY + 1), palette::accent.getARGB());
    EXPECT_EQ (argbAt (on, 40, lineY + 3), 0xff111111u);

    // A plain button draws no underline; its text is bright.
    juce::TextButton plain ("Edit");
    plain.setLookAndFeel (&look);
    plain.setSize (80, 40);
    const auto plainImage = snapshotOf (plain);
    EXPECT_FALSE (areaHolds (plainImage, { 0, lineY, 80, 2 }, palette::accent));
    EXPECT_TRUE (areaHolds (plainImage, { 20, 10, 40, 20 }, palette::bright));

    // Takes the look off the buttons while it still exists.
    for (auto* b : { &toggle, &fresh, &plain })
        b->setLookAndFeel (nullptr);
}

TEST (ChipLook, AnOutlinedDisabledButtonHasAHalfAlphaOutline)
{
    ChipLook look;
    juce::TextButton button ("Open");
    button.getProperties().set ("outlined", true);
    button.setEnabled (false);
    button.setLookAndFeel (&look);
    button.setSize (60, 24);
    // Left transparent on purpose: over an opaque background each pixel's alpha would be 255 and
    // the outline's own alpha could not be read.
    juce::Image image (juce::Image::ARGB, 60, 24, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        look.drawButtonBackground (g, button, {}, false, false);
    }
    EXPECT_EQ (image.getPixelAt (30, 0).getAlpha(), 128) << "0xff404040 at 255 x 0.5, rounded";
    button.setLookAndFeel (nullptr);
}
