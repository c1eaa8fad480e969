/*
 * Runs the real source reader against a fake host, from the channels' samples through the cache of
 * converted mid and side audio to the composed take. An update starts a read on another thread,
 * and its answer comes back to the processor, which composes the take or marks it to be composed
 * again. Gates hold a read between two chunks, so that a test can change or destroy things in the
 * middle of it. Two tests go further along the path: one lays regions with composeRegions
 * directly, the other checks how an offline render waits for a composition to settle.
 */
#include <gtest/gtest.h>

#include "ara/ReadAraSources.h"
#include "daw/AraFakeHost.h"
#include "core/AraLog.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cmath>
#include <limits>
#include <thread>

using namespace fakehost;

namespace
{
constexpr double rate = 8000.0; // the project's rate in these tests: small takes

std::vector<float> constant (double seconds, float value, double at = rate)
{
    return std::vector<float> ((size_t) std::llrint (seconds * at), value);
}

// A playback renderer bound to a fresh document at the project's rate,
// reading through the real source reader.
struct ReadSources : ::testing::Test
{
    ReadSources()
    {
        araLogFile().deleteFile();
        p.prepareToPlay (rate, 512);
        daw.bind (p, ara::playbackRendererRole);
    }

    ara::PlaybackRegion* play (ara::AudioSource* source, double start, double duration, double sourceStart = 0.0,
                               double sourceDuration = -1.0)
    {
        auto* region = daw.addRegion (track, source, start, duration, sourceStart, {}, sourceDuration);
        daw.giveRegion (p, region);
        return region;
    }

    FakeDaw daw;
    VelmoraVocalProcessor p;
    ara::RegionSequence* track = daw.addSequence();
};
} // namespace

TEST_F (ReadSources, ChannelsBecomeMidAndSide)
{
    struct Case
    {
        const char* what;
        std::vector<float> levels; // one constant level per channel
        float mid, side;
        bool hasSide;
    };
    const Case cases[] = {
        { "mono", { 0.5f }, 0.5f, 0.0f, false },
        { "stereo", { 0.6f, 0.2f }, 0.4f, 0.2f, true },
        { "four channels: the mean, the side of the first two", { 0.4f, 0.2f, 0.8f, 0.6f }, 0.5f, 0.1f, true },
    };
    double start = 0.0;
    for (const auto& c : cases)
    {
        std::vector<std::vector<float>> channels;
        for (auto level : c.levels)
            channels.push_back (constant (1.0, level));
        auto* source = daw.addSource (c.what, std::move (channels), rate);
        // The regions of earlier cases stay in the document and only leave the renderer, so the
        // take holds this case's region alone, 8000 samples.
        for (auto* region : daw.controller().getDocument().getRegionSequences()[0]->getPlaybackRegions())
            daw.takeRegion (p, region);
        play (source, start, 1.0);
        start += 10.0; // a new take each time
        ASSERT_TRUE (tickAndRead (p));

        ASSERT_NE (p.takeAudio0, nullptr) << c.what;
        ASSERT_EQ (p.takeAudio0->size(), 8000u) << c.what;
        EXPECT_FLOAT_EQ ((*p.takeAudio0)[4000], c.mid) << c.what;
        // A mono take has a null side pointer, while the cached source below has an empty side
        // vector; each needs its own test.
        EXPECT_EQ (p.takeAudio1 != nullptr, c.hasSide) << c.what;
        if (c.hasSide && p.takeAudio1 != nullptr)
        {
            EXPECT_FLOAT_EQ ((*p.takeAudio1)[4000], c.side) << c.what;
        }
        const auto& cached = p.sourceAudio.at (source);
        EXPECT_EQ (cached->side.empty(), ! c.hasSide) << c.what;
        EXPECT_EQ (cached->mid.size(), 8000u) << c.what;
    }
    // The peak is taken from the channels, not from the mix: the stereo source logs 0.600 though
    // its mid is 0.4.
    EXPECT_EQ (logLinesOf (p, "read a source: ").joinIntoString ("|"),
               "read a source: 8000 samples at 8000 Hz, 1 channel(s), peak 0.500|"
               "read a source: 8000 samples at 8000 Hz, 2 channel(s), peak 0.600|"
               "read a source: 8000 samples at 8000 Hz, 4 channel(s), peak 0.800");
}

