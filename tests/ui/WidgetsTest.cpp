/*
 * Drives each widget without a window: mouse handlers are called directly with events built by
 * mouseAt, and painting is checked by reading pixels from an image. The interaction tests compare
 * the widget's public state with what its callbacks recorded, so the order of presses matters, as
 * each step starts from the value the last one left. The paint tests sample single points where
 * the colour is exact, and search an area where text or an icon makes the exact pixel uncertain.
 */
#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "editor/MidiChip.h"
#include "editor/MixSlider.h"
#include "editor/Notice.h"
#include "editor/ToolPill.h"
#include "ui/Buttons.h"
#include "ui/ChipLook.h"

namespace
{
// A chip whose outside drag is recorded instead of handed to the window system.
struct RecordingChip : MidiChip
{
    juce::StringArray dragged;
    std::function<void()> finish;
    int drags = 0;

    // Keeps the finished callback instead of running it, so the chip stays in its dragging state
    // until a test calls finish() itself.
    void startExternalDrag (const juce::StringArray& paths, std::function<void()> finished) override
    {
        ++drags;
        dragged = paths;
        finish = std::move (finished);
    }
};

// Presses and moves once but sends no release, so what is checked afterwards is the state in the
// middle of the gesture.
void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    c.mouseDown (mouseAt (c, from));
    // The press position goes along with the move, because the chip's threshold depends on the
    // distance between the two.
    c.mouseDrag (mouseAt (c, to, juce::ModifierKeys::leftButtonModifier, from));
}
} // namespace

