// The texts that say what a track waits for: the empty roll of a plug-in
// instance by host, and the header's status line.

#include "EditorFixture.h"

namespace
{
/** A plug-in instance not bound to ARA whose DAW sends blocks (so it has
    no no-audio hint) until noBlocks() is called, and its window. */
struct EditorTexts : ::testing::Test
{
    // Both members are built before this body runs, so the window already exists when the clock
    // and the block count are set. That works because the tests ask for the texts afterwards, and
    // the texts are worked out at each call.
    EditorTexts()
    {
        forgiveXErrors();
        TestClock::now = 100000;
        p.millisecondClock = &TestClock::read;
        p.blockCount = 1;
        // The last block arrives at exactly the test's present time, 100000, so a test that moves
        // the clock on by n ms has blocks that are n ms late.
        p.lastDawBlockTime = TestClock::now;
    }
    ~EditorTexts() override { editor.reset(); }

    /** The DAW has sent nothing: "The DAW sends this plugin no audio yet: ...". */
    void noBlocks() { p.blockCount = 0; }

    void setStatus (const juce::String& status, const juce::String& finalStatus)
    {
        // Both texts change under one lock, so a reader that takes the same mutex never sees a new
        // status beside an old final one. The pair matters because the status line leaves out a
        // status equal to the final one.
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.statusText = status;
        p.analysis.resultStatus = finalStatus;
    }

    VelmoraVocalProcessor p;
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (p);
};

// Expected both as the title of the empty roll and as the whole status line, so the two places
// must keep the same wording.
const juce::String noAudio = "The DAW sends this plugin no audio yet: play the track (or select it)";
} // namespace

TEST_F (EditorTexts, TheEmptyRollNamesTheWayOfEachHostAndTheNoAudioHintTakesTheTitle)
{
    using K = DawHost::Kind;
    struct Case
    {
        DawHost host;
        juce::String title, body;
    };
    // In the rows with K::other the path alone has to pick the text: the Fender Studio Pro path
    // gets the same pair as K::studioOne, LUNA gets its own, and bitwig-studio falls through to
    // the general advice. Titles ending in ":" are sentences that the body completes, which
    // matters for the second half of the loop.
    const Case cases[] = {
        { { K::abletonLive, "/Applications/Live" }, "Live: put Velmora Link on the master track, nothing to play",
          "without Max for Live: right-click the track, Freeze Track, then Unfreeze Track" },
        { { K::studioOne, "" }, "Drag Velmora Vocal from the browser onto the vocal event",
          "not on an insert: there it hears the track only as it plays" },
        { { K::other, "/opt/Fender Studio Pro/studio" }, "Drag Velmora Vocal from the browser onto the vocal event",
          "not on an insert: there it hears the track only as it plays" },
        { { K::other, "/Applications/LUNA.app/Contents/MacOS/LUNA" }, "LUNA: on the vocal track, WARP > ARA > Velmora Vocal",
          "not on an insert; not in that menu? Settings > Manage Plugins, rescan it (VST3)" },
        { { K::cubaseOrNuendo, "" }, "Cubase: select the vocal event, then Audio > Extensions > Velmora Vocal",
          "not on an insert: there it hears the track only as it plays (take it off the insert)" },
        { { K::reaper, "" }, "Play the track once, or render it offline to have it in seconds:",
          "REAPER: select the item, Shift+E (its take FX chain), add Velmora Vocal there: ARA, nothing to play" },
        { { K::logic, "" }, "Play the track once, or render it offline to have it in seconds:",
          "Logic: select the region, Track > Bounce in Place (Ctrl B), then delete the bounce" },
        { { K::flStudio, "" }, "Play the track once, or render it offline to have it in seconds:",
          "FL Studio: route the vocal clip's channel to this mixer insert and play it through once in SONG mode" },
        { { K::other, "/usr/bin/bitwig-studio" }, "Play the track once, or render it offline to have it in seconds:",
          "bounce in place, freeze, or export the track" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title + " / " + c.host.path);
        editor->host = c.host;
        // The previous round ended with noBlocks(), so the count must go back to 1, or the host's
        // own title would be hidden by the no-audio hint.
        p.blockCount = 1;
        EXPECT_EQ (editor->emptyRollTexts(), std::make_pair (c.title, c.body));

        // A no-audio hint becomes the title; the host's title moves to the
        // body unless it leads into the body (ends with ":").
        noBlocks();
        const auto [title, body] = editor->emptyRollTexts();
        EXPECT_EQ (title, noAudio);
        // For Cubase the body becomes "Cubase: select the vocal event, ..." and the remark about
        // the insert is dropped. For REAPER the title ends with ":" and would lead nowhere as a
        // body, so the Shift+E text stays.
        EXPECT_EQ (body, c.title.endsWith (":") ? c.body : c.title);
    }

    // The timer hands them to the roll.
    editor->stopTimer();
    // The last round of the loop left the block count at 0, so the tick is expected to deliver the
    // no-audio title with Live's title as the body.
    editor->host = { K::abletonLive, "" };
    editor->timerCallback();
    EXPECT_EQ (editor->noteView.emptyText, noAudio);
    EXPECT_EQ (editor->noteView.emptyBody, "Live: put Velmora Link on the master track, nothing to play");
}