TEST_F (ReadSources, NonFiniteSamplesBecomeSilenceBeforeThePeakIsMeasured)
{
    auto left = constant (1.0, 0.25f);
    left[10] = std::numeric_limits<float>::quiet_NaN();
    left[11] = std::numeric_limits<float>::infinity();
    left[12] = -std::numeric_limits<float>::infinity();
    auto* source = daw.addSource ("v", { left, constant (1.0, 0.25f) }, rate);
    play (source, 0.0, 1.0);
    ASSERT_TRUE (tickAndRead (p));

    for (size_t k : { 10u, 11u, 12u })
    {
        // The bad left sample counts as 0 against 0.25 on the right: mid 0.125, side (0 - 0.25) /
        // 2 = -0.125.
        EXPECT_FLOAT_EQ ((*p.takeAudio0)[k], 0.125f) << k;
        EXPECT_FLOAT_EQ ((*p.takeAudio1)[k], -0.125f) << k;
    }
    // Measured before the replacement, the infinite sample would have been the peak.
    EXPECT_EQ (logLinesOf (p, "read a source: ")[0], "read a source: 8000 samples at 8000 Hz, 2 channel(s), peak 0.250");
}

TEST_F (ReadSources, ASourceAtAnotherRateIsConvertedOnceAndKeepsItsOwnCount)
{
    auto* source = daw.addSource ("at 11025", { constant (2.0, 0.3f, 11025.0) }, 11025.0);
    play (source, 0.0, 2.0);
    ASSERT_TRUE (tickAndRead (p));

    const auto& cached = p.sourceAudio.at (source);
    // sourceSamples counts at the source's own rate, while the cached audio holds 2 * 8000 = 16000
    // converted samples.
    EXPECT_EQ (cached->sourceSamples, 22050);
    EXPECT_DOUBLE_EQ (cached->sampleRate, rate);
    EXPECT_EQ (cached->mid.size(), 16000u);
    EXPECT_NEAR (cached->mid[8000], 0.3f, 0.01f);
    EXPECT_DOUBLE_EQ (p.takeRate, rate);
    EXPECT_EQ (p.takeAudio0->size(), 16000u);
    EXPECT_EQ (logLinesOf (p, "read a source: ")[0], "read a source: 22050 samples at 11025 Hz, 1 channel(s), peak 0.300");

    // Read again with the regions changed: the cache serves it, nothing is read.
    const int reads = daw.audioOf (source).reads.load();
    // A second region changes the take and so needs a new composition, for which the converted
    // audio in the cache is enough.
    play (source, 5.0, 1.0);
    ASSERT_TRUE (tickAndRead (p));
    EXPECT_EQ (daw.audioOf (source).reads.load(), reads);
}

TEST_F (ReadSources, TheSourceIsReadInTwoSecondChunks)
{
    auto* source = daw.addSource ("5 s", { constant (5.0, 0.1f) }, rate);
    play (source, 0.0, 5.0);
    ASSERT_TRUE (tickAndRead (p));
    // The 40000 samples are read as 16000, 16000 and 8000.
    EXPECT_EQ (daw.audioOf (source).reads.load(), 3); // 2 s, 2 s, 1 s
}

TEST_F (ReadSources, AReaderFailingMidReadIsSaidAndReadAgainOnTheNextTick)
{
    auto* good = daw.addSource ("good", { constant (1.0, 0.1f) }, rate);
    auto* failing = daw.addSource ("failing", { constant (5.0, 0.2f) }, rate);
    // The 5 s need three chunks, so the first succeeds and the second fails, with the source
    // partly read.
    daw.audioOf (failing).failFromRead = 2;
    play (good, 0.0, 1.0);
    play (failing, 1.0, 5.0);
    ASSERT_TRUE (tickAndRead (p));

    EXPECT_FALSE (p.araComposed.load());
    EXPECT_FALSE (p.araReadPending.load());
    // One failed source holds back the whole take, the good one included. The flag makes the next
    // tick try again although no region has changed.
    EXPECT_TRUE (p.araRecompose);
    EXPECT_EQ (p.takeAudio0, nullptr);
    EXPECT_EQ (logLinesOf (p, "a source could not be read").joinIntoString ("|"),
               "a source could not be read (deleted or changed meanwhile): composed again");

    daw.audioOf (failing).failFromRead = 0;
    ASSERT_TRUE (tickAndRead (p));
    EXPECT_TRUE (p.araComposed.load());
    ASSERT_NE (p.takeAudio0, nullptr);
    EXPECT_EQ (p.takeAudio0->size(), 48000u);
}