//==============================================================================
TEST (MixSlider, SettersSnapClampAndNotify)
{
    MixSlider slider;
    std::vector<float> heard;
    slider.onChange = [&] (float v) { heard.push_back (v); };

    // Values close to 0.5 snap to it: 0.466 is 0.034 away and snaps, 0.464 and 0.536 are 0.036
    // away and stay. Each stored value differs from the one before it, which the count of calls
    // below relies on, since an unchanged value makes no call.
    const std::pair<float, float> cases[] = {
        { 0.53f, 0.5f }, { 0.536f, 0.536f }, { 0.466f, 0.5f }, { 0.464f, 0.464f }, { -2.0f, 0.0f }, { 7.0f, 1.0f },
    };
    for (const auto& [in, stored] : cases)
    {
        slider.setValue (in);
        EXPECT_FLOAT_EQ (slider.value, stored) << in;
    }
    EXPECT_EQ (heard.size(), std::size (cases));

    heard.clear();
    slider.setValue (1.0f); // unchanged: no call
    // showValue clamps like setValue but neither snaps nor notifies: 0.53 stays 0.53 here, while
    // setValue stored it as 0.5.
    slider.showValue (0.53f);
    EXPECT_FLOAT_EQ (slider.value, 0.53f);
    slider.showValue (-1.0f);
    EXPECT_FLOAT_EQ (slider.value, 0.0f);
    // NaN compares false with every limit, so a plain clamp can let it through; both setters have
    // to leave a finite value and stay silent.
    slider.showValue (std::numeric_limits<float>::quiet_NaN());
    slider.setValue (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (slider.value, 0.0f);
    EXPECT_TRUE (heard.empty());
}

TEST (MixSlider, PressesOnTheLabelsSetTheEndsAndTheTrackDrags)
{
    MixSlider slider;
    slider.setSize (224, 30); // the track runs from 62 over 100 px
    slider.setValue (0.3f);

    // 53 is 9 px left of the track's start at 62, just outside the 8 px that still count as the
    // track, so the press jumps to the end value and starts no drag.
    slider.mouseDown (mouseAt (slider, { 53.0f, 15.0f })); // on "Track"
    EXPECT_FLOAT_EQ (slider.value, 0.0f);
    EXPECT_FALSE (slider.dragging);
    // On the track, 150 would mean (150 - 62) / 100 = 0.88, so a value still at 0 shows that the
    // move was ignored.
    slider.mouseDrag (mouseAt (slider, { 150.0f, 15.0f }));
    EXPECT_FLOAT_EQ (slider.value, 0.0f) << "no drag from a label";

    slider.mouseDown (mouseAt (slider, { 171.0f, 15.0f })); // right of the track's end by more than 8
    EXPECT_FLOAT_EQ (slider.value, 1.0f);
    EXPECT_FALSE (slider.dragging);

    slider.mouseDown (mouseAt (slider, { 56.0f, 15.0f })); // within 8 px of the start: a drag, clamped
    EXPECT_TRUE (slider.dragging);
    EXPECT_FLOAT_EQ (slider.value, 0.0f);
    // (137 - 62) / 100 = 0.75. The next move to 114 gives 0.52, which is close enough to the
    // middle to be stored as 0.5.
    slider.mouseDrag (mouseAt (slider, { 137.0f, 15.0f }));
    EXPECT_FLOAT_EQ (slider.value, 0.75f);
    slider.mouseDrag (mouseAt (slider, { 114.0f, 15.0f }));
    EXPECT_FLOAT_EQ (slider.value, 0.5f) << "snapped to the middle";
    // The flag tells how the last press began, not whether the button is still down; the next
    // press sets it anew.
    slider.mouseUp (mouseAt (slider, { 114.0f, 15.0f }));
    EXPECT_TRUE (slider.dragging) << "the release only repaints";

    slider.setValue (0.8f);
    slider.mouseDoubleClick (mouseAt (slider, { 150.0f, 15.0f }));
    EXPECT_FLOAT_EQ (slider.value, 0.0f) << "a double-click goes to the track, not the middle";
}

TEST (MixSlider, ANarrowSliderHasNoDivisionByItsTrack)
{
    MixSlider slider;
    // At 224 px the track leaves 62 px on each side, more than 100 px can hold. Dividing by an
    // empty track would give infinity or NaN, which the checks below catch.
    slider.setSize (100, 30); // no room for a track
    slider.mouseDown (mouseAt (slider, { 60.0f, 15.0f }));
    EXPECT_TRUE (std::isfinite (slider.value));
    slider.mouseDrag (mouseAt (slider, { 70.0f, 15.0f }));
    EXPECT_TRUE (std::isfinite (slider.value));
    // Nothing is compared here; painting only has to get through at this size.
    snapshotOf (slider);
}

//==============================================================================
TEST (ToolPill, PressesPickTheCellUnderThePointer)
{
    ToolPill pill;
    EXPECT_EQ (pill.getWidth(), 150);
    EXPECT_EQ (pill.getHeight(), 26);
    std::vector<int> heard;
    pill.onChange = [&] (int t) { heard.push_back (t); };

    // Five cells share 150 px, so each is 30 px wide: 89.4 is still in cell 2 and 90.0 opens cell
    // 3. Positions beyond either end go to the nearest cell. The second press at 31 repeats a
    // choice, so eight presses make seven calls.
    const std::pair<float, int> presses[] = {
        { 149.0f, 4 }, { 5.0f, 0 }, { 31.0f, 1 }, { 31.0f, 1 }, { 89.4f, 2 }, { 90.0f, 3 }, { -40.0f, 0 }, { 400.0f, 4 },
    };
    for (const auto& [x, tool] : presses)
    {
        pill.mouseDown (mouseAt (pill, { x, 13.0f }));
        EXPECT_EQ (pill.tool, tool) << x;
    }
    EXPECT_EQ (heard, (std::vector<int> { 4, 0, 1, 2, 3, 0, 4 })) << "no call for the tool already chosen";

    pill.setAvailableTools ({ 0, 1 });
    // 100 lies in cell 3, which is not in the list just set, and the pill was on 4, so the press
    // has to change the tool to pass.
    pill.mouseDown (mouseAt (pill, { 100.0f, 13.0f }));
    EXPECT_EQ (pill.tool, 3) << "an unavailable tool can still be chosen";
}

TEST (ToolPill, TooltipsNameTheToolUnderThePointer)
{
    EXPECT_EQ (ToolPill::toolTip (ToolPill::toolAt (149)), "Retune speed (R): draw how fast the notes are pulled onto pitch, along the roll's foot");
    EXPECT_EQ (ToolPill::toolTip (ToolPill::toolAt (-3)), "Pointer (V): select and move notes; drag their ends to stretch them");
    EXPECT_EQ (ToolPill::toolTip (ToolPill::toolAt (30)), "Pen (P): draw the line the notes sing (shift: on the semitones, alt: rub it out)");
    EXPECT_TRUE (ToolPill::toolTip (2).startsWith ("Vibrato brush (M): "));
    EXPECT_TRUE (ToolPill::toolTip (3).startsWith ("Drift brush (D): "));
}

TEST (ToolPill, PaintsTheChosenCellAndUnavailableTools)
{
    ToolPill pill;
    pill.tool = 2;
    pill.setAvailableTools ({ 0, 2 });
    // Cell 2 covers x 60 to 89. At x 75, row 0 meets the outline and row 4 the fill above the
    // icon, so neither sample touches the icon itself.
    const auto image = snapshotOf (pill);
    EXPECT_EQ (argbAt (image, 75, 4), palette::selected.getARGB()) << "the chosen cell's fill";
    EXPECT_EQ (argbAt (image, 75, 0), palette::outline.getARGB());
    EXPECT_TRUE (areaHolds (image, { 65, 5, 20, 16 }, palette::bright)) << "the chosen tool's icon";
    EXPECT_TRUE (areaHolds (image, { 5, 5, 20, 16 }, palette::dimText)) << "an available tool";
    // Shows only that the pen is not drawn in the colour of an available tool, not that its cell
    // is empty.
    EXPECT_FALSE (areaHolds (image, { 35, 5, 20, 16 }, palette::dimText)) << "the pen is not available";
}

//==============================================================================
TEST (MidiChip, DragsStartOnlyFromTheBodyAfterFourPixels)
{
    const juce::File file = juce::File::createTempFile (".mid");
    // createTempFile only picks a name; writing creates the file, and the chip drags a single path
    // only if a file exists there.
    ASSERT_TRUE (file.replaceWithText ("MThd"));
    RecordingChip chip;
    chip.setSize (146, 30);
    chip.fileToDrag = [&] { return file.getFullPathName(); };
    int ended = 0;
    chip.onDragEnd = [&] { ++ended; };

    // The arrow takes the chip's last 30 px, from 116 on. Where the press lands decides, so even
    // 60 px of movement into the body starts nothing.
    drag (chip, { 120.0f, 15.0f }, { 60.0f, 15.0f }); // from the arrow
    EXPECT_EQ (chip.drags, 0);
    drag (chip, { 40.0f, 15.0f }, { 43.0f, 15.0f }); // 3 px
    EXPECT_EQ (chip.drags, 0);
    EXPECT_FALSE (chip.dragging);

    // 3 px both across and down is the root of 18, about 4.24 px: the straight distance counts,
    // not either axis alone.
    drag (chip, { 40.0f, 15.0f }, { 43.0f, 18.0f }); // about 4.2 px
    EXPECT_EQ (chip.drags, 1);
    EXPECT_TRUE (chip.dragging);
    EXPECT_EQ (chip.dragged, juce::StringArray (file.getFullPathName()));

    chip.mouseDrag (mouseAt (chip, { 10.0f, 25.0f }, juce::ModifierKeys::leftButtonModifier, juce::Point<float> (40.0f, 15.0f)));
    EXPECT_EQ (chip.drags, 1) << "no second drag while one runs";

    // Stands for the system reporting the end of the drag: the chip clears its flag and then its
    // owner hears of it through onDragEnd.
    chip.finish();
    EXPECT_FALSE (chip.dragging);
    EXPECT_EQ (ended, 1);
    file.deleteFile();
}

TEST (MidiChip, WhatItDrags)
{
    RecordingChip chip;
    chip.setSize (146, 30);

    // 20 px from the body is well past the threshold, so in this test only the getters and the
    // enabled state decide whether a drag starts.
    drag (chip, { 40.0f, 15.0f }, { 60.0f, 15.0f });
    EXPECT_EQ (chip.drags, 0) << "no getter";

    for (const char* path : { "/nonexistent/velmora/take.mid", "" })
    {
        chip.fileToDrag = [path] { return juce::String (path); };
        drag (chip, { 40.0f, 15.0f }, { 60.0f, 15.0f });
        EXPECT_EQ (chip.drags, 0) << path;
    }
    // A refused drag must not leave the flag set, or it would block the drags that follow.
    EXPECT_FALSE (chip.dragging);

    // This path exists, so checking for existence alone would not be enough to turn it down.
    chip.fileToDrag = [] { return juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName(); };
    drag (chip, { 40.0f, 15.0f }, { 60.0f, 15.0f });
    EXPECT_EQ (chip.drags, 0) << "a folder is not dragged";

    // The test creates neither file: the list is handed on as given, unlike the single path.
    // fileToDrag still returns the folder.
    chip.filesToDrag = [] { return juce::StringArray ("/tmp/a.wav", "/tmp/b.wav"); };
    chip.setEnabled (false);
    drag (chip, { 40.0f, 15.0f }, { 60.0f, 15.0f });
    EXPECT_EQ (chip.drags, 0) << "disabled";
    chip.setEnabled (true);
    drag (chip, { 40.0f, 15.0f }, { 60.0f, 15.0f });
    EXPECT_EQ (chip.drags, 1);
    EXPECT_EQ (chip.dragged, juce::StringArray ("/tmp/a.wav", "/tmp/b.wav")) << "the list wins over the single file";
}

TEST (MidiChip, APressOnTheArrowCallsItsCallback)
{
    MidiChip chip;
    chip.setSize (146, 30);
    int arrows = 0;
    chip.onArrow = [&] { ++arrows; };
    // 115 is the last pixel of the body and 116 the first of the arrow.
    chip.mouseDown (mouseAt (chip, { 115.0f, 15.0f }));
    EXPECT_EQ (arrows, 0);
    chip.mouseDown (mouseAt (chip, { 116.0f, 15.0f }));
    EXPECT_EQ (arrows, 1);
    chip.setEnabled (false);
    // The handler is called directly, so the chip itself has to check that it is enabled.
    chip.mouseDown (mouseAt (chip, { 140.0f, 15.0f }));
    EXPECT_EQ (arrows, 1);
}

TEST (MidiChip, LitUnlitAndDisabledFills)
{
    MidiChip chip;
    chip.setSize (146, 30);
    // Nothing has set lit yet, so this also pins down that a new chip starts lit.
    const auto lit = snapshotOf (chip);
    EXPECT_EQ (argbAt (lit, 60, 4), palette::bright.getARGB());
    EXPECT_TRUE (areaHolds (lit, { 18, 5, 98, 20 }, palette::windowBackground)) << "dark label";

    chip.lit = false;
    const auto unlit = snapshotOf (chip);
    EXPECT_EQ (argbAt (unlit, 60, 4), palette::field.getARGB());
    EXPECT_EQ (argbAt (unlit, 60, 0), palette::outline.getARGB());
    EXPECT_EQ (argbAt (unlit, 116, 15), palette::outline.getARGB()) << "the divider";
    EXPECT_TRUE (areaHolds (unlit, { 18, 5, 98, 20 }, palette::bright)) << "bright label";

    chip.setEnabled (false);
    // lit is still false, so the differences from the unlit image come from the enabled state
    // alone.
    const auto disabled = snapshotOf (chip);
    EXPECT_EQ (argbAt (disabled, 60, 4), palette::field.getARGB());
    EXPECT_EQ (argbAt (disabled, 60, 0), palette::divider.getARGB());
    EXPECT_EQ (argbAt (disabled, 116, 15), palette::field.getARGB()) << "no divider";
}

//==============================================================================
TEST (Notice, TextsAndTheAccentBar)
{
    Notice notice;
    notice.setSize (300, 80);
    notice.setText ("No audio", "Open a file or press Capture and play the track.");
    EXPECT_EQ (notice.title, "No audio");

    const auto image = snapshotOf (notice);
    EXPECT_EQ (argbAt (image, 8, 40), palette::noticeAccent.getARGB()) << "the accent bar";
    // The card is slightly see-through (0xf7 is 247 of 255), so the expected colour is the card
    // blended over the window background, with some room for rounding.
    EXPECT_TRUE (near (image.getPixelAt (15, 40), palette::windowBackground.overlaidWith (palette::card.withAlpha ((juce::uint8) 0xf7))))
        << "the card";
    EXPECT_TRUE (areaHolds (image, { 24, 10, 200, 16 }, palette::bright)) << "the title";
    // Smoothed letter edges may never reach the full text colour, so the body is searched with a
    // wide tolerance.
    EXPECT_TRUE (areaHoldsNear (image, { 24, 28, 260, 40 }, palette::text, 40)) << "the body";

    // Too narrow for content: the card and bar only.
    notice.setSize (20, 80);
    const auto narrow = snapshotOf (notice);
    EXPECT_FALSE (areaHolds (narrow, narrow.getBounds(), palette::bright));
    EXPECT_FALSE (areaHoldsNear (narrow, narrow.getBounds(), palette::text, 40));
}

//==============================================================================
TEST (Buttons, ThePlayButtonsFillAndIcon)
{
    PlayButton play;
    play.setSize (30, 30);
    const auto idle = snapshotOf (play);
    EXPECT_EQ (argbAt (idle, 15, 3), palette::bright.getARGB());
    EXPECT_EQ (argbAt (idle, 12, 15), palette::windowBackground.getARGB()) << "the triangle";
    EXPECT_EQ (argbAt (idle, 15, 15), palette::windowBackground.getARGB());

    play.playing = true;
    const auto playing = snapshotOf (play);
    EXPECT_EQ (argbAt (playing, 11, 15), palette::windowBackground.getARGB()) << "the left bar";
    EXPECT_EQ (argbAt (playing, 18, 15), palette::windowBackground.getARGB()) << "the right bar";
    // The same point was dark in the idle triangle, so this tells the two icons apart.
    EXPECT_EQ (argbAt (playing, 15, 15), palette::bright.getARGB()) << "between the bars";

    play.setEnabled (false);
    // playing is still true, so x 11 meets the left bar again, now in the disabled colour.
    const auto disabled = snapshotOf (play);
    EXPECT_EQ (argbAt (disabled, 15, 5), palette::field.getARGB());
    EXPECT_EQ (argbAt (disabled, 11, 15), palette::disabledText.getARGB());
}

TEST (Buttons, TheCaptureDot)
{
    ChipLook look;
    CaptureButton capture;
    capture.setLookAndFeel (&look);
    capture.setSize (132, 30);
    EXPECT_TRUE (capture.getClickingTogglesState());

    const auto idle = snapshotOf (capture);
    // (18, 15) is the middle of the 12 px square at (12, 9) searched below, so background here
    // means that only the ring is drawn.
    EXPECT_EQ (argbAt (idle, 18, 15), palette::windowBackground.getARGB()) << "a hollow ring";
    EXPECT_TRUE (areaHolds (idle, { 12, 9, 12, 12 }, palette::disabledText));

    capture.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (areaHolds (snapshotOf (capture), { 12, 9, 12, 12 }, palette::captureRed)) << "armed: a red ring";

    capture.recording = true;
    capture.elapsedSeconds = 75.4;
    const auto recording = snapshotOf (capture);
    EXPECT_EQ (argbAt (recording, 18, 15), palette::captureRed.getARGB()) << "a full dot";
    // Only checks that something is written to the right of the dot, not how the 75.4 s are
    // worded.
    EXPECT_TRUE (areaHolds (recording, { 31, 5, 100, 20 }, palette::text)) << "the time while recording";
    // A component does not own its look, so the button lets go of it before the look is destroyed.
    capture.setLookAndFeel (nullptr);
}

TEST (Buttons, PrimaryAndPillFills)
{
    PrimaryButton primary ("Retune");
    primary.setSize (80, 28);
    EXPECT_EQ (argbAt (snapshotOf (primary), 4, 14), palette::bright.getARGB());

    primary.setEnabled (false);
    // A clear image keeps the button's own alpha readable; over an opaque background it would be
    // blended away.
    juce::Image image (juce::Image::ARGB, 80, 28, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        // true makes JUCE ignore the component's alpha level, so the fading must come from the
        // button's own painting: 0.45 x 255 = 114.75, read back as 115.
        primary.paintEntireComponent (g, true);
    }
    EXPECT_EQ (image.getPixelAt (4, 14).getAlpha(), 115) << "0.45 x 255 rounded";

    PillButton pill ("Notes");
    pill.setSize (70, 24);
    juce::Image pillImage (juce::Image::ARGB, 70, 24, true, juce::SoftwareImageType());
    {
        juce::Graphics g (pillImage);
        pill.paintEntireComponent (g, true);
    }
    // Compared loosely because ARGB images store colours multiplied by their alpha, which loses a
    // little precision when they are read back.
    EXPECT_TRUE (near (pillImage.getPixelAt (35, 3), palette::card.withAlpha ((juce::uint8) 0xf5)));
    pill.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (near (snapshotOf (pill).getPixelAt (35, 3),
                       palette::windowBackground.overlaidWith (palette::selected.withAlpha ((juce::uint8) 0xf5))));
    EXPECT_EQ (argbAt (snapshotOf (pill), 35, 0), palette::outline.getARGB());
}

TEST (Buttons, HistoryArrowsAreMirrorImages)
{
    ChipLook look;
    HistoryButton undo (false), redo (true);
    EXPECT_EQ (undo.getName(), "Undo");
    EXPECT_EQ (redo.getName(), "Redo");
    EXPECT_FALSE (undo.getWantsKeyboardFocus());

    std::vector<juce::Image> images;
    for (auto* b : { &undo, &redo })
    {
        b->setLookAndFeel (&look);
        b->setSize (24, 24);
        images.push_back (snapshotOf (*b));
        b->setLookAndFeel (nullptr);
    }

    // The mirror check below would also pass with the two arrows swapped; this fixes which one
    // points left.
    EXPECT_TRUE (areaHoldsNear (images[0], { 5, 13, 5, 3 }, palette::text, 30)) << "undo's head, at the left";
    int differences = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
        {
            // Column x of one image must match column 23 - x of the other, so 0 pairs with 23; the
            // tolerance of 8 allows for uneven edge smoothing.
            EXPECT_TRUE (near (images[0].getPixelAt (x, y), images[1].getPixelAt (23 - x, y), 8)) << x << ", " << y;
            differences += images[0].getPixelAt (x, y) == images[1].getPixelAt (x, y) ? 0 : 1;
        }
    // Two blank or symmetric icons would pass the mirror check as well, so the images must also
    // differ when compared without mirroring.
    EXPECT_GT (differences, 20);
}
