/*
 * Puts the editor's widgets into one window, in resting, active, disabled and mixed states, and
 * draws them through ChipLook. The constructor sets the states and then the size, which lays the
 * widgets out; paint draws the bands, the wordmark and the text behind them. The test opens a menu
 * and a tooltip as children of that window, takes a snapshot and looks for the palette's colours
 * in it. With VELMORA_SCREENSHOTS set, the picture is also saved for viewing.
 */
#include <gtest/gtest.h>

#include "WidgetTesting.h"
#include "editor/MidiChip.h"
#include "editor/MixSlider.h"
#include "editor/Notice.h"
#include "editor/ToolPill.h"
#include "ui/Buttons.h"
#include "ui/ChipLook.h"
#include "ui/Typefaces.h"
#include "ui/ValueRow.h"

#include <BinaryData.h>

namespace
{
// Every widget of the editor in one window of the editor's size, in its look,
// with a tooltip and an open menu.
struct Gallery : juce::Component
{
    // Declared before the widgets, so it is destroyed after them.
    ChipLook look;
    // Null when the SVG cannot be read: paint then skips it, and the test asserts that it is
    // there.
    std::unique_ptr<juce::Drawable> wordmark = juce::Drawable::createFromImageData (BinaryData::velmorawordmark_svg,
                                                                                    BinaryData::velmorawordmark_svgSize);
    PlayButton play, playing;
    CaptureButton capture, captureArmed;
    PillButton pill { "Notes" }, pillOn { "Lanes" };
    PrimaryButton primary { "Retune" }, primaryOff { "Export" };
    HistoryButton undo { false }, redo { true };
    juce::TextButton edit { "Edit" }, words { "Words" }, open { "Open" }, plain { "Settings" };
    ToolPill tools;
    MixSlider guide;
    MidiChip midiChip, audioChip, offChip;
    Notice notice;
    ValueRow speed { "Retune speed", 0.0, 1.0, 0.5, 0.01 }, vibrato { "Vibrato", 0.0, 2.0, 1.0, 0.01 },
        drift { "Drift", 0.0, 2.0, 1.0, 0.01 }, pan { "Pan", -1.0, 1.0, 0.0, 0.01 };
    // Being a child of the gallery, the tooltip becomes part of the snapshot instead of a desktop
    // window of its own.
    juce::TooltipWindow tooltip { this, 700 };

    Gallery()
    {
        setLookAndFeel (&look);
        // Transparent, so the menu's visible background has to come from the look's own drawing;
        // the test expects palette::card there.
        look.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0x00000000));

        playing.playing = true;
        captureArmed.setToggleState (true, juce::dontSendNotification);
        captureArmed.recording = true;
        captureArmed.elapsedSeconds = 83.2;
        pillOn.setToggleState (true, juce::dontSendNotification);
        primaryOff.setEnabled (false);
        redo.setEnabled (false);
        for (auto* b : { &edit, &words })
            b->setClickingTogglesState (true);
        edit.setToggleState (true, juce::dontSendNotification);
        // The joined edges go with the layout: edit ends at 760 + 60 = 820, where words begins.
        edit.setConnectedEdges (juce::Button::ConnectedOnRight);
        words.setConnectedEdges (juce::Button::ConnectedOnLeft);
        open.getProperties().set ("outlined", true);
        tools.tool = 1;
        // Tool 3 is left out to show the pill with a gap in its numbers; the selected tool 1 has
        // to be among those listed.
        tools.setAvailableTools ({ 0, 1, 2, 4 });
        guide.showValue (0.3f);
        audioChip.label = "Drag audio";
        audioChip.lit = false;
        offChip.label = "Drag MIDI";
        offChip.setEnabled (false);
        notice.setText ("This take is still being read",
                        "The notes appear when the analysis is done. Editing, playing and saving wait until then.");
        speed.setValue (0.35, false);
        vibrato.mixed = true;
        drift.dimmed = true;
        drift.setValue (1.4, false);
        pan.formatter = [] (double v)
        {
            // Rounded before the side is chosen, so -0.25 reads "left 25", while -0.004 rounds to
            // 0 and reads "centre" instead of "left 0".
            const int n = juce::roundToInt (std::abs (v) * 100.0);
            return n == 0 ? juce::String ("centre") : (v < 0.0 ? "left " : "right ") + juce::String (n);
        };
        pan.setValue (-0.25, false);