TEST_F (ReadSources, ASourceChangedDuringItsReadIsReadAgain)
{
    auto* source = daw.addSource ("v", { constant (3.0, 0.1f) }, rate);
    ReadGate gate;
    // Holds the read before its second chunk, when the first 2 s have been read at the old level.
    // The gate is captured by reference and has to outlive the read.
    daw.audioOf (source).beforeRead = [&gate] (int call)
    {
        if (call == 2)
            gate.wait();
    };
    play (source, 0.0, 3.0);
    // Only started here and not waited for, as the test has to act while the read is held.
    p.updateAra();
    ASSERT_TRUE (gate.reached());

    // The host changes the samples between the two chunks of the read.
    for (auto& s : daw.audioOf (source).channels[0])
        s = 0.3f;
    daw.changeContent (source, 0);
    gate.open();
    ASSERT_TRUE (waitForRead (p));
    EXPECT_EQ (p.sourceAudio.count (source), 0u); // the audio of before is not kept
    EXPECT_TRUE (p.araRecompose);

    ASSERT_TRUE (tickAndRead (p));
    EXPECT_EQ (daw.audioOf (source).reads.load(), 4);
    ASSERT_EQ (p.sourceAudio.count (source), 1u);
    // Sample 100 lies in the first chunk, read as 0.1 the first time, so 0.3 shows that the whole
    // source was read again and not just its second chunk.
    EXPECT_FLOAT_EQ (p.sourceAudio.at (source)->mid[100], 0.3f);
    EXPECT_FLOAT_EQ ((*p.takeAudio0)[100], 0.3f);
}

TEST (ReadAraSources, ADestroyedProcessorsJobStopsAtItsNextChunkAndItsMessagesDoNothing)
{
    araLogFile().deleteFile();
    FakeDaw daw;
    auto p = std::make_unique<VelmoraVocalProcessor>();
    p->prepareToPlay (rate, 512);
    daw.bind (*p, ara::playbackRendererRole);
    auto* source = daw.addSource ("long", { constant (20.0, 0.1f) }, rate);
    daw.giveRegion (*p, daw.addRegion (daw.addSequence(), source, 0.0, 20.0));

    ReadGate gate;
    daw.audioOf (source).beforeRead = [&gate] (int call)
    {
        if (call == 2)
            gate.wait();
    };
    p->updateAra();
    ASSERT_TRUE (gate.reached());
    // The instance's log lines are found by its address, which has to be noted before the object
    // goes.
    const auto tag = juce::String::toHexString ((juce::pointer_sized_int) p.get());
    // Destroyed while its read is still held: the gate opens only afterwards, so the job goes on
    // without its processor.
    p.reset();
    gate.open();

    // Gives messages from the job their turn, and gives a job that did not stop the time to show
    // up in the read count.
    for (int i = 0; i < 20; ++i)
        pumpMessages (10);
    EXPECT_EQ (daw.audioOf (source).reads.load(), 2); // of ten chunks
    EXPECT_TRUE (logLinesWith (tag + " read a source").isEmpty());
}

