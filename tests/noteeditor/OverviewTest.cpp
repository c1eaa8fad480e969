/*
 * Checks how the overview strip draws a take and how presses and drags on it move the note view.
 * Each test builds a Strip, which pairs a NoteView with an Overview on the same take, then reads
 * pixels from a snapshot or sends mouse events and reads the view's start and scale. The strip and
 * the view share that view state: tests write it to place the frame, and drags write it back.
 */
#include <gtest/gtest.h>

#include "editor/TakeBuilder.h"
#include "editor/WidgetTesting.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/Overview.h"
#include "ui/Palette.h"

// The strip lays the take from x 58 to W - 2 over at least one second.

namespace
{
struct Strip
{
    // Must stay above overview, which is constructed from it: members are built in declaration
    // order and destroyed in reverse.
    NoteView view;
    Overview overview { view };

    Strip (std::shared_ptr<const AnalysisResult> take, int viewWidth, int width, int height = 18)
    {
        view.setSize (viewWidth, 300);
        overview.setSize (width, height);
        overview.analysis = take;
        if (take != nullptr)
            for (const auto& n : take->notes)
            {
                // The analysis is assigned directly, so the pitch range is widened here by hand,
                // starting from the strip's own defaults.
                overview.lowestNote = std::min (overview.lowestNote, (int) n.midiNote);
                overview.highestNote = std::max (overview.highestNote, (int) n.midiNote);
            }
    }
};
} // namespace

TEST (Overview, NotesOnOnePitchSitAtThreeAndAQuarterPixels)
{
    for (const int height : { 18, 40 })
    {
        // A 100 s take on a 1060 px strip: 10 px a second. The view shows 0 ... 10 s.
        Strip s (TakeBuilder().note (50.0, 5.0, 64.0).note (80.0, 5.0, 64.0).lasting (100.0).build(), 856, 1060, height);
        const auto image = snapshotOf (s.overview);
        // The first note starts at 58 + 50 * 10 = 558 and ends at 608, so x 580 crosses it. The
        // same rows must be lit at both heights.
        for (const int y : { 3, 4 })
            EXPECT_GT (image.getPixelAt (580, y).getPerceivedBrightness(), 0.3f) << height << " " << y;
        EXPECT_EQ (image.getPixelAt (580, 6), palette::windowBackground) << height;
        EXPECT_EQ (image.getPixelAt (20, height / 2), palette::band);
        EXPECT_EQ (image.getPixelAt (300, 0), palette::divider);
    }
}

TEST (Overview, WithoutAnAnalysisOnlyTheBackgroundShowsAndPressesDoNothing)
{
    Strip s (nullptr, 856, 856);
    const auto image = snapshotOf (s.overview);
    EXPECT_EQ (image.getPixelAt (300, 9), palette::windowBackground);
    // A copy, so the comparison below covers the whole view state and not just its start.
    const auto before = s.view.view;
    s.overview.mouseDown (mouseAt (s.overview, { 400.0f, 9.0f }));
    s.overview.mouseDrag (mouseAt (s.overview, { 500.0f, 9.0f }));
    EXPECT_EQ (s.view.view, before);
}

TEST (Overview, OnlyAFrameOfTwelvePixelsOrMoreHasDraggableEnds)
{
    // A 100 s take on an 856 px strip: 7.96 px a second.
    struct Case
    {
        double pixelsPerSecond; // of the note view, 800 px wide in its roll
        bool ends;
    };
    for (const auto& c : { Case { 80.0, true }, Case { 600.0, false } }) // frames of 10 s and 1.33 s
    {
        Strip s (TakeBuilder().note (1.0, 1.0, 60.0).lasting (100.0).build(), 856, 856);
        s.view.view.pixelsPerSecond = c.pixelsPerSecond;
        s.view.view.viewStart = 20.0;
        const auto frame = s.overview.frameBounds();
        // The result is -1 for the left end, 1 for the right end and 0 for neither. At 7.96 px a
        // second, 10 s make a 79.6 px frame, but 1.33 s only about 10.6 px.
        EXPECT_EQ (s.overview.edgeAt (frame.getX() + 2.0f), c.ends ? -1 : 0) << c.pixelsPerSecond;
        EXPECT_EQ (s.overview.edgeAt (frame.getRight() - 2.0f), c.ends ? 1 : 0);
        EXPECT_EQ (s.overview.edgeAt (frame.getCentreX()), 0);

        // A press inside a narrow frame slides the view by the pointer's move.
        if (! c.ends)
        {
            s.overview.mouseDown (mouseAt (s.overview, { frame.getCentreX(), 9.0f }));
            // 79.6 px at 7.96 px a second is 10 s, so the start goes from 20 to 30 and the scale
            // stays.
            s.overview.mouseDrag (mouseAt (s.overview, { frame.getCentreX() + 79.6f, 9.0f }));
            EXPECT_NEAR (s.view.view.viewStart, 30.0, 0.01);
            EXPECT_NEAR (s.view.view.pixelsPerSecond, 600.0, 1e-9);
        }
    }
}

TEST (Overview, EdgeDragsKeepTheShortestSpan)
{
    struct Case
    {
        double duration;
        int viewWidth;
        double shortest; // max (0.25 s, eight strip pixels)
        bool rightEnd;
    };
    // Over 10 s, eight pixels are only about 0.1 s, so 0.25 s wins; over 200 s the pixel limit is
    // the larger.
    const Case cases[] = { { 10.0, 356, 0.25, true }, { 10.0, 356, 0.25, false }, { 200.0, 856, 2.0, true }, { 200.0, 856, 2.0, false } };
    for (const auto& c : cases)
    {
        Strip s (TakeBuilder().note (1.0, 1.0, 60.0).lasting (c.duration).build(), c.viewWidth, 856);
        s.view.view.viewStart = 2.0;
        s.view.view.pixelsPerSecond = (c.viewWidth - 56) / (c.duration / 2.0); // half the take
        const double end = 2.0 + c.duration / 2.0;
        const auto frame = s.overview.frameBounds();

        // An end dragged far past the other one.
        s.overview.mouseDown (mouseAt (s.overview, { c.rightEnd ? frame.getRight() : frame.getX(), 9.0f }));
        s.overview.mouseDrag (mouseAt (s.overview, { c.rightEnd ? 60.0f : 850.0f, 9.0f }));
        s.overview.mouseUp (mouseAt (s.overview, { 60.0f, 9.0f }));
        // The end that is not dragged must hold still: the start for a right drag, start plus span
        // for a left one.
        if (c.rightEnd)
            EXPECT_NEAR (s.view.view.viewStart, 2.0, 1e-9) << c.duration;
        else
            EXPECT_NEAR (s.view.view.viewStart + s.view.visibleSeconds(), end, 1e-6) << c.duration;
        EXPECT_NEAR (s.view.visibleSeconds(), c.shortest, 1e-6) << c.duration;
    }
}

TEST (Overview, AClickOutsideTheFrameCentresTheViewThere)
{
    Strip s (TakeBuilder().note (1.0, 1.0, 60.0).lasting (100.0).build(), 856, 1060); // 10 px a second
    s.overview.mouseDown (mouseAt (s.overview, { 658.0f, 9.0f }));                  // 60 s
    // The press alone moves the view: 60 s less half of the 10 s span gives 55.
    EXPECT_NEAR (s.view.view.viewStart, 55.0, 1e-9);
    EXPECT_NEAR (s.view.visibleSeconds(), 10.0, 1e-9);
}