TEST_F (EditorTexts, DawBounceHintsByHost)
{
    using K = DawHost::Kind;
    EXPECT_EQ (dawBounceHint ({ K::abletonLive, "" }),
               "Live Suite: Velmora Link on the master (Max for Live), nothing to play; else right-click the track, Freeze Track, then Unfreeze");
    EXPECT_EQ (dawBounceHint ({ K::cubaseOrNuendo, "" }),
               "Cubase: select the event, Audio > Extensions > Velmora Vocal (ARA: nothing to play); or Edit > Render in Place");
    // Studio One has its own text on the empty roll but gets the general bounce advice here, so
    // the two functions choose by host separately.
    EXPECT_EQ (dawBounceHint ({ K::studioOne, "" }), "bounce in place, freeze, or export the track");
    // The test program is no DAW.
    EXPECT_EQ (DawHost::current().kind, K::other);
}

TEST_F (EditorTexts, TheStatusLineCarriesTheStatusOrTheRoutingHintsAndTheClipCounts)
{
    auto& e = *editor;
    setStatus ("Finding the notes", "Done: 12 notes");
    EXPECT_EQ (e.statusLine(), "Finding the notes");
    setStatus ("Done: 12 notes", "Done: 12 notes"); // the final status of the last run is not repeated
    EXPECT_EQ (e.statusLine(), "");

    // Warped and stretched clips, with the separator only after text.
    p.warpedLinkClips = 2;
    // The status still equals the final one and is left out, so the clip text comes first and must
    // not start with a separator.
    EXPECT_EQ (e.statusLine(), "2 clips are warped in Live: laid as recorded (Warp off, or consolidate it, for it to match)");
    p.warpedLinkClips = 0;
    p.stretchedClips = 1;
    setStatus ("Finding the notes", "");
    // The separator is a middle dot, two bytes in UTF-8, so the literal has to go through
    // fromUTF8: juce::String reads a plain char literal as ASCII.
    EXPECT_EQ (e.statusLine(), juce::String::fromUTF8 ("Finding the notes \xc2\xb7 1 clip is stretched in the DAW: heard here at the speed sung (unstretch it, or bounce it first)"));
    p.warpedLinkClips = 1;
    p.stretchedClips = 3;
    EXPECT_EQ (e.statusLine(), juce::String::fromUTF8 ("Finding the notes \xc2\xb7 1 clip is warped in Live: laid as recorded (Warp off, or consolidate it, for it to match)"
                                                       " \xc2\xb7 3 clips are stretched in the DAW: heard here at the speed sung (unstretch it, or bounce it first)"));
    // The lines below are compared whole, so clip texts left on would be in the way.
    p.warpedLinkClips = 0;
    p.stretchedClips = 0;

    // The own output device, and a stalled own playback.
    p.deviceOutOpen = true;
    p.deviceOutName = "Built-in Audio";
    // The status is still "Finding the notes" here, yet the device text is expected alone: with no
    // analysis running it takes the place of the status instead of following it.
    EXPECT_EQ (e.statusLine(), "Playing straight to Built-in Audio (the system's default output, not the DAW's)");
    p.deviceOutOpen = false;

    p.ownPlaying = true;
    p.deviceOutFailed = true;
    // The last block came at 100000, so the clock now reads 401 ms after it and the playback
    // counts as stalled. Two ms less gives 399, which is within the limit.
    TestClock::now += 401; // blocks stop for more than 400 ms (no hint until 1.5 s)
    EXPECT_TRUE (p.ownPlaybackStalled());
    EXPECT_EQ (e.statusLine(), "Select the track in the DAW to hear it here (a standing DAW sends audio only to the selected track)");
    TestClock::now -= 2;
    EXPECT_FALSE (p.ownPlaybackStalled());
    // The clock goes back to 401 ms late so that the cleared failure flag is the only thing that
    // can end the stall.
    TestClock::now += 2;
    p.deviceOutFailed = false;
    EXPECT_FALSE (p.ownPlaybackStalled());
    p.ownPlaying = false;

    // The no-audio hint stands alone while no analysis runs.
    noBlocks();
    EXPECT_EQ (e.statusLine(), noAudio);
    // The status text was never cleared, so setting the busy flag is enough to bring it back in
    // front of the hint.
    p.analysis.busy = true;
    EXPECT_EQ (e.statusLine(), "Finding the notes");
    p.analysis.busy = false;
}

