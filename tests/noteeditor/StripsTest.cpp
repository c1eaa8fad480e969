/*
 * Checks that the editor's strips and tabs repaint when something they show has changed, and stay
 * still otherwise. Each test puts a component in an OnScreen with its paintCount, and paintsAfter
 * runs a change and gives the paints that followed. followView compares the NoteView with what the
 * strip saw last, so every expectation starts from the state the one before left, and their order
 * matters.
 */
#include <gtest/gtest.h>

#include "OnScreen.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/Overview.h"
#include "noteeditor/SpectrumStrip.h"
#include "noteeditor/TrackTabs.h"

TEST (Strips, FollowingAnUnchangedViewRepaintsNothing)
{
    NoteView view;
    view.setSize (856, 300);
    SpectrumStrip spectrum (view);
    Overview overview (view);
    auto take = std::make_shared<AnalysisResult>();
    take->duration = 80.0; // one overview pixel of an 856 px strip is 0.1 s
    overview.analysis = take;
    OnScreen spectrumScreen (spectrum, { 0, 0, 856, 200 }, spectrum.paintCount);
    OnScreen overviewScreen (overview, { 0, 0, 856, 18 }, overview.paintCount);

    // Both strips follow in each call, so measuring one also uses up the change for the other.
    // That is why the overview's first count below is already 0.
    const auto follow = [&] { spectrum.followView(); overview.followView(); };
    const auto spectrumPaints = [&] (auto&& change) { return spectrumScreen.paintsAfter (change); };
    const auto overviewPaints = [&] (auto&& change) { return overviewScreen.paintsAfter (change); };

    EXPECT_GT (spectrumPaints (follow), 0); // the first view seen
    EXPECT_EQ (spectrumPaints (follow), 0);
    EXPECT_EQ (overviewPaints (follow), 0);

    view.playhead = 0.05; // within one overview pixel; the spectrum repaints its playhead stripes
    EXPECT_GT (spectrumPaints (follow), 0);
    EXPECT_EQ (overviewPaints (follow), 0);
    EXPECT_EQ (spectrumPaints (follow), 0);

    // At 0.1 s a pixel, 0.5 s is five pixels along, so the overview has to repaint.
    view.playhead = 0.5;
    EXPECT_GT (overviewPaints (follow), 0);

    view.view.viewStart = 3.0;
    EXPECT_GT (spectrumPaints (follow), 0);
    EXPECT_EQ (overviewPaints (follow), 0); // the overview saw it in the same follow
    EXPECT_EQ (spectrumPaints (follow), 0);
}

TEST (Strips, LanesFollowTheViewTheEditsAndTheSelectionButNotThePlayCursor)
{
    NoteView view;
    LaneStrip lanes (view);
    OnScreen screen (lanes, { 0, 0, 600, 120 }, lanes.paintCount);
    int changes = 0;
    lanes.onChanged = [&] { ++changes; };
    const auto paints = [&] (auto&& change) { return screen.paintsAfter (change); };
    const auto follow = [&] { lanes.followView(); };

    EXPECT_GT (paints (follow), 0);
    EXPECT_EQ (paints (follow), 0);
    view.cursorTime = 4.0;
    EXPECT_EQ (paints (follow), 0);
    // Only the first follow has called onChanged; moving the cursor added no call.
    EXPECT_EQ (changes, 1);

    view.setSelection ({ 2 });
    EXPECT_GT (paints (follow), 0);
    EditMap edits;
    edits[2].levelDb = -3.0;
    view.setEdits (edits);
    EXPECT_GT (paints (follow), 0);
    EXPECT_EQ (paints (follow), 0);
    // One call each for the first view, the selection and the edit; the follows that found nothing
    // new added none.
    EXPECT_EQ (changes, 3);
}

TEST (Strips, TrackTabsRepaintOnlyForNewContents)
{
    TrackTabs tabs;
    OnScreen screen (tabs, { 0, 0, 600, 32 }, tabs.paintCount);
    TrackTabs::Contents contents;
    contents.tabs.push_back ({ nullptr, "Lead", "" });
    contents.hintText = "Other tracks hidden";

    EXPECT_GT (screen.paintsAfter ([&] { EXPECT_TRUE (tabs.setContents (contents)); }), 0);
    EXPECT_EQ (screen.paintsAfter ([&] { EXPECT_FALSE (tabs.setContents (contents)); }), 0);
    // A changed state text alone makes the contents new, with the same track and name.
    contents.tabs[0].state = "muted";
    EXPECT_TRUE (tabs.setContents (contents));
}
