#include <gtest/gtest.h>

#include "daw/AraFakeHost.h"
#include "core/AraLog.h"
#include "processor/VelmoraVocalProcessor.h"

using namespace fakehost;

namespace
{
std::shared_ptr<Retuned> renderOf (float level)
{
    auto render = std::make_shared<Retuned>();
    render->take = std::make_shared<std::vector<float>> (100, level);
    return render;
}
} // namespace

// Two instances of one document, one window open: the other plays its
// render while both hold the same regions, and its own once they differ.
TEST (FollowWindowInstance, TheOtherInstancePlaysTheRenderOfTheOneWithTheWindow)
{
    araLogFile().deleteFile();
    FakeDaw daw;
    VelmoraVocalProcessor shown, other;
    auto* source = daw.addSource ("vocal", { std::vector<float> (96000, 0.1f) }, 48000.0);
    auto* track = daw.addSequence();
    auto* region = daw.addRegion (track, source, 0.0, 2.0);
    for (auto* p : { &shown, &other })
    {
        recordReadsOf (*p);
        daw.bind (*p, ara::playbackRendererRole);
        daw.giveRegion (*p, region);
        p->updateAra();
        recordedReads (0);
        composeAsRead (*p);
    }

    const auto shownRender = renderOf (0.5f), ownRender = renderOf (0.2f);
    auto shownNotes = std::make_shared<const EditedNotes>();
    shown.retunedInPlay = shownRender;
    shown.editedNotes = shownNotes;
    shown.hearAsSung = true;
    other.retunedInPlay = ownRender;
    std::unique_ptr<juce::AudioProcessorEditor> window (shown.createEditorAndMakeActive());

    for (int tick = 0; tick < 3; ++tick)
    {
        shown.followWindowInstance();
        other.followWindowInstance();
    }
    EXPECT_EQ (shown.retunedInPlay, shownRender); // the one with the window plays its own
    EXPECT_EQ (other.retunedInPlay, shownRender);
    EXPECT_EQ (other.editedNotes, shownNotes);
    EXPECT_TRUE (other.hearAsSung.load());
    EXPECT_TRUE (other.playingOther.load());

    // A newer render of the shown instance follows on the next tick.
    const auto newer = renderOf (0.6f);
    shown.retunedInPlay = newer;
    other.followWindowInstance();
    EXPECT_EQ (other.retunedInPlay, newer);

    // The regions differ now: its own render plays again.
    other.takeRegions[0].end = 1.5;
    other.followWindowInstance();
    other.followWindowInstance();
    EXPECT_EQ (other.retunedInPlay, ownRender);
    EXPECT_EQ (other.editedNotes, nullptr);
    EXPECT_FALSE (other.playingOther.load());

    EXPECT_EQ (logLinesOf (other).joinIntoString ("|"),
               "playback renderer: 1 region(s) [0.00..2.00 s from 0.00]|playing the render of the instance with the window (its edits)"
               "|playing its own render again");
    EXPECT_EQ (logLinesOf (shown, "playing").size(), 0);

    shown.editorBeingDeleted (window.get());
}
