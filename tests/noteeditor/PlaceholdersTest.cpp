/*
 * Paints seven panels of the editor one after another and checks two pixels and the paint counter
 * of each. A table pairs every component with a pointer to its own counter, so one loop serves
 * them all.
 */
#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "noteeditor/LyricsPanel.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/Overview.h"
#include "noteeditor/TrackTabs.h"
#include "settings/Gear.h"
#include "settings/SettingsSheet.h"
#include "settings/ShortcutSheet.h"
#include "ui/Palette.h"

// Until their own drawing comes, the panels show a framed card in the
// editor's palette, and each paint is counted.
TEST (Placeholders, PaintAFramedCardInThePaletteAndCountTheirPaints)
{
    // Declared first because the overview is built from it and must be destroyed before it.
    NoteView view;
    Overview overview (view);
    LyricsPanel words;
    TrackTabs tabs;
    SettingsSheet settings ({});
    ShortcutSheet shortcuts;
    settingsui::Gear gear;

    const std::pair<juce::Component*, const int*> components[] = {
        { &view, &view.paintCount },         { &overview, &overview.paintCount },
        { &words, &words.paintCount },       { &tabs, &tabs.paintCount },
        { &settings, &settings.paintCount }, { &shortcuts, &shortcuts.paintCount },
        { &gear, &gear.paintCount },
    };
    for (const auto& [component, paints] : components)
    {
        // Only a component that has no width yet gets a size here; one that sized itself is
        // painted as it is.
        if (component->getWidth() == 0)
            component->setSize (120, 60);
        const auto image = snapshotOf (*component);
        EXPECT_EQ (image.getPixelAt (0, 0), palette::outline) << typeid (*component).name();
        EXPECT_EQ (image.getPixelAt (3, 3), palette::band) << typeid (*component).name();
        // Read through the pointer after the snapshot, so exactly one paint may have happened
        // since construction.
        EXPECT_EQ (*paints, 1) << typeid (*component).name();
    }
}