        // The list's type is spelled out because the widgets' pointers have different types, from
        // which none could be deduced.
        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &play, &playing, &capture, &captureArmed, &pill, &pillOn, &primary, &primaryOff, &undo, &redo, &edit,
                 &words, &open, &plain, &tools, &guide, &midiChip, &audioChip, &offChip, &notice, &speed, &vibrato,
                 &drift, &pan })
            addAndMakeVisible (c);
        // Calls resized at once, which places the widgets added above.
        setSize (1100, 620);
    }

    ~Gallery() override
    {
        // An open menu is a child of this window and draws with look, so it is closed first. The
        // look is then detached, because the component base outlives the look member.
        juce::PopupMenu::dismissAllActiveMenus();
        setLookAndFeel (nullptr);
    }

    void resized() override
    {
        edit.setBounds (760, 12, 60, 26);
        words.setBounds (820, 12, 64, 26);
        open.setBounds (900, 12, 70, 26);
        plain.setBounds (980, 12, 100, 26);
        undo.setBounds (640, 13, 24, 24);
        redo.setBounds (668, 13, 24, 24);
        // Only the position is given; the pill keeps the size it already has.
        tools.setTopLeftPosition (470, 12);

        notice.setBounds (300, 120, 500, 80);
        pill.setBounds (40, 80, 80, 26);
        pillOn.setBounds (130, 80, 80, 26);
        primary.setBounds (40, 120, 100, 30);
        primaryOff.setBounds (150, 120, 100, 30);

        // Rows 34 high in steps of 42, leaving gaps of 8: they start at 230, 272, 314 and 356.
        int y = 230;
        for (auto* row : { &speed, &vibrato, &drift, &pan })
        {
            row->setBounds (860, y, 220, 34);
            y += 42;
        }

        // The footer band is 50 high, so at a height of 620 it starts at 570. Widgets 30 high and
        // 10 down sit in its middle.
        const int footer = getHeight() - 50;
        play.setBounds (14, footer + 10, 30, 30);
        playing.setBounds (50, footer + 10, 30, 30);
        capture.setBounds (90, footer + 10, 132, 30);
        captureArmed.setBounds (228, footer + 10, 132, 30);
        midiChip.setBounds (380, footer + 10, 146, 30);
        audioChip.setBounds (532, footer + 10, 146, 30);
        offChip.setBounds (684, footer + 10, 146, 30);
        guide.setBounds (850, footer + 10, 230, 30);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (palette::windowBackground);
        g.setColour (palette::band);
        g.fillRect (0, 0, getWidth(), 50);
        g.fillRect (0, getHeight() - 50, getWidth(), 50);
        // The test searches this same rectangle for white, so the two have to be changed together.
        if (wordmark != nullptr)
            wordmark->drawWithin (g, { 16.0f, 15.0f, 76.0f, 20.0f }, juce::RectanglePlacement::centred, 1.0f);
        g.setColour (palette::bright);
        g.setFont (semiBoldFont (15.0f));
        g.drawText ("Vocal", 98, 15, 60, 20, juce::Justification::centredLeft);
        g.setColour (palette::dimText);
        g.setFont (monoFont (11.0f));
        g.drawText ("C#4  +12 c  " + timeText (62.4), 40, 170, 200, 16, juce::Justification::centredLeft);
        for (int v = 0; v < 4; ++v)
        {
            g.setColour (harmonyColour (v));
            g.fillRoundedRectangle (40.0f + 30.0f * (float) v, 200.0f, 24.0f, 8.0f, 3.0f);
        }
    }

    juce::Component* openMenu()
    {
        juce::PopupMenu menu;
        menu.setLookAndFeel (&look);
        menu.addSectionHeader ("Harmony");
        menu.addItem ("A third above", [] {});
        // The two flags are enabled and ticked: this item shows the tick, and the last one shows
        // the disabled look.
        menu.addItem ("A fifth below", true, true, [] {});
        menu.addSeparator();
        menu.addItem ("Remove all voices", false, false, [] {});
        // Returns without waiting for a choice. The parent component makes the menu a child of the
        // gallery, so it is drawn into the snapshot and is the last child when asked for below.
        menu.showMenuAsync (juce::PopupMenu::Options().withParentComponent (this).withTargetComponent (&plain));
        // Taken at once: a menu of a program that is not in the foreground closes at its first timer step.
        return getChildComponent (getNumChildComponents() - 1);
    }
};
} // namespace

TEST (WidgetGallery, EveryWidgetWithATooltipAndAnOpenMenu)
{
    Gallery gallery;
    ASSERT_NE (gallery.wordmark, nullptr);

    auto* menu = gallery.openMenu();
    ASSERT_NE (menu, nullptr);
    // The tooltip is a child of the gallery too. If the last child were the tooltip, the menu
    // checks would be looking at the wrong component.
    ASSERT_NE (dynamic_cast<juce::TooltipWindow*> (menu), &gallery.tooltip);
    // Shows the tip directly, without a mouse resting for 700 ms. It takes a screen position,
    // hence the conversion from the gallery's coordinates.
    gallery.tooltip.displayTip (gallery.localPointToGlobal (gallery.tools.getBounds().getCentre().translated (20, 0)),
                                ToolPill::toolTip (1));

    // At scale 1 a pixel of the image is a point of the gallery, so component bounds can be used
    // on the image as they are.
    const auto image = gallery.createComponentSnapshot (gallery.getLocalBounds(), true, 1.0f);

    if (const auto folder = juce::SystemStats::getEnvironmentVariable ("VELMORA_SCREENSHOTS", {}); folder.isNotEmpty())
    {
        const juce::File file = juce::File (folder).getChildFile ("widgets.png");
        file.getParentDirectory().createDirectory();
        // A FileOutputStream appends to a file that exists, so an older picture has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // The open menu and the tooltip are drawn by the look, inside the window.
    const auto menuArea = menu->getBounds();
    // Checked before the colour search, which would have nothing to look at in an empty area.
    EXPECT_FALSE (menuArea.isEmpty());
    EXPECT_TRUE (gallery.getLocalBounds().contains (menuArea));
    EXPECT_TRUE (areaHolds (image, menuArea, palette::card)) << "the menu's background";
    EXPECT_TRUE (gallery.tooltip.isVisible());
    EXPECT_TRUE (areaHolds (image, gallery.tooltip.getBounds(), palette::card)) << "the tooltip's background";
    // The wordmark is white outlines.
    EXPECT_TRUE (areaHolds (image, { 16, 15, 76, 20 }, palette::white));
}
