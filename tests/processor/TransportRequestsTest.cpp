/*
 * Checks what play, stop and go-to requests do in three settings: standalone, as a plugin without
 * control of the DAW, and bound to an ARA host. In the first two the processor moves its own
 * position and playing flag; with a host it only passes the request on and logs it.
 * FakeHostControllers records the requests in order, and HostDocument ties it to a document that a
 * processor can be bound to. The tests set the playhead, the host's playing flag and the analysis
 * result directly in place of a running DAW.
 */
#include <gtest/gtest.h>

#include "daw/VelmoraDocumentController.h"
#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

#include <thread>

namespace
{
// The host's transport and model update controllers, recording what they are asked.
struct FakeHostControllers final : ara::HostPlaybackController, ara::HostModelUpdateController
{
    // One entry per request, in order. Positions go through std::to_string, which writes six
    // decimals, so 2.5 becomes "go 2.500000".
    std::vector<std::string> calls;
    bool changed = false;
    void requestStartPlayback() override { calls.push_back ("play"); }
    void requestStopPlayback() override { calls.push_back ("stop"); }
    void requestSetPlaybackPosition (double s) override { calls.push_back ("go " + std::to_string (s)); }
    void notifyDocumentDataChanged() override { changed = true; }
};

// A document of a host with those controllers; made before the processors
// bound to it, so that it outlives them.
struct HostDocument
{
    // Must stay declared before document, which is given its address and has to be destroyed
    // first.
    FakeHostControllers host;
    VelmoraDocumentController document { ara::HostInstance { nullptr, &host, &host }, {} };

    void bindAsPlaybackRenderer (VelmoraVocalProcessor& p) { p.bindToARA (document.getDocumentController(), ara::playbackRendererRole); }
};

std::shared_ptr<AnalysisResult> takeOf (double start, double duration)
{
    auto r = std::make_shared<AnalysisResult>();
    r->startTime = start;
    r->duration = duration;
    return r;
}

void publish (VelmoraVocalProcessor& p, std::shared_ptr<AnalysisResult> r)
{
    // The analysis thread shares currentResult, so it is replaced only under the mutex.
    std::lock_guard<std::mutex> lock (p.analysis.mutex);
    p.analysis.currentResult = std::move (r);
}
} // namespace

TEST (TransportRequests, StandaloneRewindsOnlyAtTheEndOfTheLongestTrack)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.takeLength = 10.005;
    // 5 ms before the end of the take counts as the end, so play starts again from 0.
    p.ownPosition = 10.0;
    p.playOrStop();
    EXPECT_TRUE (p.ownPlaying.load());
    EXPECT_DOUBLE_EQ (p.ownPosition.load(), 0.0);
    p.playOrStop();
    EXPECT_FALSE (p.ownPlaying.load());

    auto child = std::make_unique<VelmoraVocalProcessor>();
    child->takeLength = 20.0;
    p.extraTracks.push_back (std::move (child));
    p.ownPosition = 10.0;
    p.playOrStop();
    EXPECT_DOUBLE_EQ (p.ownPosition.load(), 10.0); // the longer track still plays on
}

TEST (TransportRequests, PluginWithoutDawControlPlaysTheTakeItself)
{
    VelmoraVocalProcessor p;
    publish (p, takeOf (4.0, 6.0));

    struct Case
    {
        double playhead, expectedStart;
    };
    // The take runs from 4.0 to 4.0 + 6.0 = 10.0 s. A playhead at 1.0 lies before it and one at
    // 9.97 is only 0.03 s from its end, so both start at 4.0.
    const Case cases[] = { { 5.0, 5.0 }, { 1.0, 4.0 }, { 9.97, 4.0 } }; // inside, before, in the last 0.05 s
    for (const auto& c : cases)
    {
        p.playhead = c.playhead;
        p.playOrStop();
        EXPECT_TRUE (p.ownPlaying.load());
        EXPECT_DOUBLE_EQ (p.ownPosition.load(), c.expectedStart) << c.playhead;
        EXPECT_DOUBLE_EQ (p.ownEnd.load(), 10.0);
        EXPECT_TRUE (p.locatePending.load());
        p.playOrStop(); // the second press stops
        EXPECT_FALSE (p.ownPlaying.load());
        // Cleared so that the next round sees the flag set by its own press.
        p.locatePending = false;
    }

    p.goTo (-3.0);
    EXPECT_DOUBLE_EQ (p.ownPosition.load(), 0.0);
    EXPECT_DOUBLE_EQ (p.playhead.load(), 0.0); // a stopped DAW's playhead moves at once
}

TEST (TransportRequests, WithAnAraHostOnlyTheDawIsAskedAndEveryRequestIsLogged)
{
    // The log is a file that outlasts a test, so old lines would spoil the counts below.
    araLogFile().deleteFile();
    HostDocument daw;
    VelmoraVocalProcessor p;
    publish (p, takeOf (0.0, 5.0));
    daw.bindAsPlaybackRenderer (p);

    // hostPlaying stays false between these two presses, so both ask for play: the choice follows
    // what the host reports, not what was asked last.
    p.playOrStop();
    p.playOrStop();
    p.hostPlaying = true;
    p.playOrStop();
    p.hostPlaying = false;
    p.goTo (2.5);

    EXPECT_EQ (daw.host.calls, (std::vector<std::string> { "play", "play", "stop", "go 2.500000" }));
    EXPECT_FALSE (p.ownPlaying.load());
    const auto log = araLogFile().loadFileAsString();
    const auto occurrences = [&log] (const char* text)
    {
        int n = 0;
        for (int i = log.indexOf (text); i >= 0; i = log.indexOf (i + 1, text))
            ++n;
        return n;
    };
    EXPECT_EQ (occurrences ("asked the DAW to play"), 2); // the repeat is logged too
    EXPECT_EQ (occurrences ("asked the DAW to stop"), 1);
    EXPECT_TRUE (log.contains ("asked the DAW to go to 2.50 s"));

    p.markChanged();
    EXPECT_TRUE (daw.host.changed);
}

// A request forgets the log's last line while an offline render may be
// writing its own lines on the render thread (ThreadSanitizer watches this).
TEST (TransportRequests, EveryRequestIsLoggedWhileARenderWritesTheLog)
{
    araLogFile().deleteFile();
    HostDocument daw;
    VelmoraVocalProcessor p;
    daw.bindAsPlaybackRenderer (p);

    constexpr int requests = 50;
    std::thread render ([&p]
    {
        // The two texts alternate, so that no render line repeats the one this thread wrote before
        // it.
        for (int i = 0; i < requests; ++i)
            writeAraLog (p, i % 2 == 0 ? "render line" : "another render line");
    });
    for (int i = 0; i < requests; ++i)
        p.goTo (1.0);
    // Joined before the log is read, and before p, which the thread uses, is destroyed.
    render.join();

    const auto log = araLogFile().loadFileAsString();
    int logged = 0;
    for (int i = log.indexOf ("asked the DAW to go to 1.00 s"); i >= 0; i = log.indexOf (i + 1, "asked the DAW to go to 1.00 s"))
        ++logged;
    EXPECT_EQ (logged, requests);
}
