#include "core/CaptureSpans.h"

#include "core/TakeCapture.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

using capturespans::SampleSpan;

namespace
{
// A low capture rate keeps forty minutes of capture small (100 samples a
// second, 3,000-sample chunks).
constexpr double rate = 100.0;

int64_t samplesAt (double seconds) { return (int64_t) (seconds * rate); }

class CaptureSpansTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capture = std::make_unique<TakeCapture>();
        capture->setInputChannels (1);
        capture->reset (rate);
    }

    /** Plays seconds [from, to) of the timeline through the capture step,
        as the audio thread would (offline, so the chunks are made here). */
    void play (double from, double to)
    {
        std::vector<float> input ((size_t) (samplesAt (to) - samplesAt (from)), 0.25f);
        const float* channels[] = { input.data() };
        ASSERT_TRUE (capture->captureBlock (channels, 1, (int) input.size(), samplesAt (from), true));
    }

    /** Lays seconds [from, to) into the maps the way a laid take does: the
        maps are marked, the last kept second is not. */
    void lay (double from, double to) { capture->markTakeSpan (samplesAt (from), samplesAt (to), false); }

    std::unique_ptr<TakeCapture> capture;
};

TEST_F (CaptureSpansTest, NothingHeardGivesTheEmptyHeardSpan)
{
    EXPECT_EQ (capturespans::keptSpan (*capture), (SampleSpan { -1, 0 }));

    auto unprepared = std::make_unique<TakeCapture>(); // capture rate 0
    unprepared->setHeardSpan (0, 1000);
    EXPECT_EQ (capturespans::keptSpan (*unprepared), (SampleSpan { 0, 1000 }));
}

TEST_F (CaptureSpansTest, UpToTwentyMinutesIsKeptWhole)
{
    // Fifteen minutes with a two-minute hole, heard from 0.5 s.
    play (0.5, 300.0);
    play (420.0, 900.0);
    EXPECT_EQ (capturespans::keptSpan (*capture), (SampleSpan { samplesAt (0.5), samplesAt (900.0) }));

    // Exactly 1,200 s is still whole.
    play (1100.0, 1200.5);
    EXPECT_EQ (capturespans::keptSpan (*capture), (SampleSpan { samplesAt (0.5), samplesAt (1200.5) }));
}

TEST_F (CaptureSpansTest, LongCaptureKeepsTheRunHoldingTheLastCapturedSecond)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<double, double>> passes; // played in this order
        SampleSpan expected;
    };

    const Case cases[] = {
        { "later run played last", { { 0.0, 1000.0 }, { 1120.0, 2400.0 } }, { samplesAt (1120.0), samplesAt (2400.0) } },
        { "earlier run played last", { { 1120.0, 2400.0 }, { 0.0, 1000.0 } }, { samplesAt (0.0), samplesAt (1000.0) } },
        { "shorter run played last", { { 0.0, 2000.0 }, { 2300.0, 2400.0 } }, { samplesAt (2300.0), samplesAt (2400.0) } },
        // The run starts at the first whole second; the heard start bounds it.
        { "run starts mid-second", { { 1900.0, 2400.0 }, { 10.5, 1300.0 } }, { samplesAt (10.5), samplesAt (1300.0) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        capture->reset (rate);
        for (const auto& [from, to] : c.passes)
            play (from, to);
        EXPECT_EQ (capturespans::keptSpan (*capture), c.expected);
    }
}

TEST_F (CaptureSpansTest, HolesOfUpTo61SecondsDoNotSplitARun)
{
    // Last captured second 999; the next pass starting at 1060 is 61 s after
    // it and continues the run, one starting at 1061 (62 s) starts a new run.
    struct Case
    {
        double secondStart;
        SampleSpan expected;
    };

    const Case cases[] = {
        { 1060.0, { samplesAt (0.0), samplesAt (2400.0) } },
        { 1061.0, { samplesAt (1061.0), samplesAt (2400.0) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.secondStart);
        capture->reset (rate);
        play (0.0, 1000.0);
        play (c.secondStart, 2400.0);
        EXPECT_EQ (capturespans::keptSpan (*capture), c.expected);
    }
}

TEST_F (CaptureSpansTest, WithoutALastCapturedSecondTheLongestRunWinsAndTheLaterOfEqualOnes)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<double, double>> runs;
        SampleSpan expected;
    };

    const Case cases[] = {
        { "longest first", { { 0.0, 900.0 }, { 1000.0, 1500.0 }, { 1600.0, 2400.0 } }, { samplesAt (0.0), samplesAt (900.0) } },
        { "equal runs", { { 0.0, 800.0 }, { 900.0, 1000.0 }, { 1600.0, 2400.0 } }, { samplesAt (1600.0), samplesAt (2400.0) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        capture->reset (rate);
        for (const auto& [from, to] : c.runs)
            lay (from, to);
        capture->setHeardSpan (samplesAt (c.runs.front().first), samplesAt (c.runs.back().second));
        ASSERT_EQ (capture->lastKeptSecond(), -1);
        EXPECT_EQ (capturespans::keptSpan (*capture), c.expected);
    }
}

TEST_F (CaptureSpansTest, CapturedSpanNeedsEveryTenMillisecondCell)
{
    play (10.0, 20.0);

    struct Case
    {
        double start, end;
        bool expected;
    };

    const Case cases[] = {
        { 10.0, 20.0, true },
        { 12.0, 12.5, true },
        { 10.0004, 19.9996, true }, // within the rounding allowance
        { 9.99, 15.0, false },
        { 15.0, 20.01, false },
        { 12.0, 12.0, false }, // empty
        { 15.0, 12.0, false }, // reversed
        { 0.0, std::numeric_limits<double>::infinity(), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.start << " to " << c.end);
        EXPECT_EQ (capturespans::capturedSpan (*capture, c.start, c.end), c.expected);
    }

    auto unprepared = std::make_unique<TakeCapture>();
    EXPECT_FALSE (capturespans::capturedSpan (*unprepared, 10.0, 20.0));
}

TEST_F (CaptureSpansTest, CapturedSpanEndsWithTheStore)
{
    lay (0.0, (double) TakeCapture::maxSeconds);

    EXPECT_TRUE (capturespans::capturedSpan (*capture, 10790.0, 10800.0));
    EXPECT_FALSE (capturespans::capturedSpan (*capture, 10790.0, 10800.5));
    EXPECT_FALSE (capturespans::capturedSpan (*capture, 10800.0, 10801.0));
    EXPECT_FALSE (capturespans::capturedSpan (*capture, 1.0e300, 2.0e300));
}
} // namespace
