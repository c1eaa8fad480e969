// The change list of the update card: its measured heights at the card's
// width, and what it draws where.

#include <gtest/gtest.h>

#include "../UpdaterFakes.h"
#include "editor/WidgetTesting.h"
#include "ui/ChangesView.h"
#include "ui/Typefaces.h"

namespace
{
constexpr int width = 354;

int heightOf (const juce::Array<Updater::Change>& entries)
{
    return ChangesView (entries).layoutOrPaint (width, nullptr);
}

/** The view painted at its own height over the roll's background. */
juce::Image paintedView (const juce::Array<Updater::Change>& entries)
{
    ChangesView view (entries);
    view.setSize (width, view.layoutOrPaint (width, nullptr));
    return snapshotOf (view);
}

bool anyInk (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != juce::Colour (0xff111111))
                return true;
    return false;
}
} // namespace

TEST (ChangesView, HeightsFollowTheEntries)
{
    const auto oneLine = heightOf (changeList ({ { "1.1.0", "Dec", { "Faster" } } })) - 20 - 4;
    EXPECT_EQ (heightOf (juce::Array<Updater::Change>()), 0);
    EXPECT_EQ (heightOf (changeList ({ { "1.1.0", "Dec", {} } })), 20);
    EXPECT_GT (oneLine, 12);
    EXPECT_LT (oneLine, 24);
    EXPECT_EQ (heightOf (changeList ({ { "1.1.0", "", {} }, { "1.0.1", "", {} } })), 20 + 10 + 20);

    // Two one-line items take twice one; a long item wraps onto more lines.
    const auto two = heightOf (changeList ({ { "1.1.0", "Dec", { "Faster", "Smaller" } } }));
    EXPECT_NEAR (two, 20 + 2 * (oneLine + 4), 1);
    const auto longItem = juce::String::repeatedString ("Words that wrap ", 12);
    const auto wrapped = heightOf (changeList ({ { "1.1.0", "Dec", { longItem } } })) - 20 - 4;
    EXPECT_GT (wrapped, 2 * oneLine);

    // Measuring and painting lay out alike.
    ChangesView view (changeList ({ { "1.1.0", "Dec", { longItem, "Faster" } } }));
    juce::Image image (juce::Image::ARGB, width, 400, true);
    juce::Graphics g (image);
    EXPECT_EQ (view.layoutOrPaint (width, &g), view.layoutOrPaint (width, nullptr));
}

TEST (ChangesView, DrawsHeadingsDatesAndBullets)
{
    const auto longItem = juce::String::repeatedString ("Words that wrap ", 12);
    const auto image = paintedView (changeList ({ { "1.1.0", "2026-12-01", { longItem, "Faster" } } }));
    const auto noDate = paintedView (changeList ({ { "1.1.0", "", { longItem, "Faster" } } }));
    const auto versionEnd = (int) textWidth (semiBoldFont (12.5f), "1.1.0") + 8;

    EXPECT_TRUE (anyInk (image, { 0, 0, versionEnd, 18 }));
    EXPECT_TRUE (anyInk (image, { versionEnd, 0, width - versionEnd, 18 })); // the date
    EXPECT_FALSE (anyInk (noDate, { versionEnd, 0, width - versionEnd, 18 }));

    // The first bullet at the top of the first item; the second pushed below
    // every line of the wrapped one.
    const auto firstItem = heightOf (changeList ({ { "1.1.0", "", { longItem } } })) - 20;
    EXPECT_TRUE (areaHoldsNear (image, { 2, 26, 4, 4 }, juce::Colour (0xffd2cab8), 6));
    EXPECT_TRUE (areaHoldsNear (image, { 2, 20 + firstItem + 6, 4, 4 }, juce::Colour (0xffd2cab8), 6));
    EXPECT_FALSE (areaHoldsNear (image, { 0, 31, 10, firstItem - 12 }, juce::Colour (0xffd2cab8), 30));
    EXPECT_TRUE (anyInk (image, { 12, 20 + firstItem - 14, width - 14, 10 })); // the wrapped item's last line
}