TEST_F (EditorTexts, AFailedRenderTakesTheStatusLineUntilALaterPostRenders)
{
    const auto lead = leadAnalysis (0.5, 0.0);
    // 24000 samples at 48000 Hz last 0.5 s, the same figure leadAnalysis is given.
    setLead (p, lead, std::vector<float> (24000, 0.5f), 48000.0, {}, renderWithPiece (lead, 48000.0, 0, { 0.1f }));
    // An unfinished status with an empty final one gives the failure text something to displace,
    // and something to come back at the end.
    setStatus ("Finding the notes", "");
    editor->stopTimer();
    editor->timerCallback();

    // The post is passed in as a function, so the helper decides when it runs and can make just
    // that render fail. The rest of the test means nothing without the failure, hence the ASSERT.
    ASSERT_TRUE (failNextRender (*p.retuner, [&] { p.retuner->post ({}); }));
    const juce::String failed = "The edits could not be sung (the render failed): edit again to retry";
    EXPECT_EQ (editor->statusLine(), failed);
    // statusLine() is worked out at each call, while statusText is what the last tick stored, so a
    // tick is needed before it can be compared.
    editor->timerCallback();
    EXPECT_EQ (editor->statusText, failed) << "the timer shows it";

    p.retuner->post ({});
    // The render finishes outside this thread's control, so the test polls for it, for at least 10
    // s (2000 waits of 5 ms) before it gives up.
    for (int i = 0; i < 2000 && ! p.retuner->isCurrent(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_TRUE (p.retuner->isCurrent());
    editor->timerCallback();
    EXPECT_EQ (editor->statusText, "Finding the notes");
}

TEST (EditorWindow, TheStandaloneProgramsOwnPlaybackNeverStalls)
{
    MainProcessor p;
    // These two flags, with late blocks, stall a plug-in in the status line test above; a
    // MainProcessor must answer false with them set.
    p.ownPlaying = true;
    p.deviceOutFailed = true;
    EXPECT_FALSE (p.ownPlaybackStalled());
}
