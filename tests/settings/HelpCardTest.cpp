#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "settings/HelpCard.h"
#include "ui/Palette.h"

// A card smaller than its two 12 px margins draws an empty card rectangle
// and no text, whichever side is short.
TEST (HelpCard, ACardUnder24PixelsDrawsNoCardAndNoText)
{
    for (const auto size : { juce::Point<int> (20, 100), juce::Point<int> (200, 20) })
    {
        HelpCard card;
        card.setSize (size.x, size.y);
        juce::AttributedString text;
        text.append ("Tone", juce::Font (juce::FontOptions (14.0f)), palette::bright);
        card.layout.createLayout (text, 152.0f);

        const auto image = snapshotOf (card);
        EXPECT_FALSE (areaHolds (image, image.getBounds(), palette::card)) << size.toString();
        EXPECT_FALSE (areaHoldsNear (image, image.getBounds(), palette::bright, 40)) << size.toString();
        EXPECT_EQ (card.paintCount, 1);
    }
}
