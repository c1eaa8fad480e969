#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/SpectrumStrip.h"
#include "ui/Palette.h"

// Until their own drawing comes, the panels show a framed card in the
// editor's palette, and each paint is counted.
TEST (Placeholders, PaintAFramedCardInThePaletteAndCountTheirPaints)
{
    NoteView view;
    LaneStrip lanes (view);
    SpectrumStrip spectrum (view);

    const std::pair<juce::Component*, const int*> components[] = {
        { &lanes, &lanes.paintCount }, { &spectrum, &spectrum.paintCount },
    };
    for (const auto& [component, paints] : components)
    {
        if (component->getWidth() == 0)
            component->setSize (120, 60);
        const auto image = snapshotOf (*component);
        EXPECT_EQ (image.getPixelAt (0, 0), palette::outline) << typeid (*component).name();
        EXPECT_EQ (image.getPixelAt (3, 3), palette::band) << typeid (*component).name();
        EXPECT_EQ (*paints, 1) << typeid (*component).name();
    }
}