TEST (ComposeRegions, RegionsAreLaidAtTheirSourcesSpeedAndCutAfterThreeHours)
{
    // Two fake sources at 100 Hz: a holds 3 s of stereo, b 20 s of mono.
    auto* a = reinterpret_cast<ara::AudioSource*> (0x10);
    // Both addresses are made up and serve as keys of the audio map; following one would be
    // invalid, so composeRegions has to work from the map.
    auto* b = reinterpret_cast<ara::AudioSource*> (0x20);
    auto audioOf = [] (size_t n, float mid, float side)
    {
        auto audio = std::make_shared<VelmoraVocalProcessor::AraSourceAudio>();
        audio->sampleRate = 100.0;
        audio->mid.assign (n, mid);
        if (side > 0.0f)
            audio->side.assign (n, side);
        return audio;
    };

    struct Case
    {
        const char* what;
        std::vector<TakeRegion> regions;
        size_t length;
        int stretched;
        std::vector<std::pair<size_t, float>> mids; // sample, value
        bool hasSide;
    };
    // At 100 Hz, sample numbers are hundredths of a second from the take's start. In the first
    // case the source ends after 3 s, so sample 250 has sound and 350 none. In the second, 8 s of
    // source are stretched to 10 s on the track. In the fourth, the first 0.5 s lie before the
    // source begins. The last take ends at 100 + 10800 = 10900 s, before its second region.
    const Case cases[] = {
        { "a region past its source's end is silent there",
          { { a, 1.0, 5.0, 0.0, 4.0, {} } }, 400, 0, { { 250, 0.5f }, { 350, 0.0f } }, true },
        { "a stretched region plays its playback duration at the source's speed",
          { { b, 0.0, 10.0, 2.0, 10.0 - 2.0, {} } }, 1000, 1, { { 0, 1.0f }, { 999, 1.0f } }, false },
        { "overlaps add up; a mono-only take has no side",
          { { b, 0.0, 2.0, 0.0, 2.0, {} }, { b, 1.0, 3.0, 0.0, 2.0, {} } }, 300, 0, { { 50, 1.0f }, { 150, 2.0f }, { 250, 1.0f } }, false },
        { "a region before the take's start in its source lays nothing there",
          { { b, 0.0, 1.0, -0.5, 0.5, {} } }, 100, 0, { { 10, 0.0f }, { 60, 1.0f } }, false },
        { "the take ends 10800 s after the first region's start",
          { { b, 100.0, 101.0, 0.0, 1.0, {} }, { b, 12000.0, 12001.0, 0.0, 1.0, {} } }, 1080000, 0, { { 50, 1.0f }, { 1079999, 0.0f } }, false },
    };
    for (const auto& c : cases)
    {
        AraReadResult r;
        r.sampleRate = 100.0;
        r.audio = { { a, audioOf (300, 0.5f, 0.25f) }, { b, audioOf (2000, 1.0f, 0.0f) } };
        r.regions = c.regions;
        composeRegions (r);
        EXPECT_DOUBLE_EQ (r.start, c.regions[0].start) << c.what;
        ASSERT_EQ (r.mid->size(), c.length) << c.what;
        EXPECT_EQ (r.stretchedClips, c.stretched) << c.what;
        for (const auto& [k, value] : c.mids)
            EXPECT_FLOAT_EQ ((*r.mid)[k], value) << c.what << " at " << k;
        // The map holds the stereo source in each case, so the side depends on the regions laid,
        // not on what was read.
        EXPECT_EQ (r.side != nullptr, c.hasSide) << c.what;
    }
}

TEST (ReadAraSources, AnOfflineRenderRightAfterACompositionWaitsOnlyAFewPolls)
{
    araLogFile().deleteFile();
    FakeDaw daw;
    VelmoraVocalProcessor p;
    p.millisecondClock = []() noexcept -> juce::uint32 { return 5000; }; // however slow this machine is
    p.prepareToPlay (rate, 256);
    daw.bind (p, ara::playbackRendererRole);
    auto* source = daw.addSource ("v", { constant (1.0, 0.1f) }, rate);
    daw.giveRegion (p, daw.addRegion (daw.addSequence(), source, 0.0, 1.0));
    p.updateAra();
    ASSERT_TRUE (waitForRead (p));
    ASSERT_TRUE (p.araComposed.load());

    // The render thread is not the message thread, so it waits.
    p.setNonRealtime (true);
    const auto pollsBefore = p.settleCount;
    std::thread render ([&p]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock (buffer, midi);
    });
    render.join();
    // With the clock standing still the composition never grows older, so only the count of polls
    // can end the wait.
    EXPECT_EQ (p.settleCount - pollsBefore, 3);
    EXPECT_FALSE (p.araWaitGaveUp);

    // A composition older than a second is ready at the first poll.
    ++p.composeCount;
    p.lastComposeTime = p.lastComposeTime.load() - 1000;
    EXPECT_TRUE (p.araSourcesReady());

    // While a read is pending nothing is ready, and polls are not counted.
    p.araReadPending = true;
    const auto polls = p.settleCount;
    EXPECT_FALSE (p.araSourcesReady());
    EXPECT_EQ (p.settleCount, polls);
}
