/*
 * Checks the live pitch line, from the queue of audio blocks to the table of 10 ms frames that is
 * read back. The queue and table tests call queueBlock, takeNewest and deliver directly, without a
 * thread. The thread tests push audio and poll changeCount or hasFailed until the worker has
 * reacted. They create a ModelsHome before the LiveLine, so that the model folder is in place when
 * the worker looks for it and outlives the object.
 */
#include "analysis/LiveLine.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// The fields are samples, rate, start of the audio, and the span to keep. The audio reaches up to
// 13 s back from c but not before the take begins, and the kept span is 0.64 s, or 64 frames.
LiveLine::Block block (double c)
{
    return { std::vector<float> (10, 0.0f), 44100.0, std::max (c - 13.0, 0.0), c, c + 0.64 };
}

PitchLine lineOf (std::initializer_list<std::pair<double, double>> frames)
{
    PitchLine line;
    // Times count from the start of the block; deliver adds the block's own start to them.
    for (const auto& [f0, confidence] : frames)
        line.frames.write().push_back ({ 0.01 * (double) line.frames.size(), f0, confidence, 0.1 });
    return line;
}

std::vector<float> tone (double seconds, double rate, double hz)
{
    std::vector<float> samples ((size_t) (seconds * rate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) i / rate);
    return samples;
}

// Gives up after 3000 waits of 5 ms, about 15 s, and then tests the condition once more.
bool waitFor (const std::function<bool()>& condition)
{
    for (int i = 0; i < 3000 && ! condition(); ++i)
        std::this_thread::sleep_for (5ms);
    return condition();
}

/** XDG_DATA_HOME pointed at a fresh folder, optionally holding the
    generated ctx model. */
struct ModelsHome
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-live", "");
    std::optional<std::string> previous;

    explicit ModelsHome (bool withCtx)
    {
        // The text is copied because a later setenv may invalidate the pointer. The empty optional
        // records that the variable was not set, so the destructor removes it instead of setting
        // it to nothing.
        if (const char* old = std::getenv ("XDG_DATA_HOME"))
            previous = old;
        ::setenv ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        const auto models = root.getChildFile ("data/Velmora Vocal/Models");
        models.createDirectory();
        if (withCtx)
            juce::File (VELMORA_TEST_MODELS_DIR).getChildFile ("ctx.onnx").copyFileTo (models.getChildFile ("ctx.onnx"));
    }

    ~ModelsHome()
    {
        if (previous)
            ::setenv ("XDG_DATA_HOME", previous->c_str(), 1);
        else
            ::unsetenv ("XDG_DATA_HOME");
        root.deleteRecursively();
    }
};
} // namespace

TEST (LiveLineQueue, TheSeventeenthBlockDropsTheOldest)
{
    std::deque<LiveLine::Block> queue;
    for (int i = 0; i < 17; ++i)
        LiveLine::queueBlock (queue, block (i));

    ASSERT_EQ (queue.size(), 16u);
    EXPECT_EQ (queue.front().keepFrom, 1.0);
    EXPECT_EQ (queue.back().keepFrom, 16.0);
}

TEST (LiveLineQueue, TheNewestBlockTakesOverTheSpansItCovers)
{
    struct Case
    {
        const char* name;
        std::vector<LiveLine::Block> queued;
        double keepFrom;
    };
    // The first row's newest block has audio from 0 s, so it can cover all three spans. In the
    // other rows its audio starts at 19.9 s and an older span has to begin at 20.22 s or later:
    // 20.1 is too early for the pitch to have enough audio before it.
    const std::vector<Case> cases {
        { "three blocks from the start of the take: the newest delivers from 10.00", { block (10.0), block (10.64), block (11.28) }, 10.0 },
        { "an older span less than 0.32 s after the newest block's start is not taken",
          { { {}, 44100.0, 0.0, 20.1, 20.74 }, { { 0.0f }, 44100.0, 19.9, 21.0, 21.64 } }, 21.0 },
        { "an older span at exactly 0.32 s is taken",
          { { {}, 44100.0, 0.0, 20.22, 20.86 }, { { 0.0f }, 44100.0, 19.9, 21.0, 21.64 } }, 20.22 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::deque<LiveLine::Block> queue (c.queued.begin(), c.queued.end());
        const auto taken = LiveLine::takeNewest (queue);
        ASSERT_TRUE (taken.has_value());
        EXPECT_NEAR (taken->keepFrom, c.keepFrom, 1e-12);
        EXPECT_EQ (taken->keepTo, c.queued.back().keepTo);
        // The older blocks are used up as well, whether or not their spans were taken over.
        EXPECT_TRUE (queue.empty());
    }

    std::deque<LiveLine::Block> empty;
    EXPECT_FALSE (LiveLine::takeNewest (empty).has_value());
}

TEST (LiveLinePages, FramesNeedConfidenceAndStayInsideTheTable)
{
    LiveLine live;

    // Unvoiced frames where no page exists allocate nothing.
    live.deliver (lineOf ({ { 0.0, 0.0 }, { 245.3, 0.44 } }), 100.0, 100.0, 101.0);
    EXPECT_EQ (live.frame (10000), 0.0f);
    EXPECT_EQ (live.frame (10001), 0.0f);

    // The line covers 100.00 to 100.03 s and the span ends at 100.025, so the fourth frame is
    // dropped although it is confident.
    live.deliver (lineOf ({ { 245.3, 0.45 }, { 245.3, 0.44 }, { 300.0, 0.9 }, { 310.0, 0.9 } }), 100.0, 100.0, 100.025);
    EXPECT_FLOAT_EQ (live.frame (10000), 245.3f);
    EXPECT_EQ (live.frame (10001), 0.0f);
    EXPECT_FLOAT_EQ (live.frame (10002), 300.0f);
    EXPECT_EQ (live.frame (10003), 0.0f); // after keepTo

    // A later block's unvoiced frame overwrites in an existing page.
    live.deliver (lineOf ({ { 0.0, 0.0 } }), 100.0, 100.0, 101.0);
    EXPECT_EQ (live.frame (10000), 0.0f);

    // Time 10799.99 s is index 1079999, the last of the three hours the table holds. The span is
    // wide open here, so it is the table's end that stops the second frame.
    live.deliver (lineOf ({ { 200.0, 0.9 }, { 201.0, 0.9 } }), 10799.99, 0.0, 20000.0);
    EXPECT_FLOAT_EQ (live.frame (LiveLine::kFrames - 1), 200.0f);
    EXPECT_EQ (live.frame (LiveLine::kFrames), 0.0f);
    EXPECT_EQ (live.frame (-1), 0.0f);

    live.clearFrame (LiveLine::kFrames - 1);
    live.clearFrame (5); // no page there: nothing happens
    EXPECT_EQ (live.frame (LiveLine::kFrames - 1), 0.0f);
    EXPECT_EQ (live.frame (5), 0.0f);
}

TEST (LiveLineThread, WithoutACtxModelEveryBlockIsDiscarded)
{
    ModelsHome home (false);
    LiveLine live;
    EXPECT_FALSE (live.isThreadRunning());

    live.push (tone (2.0, 44100.0, 220.0), 44100.0, 10.0, 11.0, 11.64);
    EXPECT_TRUE (live.isThreadRunning());
    ASSERT_TRUE (waitFor ([&] { return live.hasFailed(); }));

    live.push (tone (2.0, 44100.0, 220.0), 44100.0, 10.0, 11.0, 11.64);
    // That nothing happens cannot be polled for, so the worker gets a short fixed time to do
    // something wrong.
    std::this_thread::sleep_for (50ms);
    EXPECT_EQ (live.changeCount.load(), 0);
    EXPECT_EQ (live.frame (1100), 0.0f);
}

TEST (LiveLineThread, DrawsTheLiveLineOfArrivingAudio)
{
    ModelsHome home (true);
    LiveLine live;
    live.push (tone (2.0, 44100.0, 220.0), 44100.0, 10.0, 11.0, 11.64);
    // Waiting for failure too ends the test at once when the model cannot be used, instead of
    // after the full timeout.
    ASSERT_TRUE (waitFor ([&] { return live.changeCount.load() > 0 || live.hasFailed(); }));
    ASSERT_FALSE (live.hasFailed());

    int voiced = 0;
    for (int64_t i = 1100; i < 1164; ++i)
        if (std::abs (live.frame (i) - 220.0f) < 220.0f * 0.03f)
            ++voiced;
    EXPECT_GE (voiced, 60);
    EXPECT_EQ (live.frame (1099), 0.0f);
    EXPECT_EQ (live.frame (1164), 0.0f);

    // Silence over the same span clears it; the count rises again.
    const int before = live.changeCount.load();
    live.push (std::vector<float> (88200, 0.0f), 44100.0, 10.0, 11.0, 11.64);
    // Reading the frame right after the count has risen relies on the frames being stored before
    // the count goes up.
    ASSERT_TRUE (waitFor ([&] { return live.changeCount.load() > before; }));
    EXPECT_EQ (live.frame (1120), 0.0f);
}
