#include "core/PlaybackMatch.h"

#include "core/TakeCapture.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace
{
constexpr int blockSize = 441;

// A stand-in for a sung take: twelve partials at unrelated frequencies, so
// that its correlation has one clear peak within +-5 ms and can be shifted
// by any fraction of a sample.
double voiceAt (double t)
{
    static constexpr double freqs[] = { 180, 263, 347, 521, 733, 911, 1187, 1453, 1789, 2213, 2671, 3119 };
    double s = 0.0;

    for (size_t m = 0; m < std::size (freqs); ++m)
        s += 0.1 * std::sin (2.0 * std::numbers::pi * freqs[m] * t + 1.3 * (double) m);

    return s;
}

double otherAt (double t) { return 0.7 * std::sin (2.0 * std::numbers::pi * 611.0 * t) * std::sin (7.0 * t); }

PlaybackMatch::Block comparedBlock()
{
    PlaybackMatch::Block b;
    b.playing = true;
    b.takeComplete = true;
    return b;
}

class PlaybackMatchTest : public ::testing::Test
{
protected:
    /** A take of audioSeconds of voice at the rate, heard (captured) over heardSeconds. */
    void prepare (double newRate, double audioSeconds, double heardSeconds)
    {
        rate = newRate;
        take = std::make_unique<TakeCapture>();
        take->reset (rate);
        ASSERT_TRUE (take->ensureTakeChunk (0));

        std::vector<float> audio ((size_t) (audioSeconds * rate));
        for (size_t k = 0; k < audio.size(); ++k)
            audio[k] = (float) voiceAt ((double) k / rate);

        take->layAudio (0, 0, audio.data(), (int64_t) audio.size());
        take->setHeardSpan (0, (int64_t) (heardSeconds * rate));
        match.prepare (rate, 1024);
    }

    /** Plays count blocks from host sample f whose mono input at host sample
        k is input (k), split over two channels; returns the next position. */
    int64_t play (int64_t f, int count, const std::function<double (int64_t)>& input,
                  PlaybackMatch::Block block = comparedBlock())
    {
        left.resize (blockSize);
        right.resize (blockSize);
        const float* channels[] = { left.data(), right.data() };

        for (int b = 0; b < count; ++b, f += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const double s = input (f + i), d = 0.3 * std::sin (0.01 * (double) (f + i));
                left[(size_t) i] = (float) (s + d);
                right[(size_t) i] = (float) (s - d);
            }

            match.check (channels, 2, block, f, blockSize, *take);
        }

        return f;
    }

    /** The take played lagSamples late (fractions allowed) at a gain. */
    std::function<double (int64_t)> takeLate (double lagSamples, double gain = 1.0) const
    {
        const double r = rate;
        return [=] (int64_t k) { return gain * voiceAt (((double) k - lagSamples) / r); };
    }

    double rate = 44100.0;
    std::unique_ptr<TakeCapture> take;
    PlaybackMatch match;
    std::vector<float> left, right;
};
} // namespace

TEST_F (PlaybackMatchTest, PrepareSizesTheTaps)
{
    prepare (44100.0, 1.0, 1.0);
    EXPECT_EQ (match.taps(), 221);
    prepare (48000.0, 1.0, 1.0);
    EXPECT_EQ (match.taps(), 240);
}

TEST_F (PlaybackMatchTest, FindsTheLagAndTheLevel)
{
    struct Case
    {
        double rate, lag, gain;
    };

    const Case cases[] = {
        { 44100.0, 0.0, 1.0 },
        { 44100.0, 2.0, 1.0 },    // two samples late
        { 44100.0, 2.4, 1.0 },    // with a fraction
        { 44100.0, -37.0, 1.0 },  // early
        { 44100.0, 0.0, 0.5 },    // -6 dB
        { 48000.0, 96.0, 1.0 },   // 2 ms late
        { 96000.0, -150.0, 0.7 }, // every fourth sample compared
    };

    for (const auto& c : cases)
    {
        prepare (c.rate, 2.0, 2.0);
        play ((int64_t) (0.1 * c.rate), (int) (0.5 * c.rate / blockSize), takeLate (c.lag, c.gain));

        const auto what = ::testing::Message() << "rate " << c.rate << " lag " << c.lag << " gain " << c.gain;
        EXPECT_GT (match.matchValue.load(), 0.97) << what;
        EXPECT_NEAR (match.matchLag.load(), c.lag, 0.1) << what;
        EXPECT_NEAR (match.matchLagMs.load(), c.lag * 1000.0 / c.rate, 0.1 * 1000.0 / c.rate) << what;
        EXPECT_NEAR (match.matchLevel.load(), c.gain, 0.02 * c.gain) << what;
        EXPECT_FALSE (match.matchFailed.load()) << what;
    }
}

TEST_F (PlaybackMatchTest, ALagBeyondFiveMillisecondsIsNotFound)
{
    prepare (44100.0, 2.0, 2.0);
    play (4410, 40, takeLate (300.0));
    EXPECT_LT (match.matchValue.load(), 0.9);
    EXPECT_EQ (match.matchLag.load(), 0.0);
    EXPECT_EQ (match.matchLevel.load(), 0.0);
}

TEST_F (PlaybackMatchTest, ForeignAudioFailsAfter150MillisecondsAndAMatchClearsIt)
{
    prepare (44100.0, 2.0, 2.0);
    auto f = play (4410, 30, takeLate (0.0));
    ASSERT_GT (match.matchValue.load(), 0.97);

    // The DAW now plays something else: bad blocks for 150 ms before the flag.
    const auto other = [this] (int64_t k) { return otherAt ((double) k / rate); };
    f = play (f, 14, other);
    EXPECT_FALSE (match.matchFailed.load());
    f = play (f, 30, other);
    EXPECT_TRUE (match.matchFailed.load());
    EXPECT_LT (match.matchValue.load(), 0.92);

    // The flag survives a stop and a jump, and a good comparison clears it.
    PlaybackMatch::Block stopped;
    play (f, 3, other, stopped);
    EXPECT_TRUE (match.matchFailed.load());
    play (8820, 1, takeLate (0.0));
    EXPECT_FALSE (match.matchFailed.load());
}

TEST_F (PlaybackMatchTest, SoundWhereTheTakeIsSilentFailsOnlyAfter250MillisecondsCompared)
{
    // The take has audio in its first second, silence in the heard second after.
    prepare (44100.0, 1.0, 2.0);
    const auto other = [this] (int64_t k) { return otherAt ((double) k / rate); };

    auto f = play (48510, 24, other); // 24 x 441 samples: just below 0.25 s compared
    EXPECT_FALSE (match.matchFailed.load());
    EXPECT_EQ (match.matchValue.load(), 0.0);
    play (f, 1, other);
    EXPECT_TRUE (match.matchFailed.load());

    // A jump restarts the count: a second failure needs 0.25 s again.
    play (4410, 1, takeLate (0.0));
    ASSERT_FALSE (match.matchFailed.load());
    f = play (52920, 24, other);
    EXPECT_FALSE (match.matchFailed.load());
}

TEST_F (PlaybackMatchTest, SilenceOnBothSidesChangesNothing)
{
    prepare (44100.0, 1.0, 2.0);
    play (4410, 30, takeLate (3.0));
    const double value = match.matchValue.load(), lag = match.matchLag.load(), level = match.matchLevel.load();

    play (48510, 60, [] (int64_t) { return 0.0; });
    EXPECT_EQ (match.matchValue.load(), value);
    EXPECT_EQ (match.matchLag.load(), lag);
    EXPECT_EQ (match.matchLevel.load(), level);
    EXPECT_FALSE (match.matchFailed.load());
}

TEST_F (PlaybackMatchTest, ComparesOnlyTheDawPlayingTheCompleteCapturedTake)
{
    prepare (44100.0, 2.0, 1.0);

    struct Case
    {
        const char* what;
        PlaybackMatch::Block block;
        int64_t from;
    };

    auto own = comparedBlock();
    own.own = true;
    auto ara = comparedBlock();
    ara.araComposed = true;
    auto listening = comparedBlock();
    listening.listening = true;
    auto incomplete = comparedBlock();
    incomplete.takeComplete = false;

    const Case cases[] = {
        { "own playback", own, 4410 },
        { "ARA take", ara, 4410 },
        { "capturing", listening, 4410 },
        { "take incomplete", incomplete, 4410 },
        { "after the heard span", comparedBlock(), 44100 },
    };

    for (const auto& c : cases)
    {
        play (c.from, 30, takeLate (0.0), c.block);
        EXPECT_EQ (match.matchValue.load(), 0.0) << c.what;
    }
}

TEST_F (PlaybackMatchTest, TheEditsFadeOutWithin50MillisecondsOfAFailure)
{
    prepare (44100.0, 2.0, 2.0);
    play (4410, 30, takeLate (0.0, 0.5));

    EXPECT_EQ (match.levelTarget (true), 1.0f);
    EXPECT_NEAR (match.levelTarget (false), 0.5f, 0.01f);

    match.matchFailed = true;
    EXPECT_EQ (match.levelTarget (false), 0.0f);

    // Five blocks of 10 ms (a float residue of rounding may take one more).
    float level = 1.0f;
    for (int b = 0; b < 5; ++b)
        level = PlaybackMatch::nextLevel (level, match.levelTarget (false), blockSize, rate);

    EXPECT_LT (level, 1e-6f);
    EXPECT_EQ (PlaybackMatch::nextLevel (level, 0.0f, blockSize, rate), 0.0f);
    EXPECT_EQ (PlaybackMatch::nextLevel (0.0f, 0.5f, blockSize, rate), 0.2f);
    EXPECT_EQ (PlaybackMatch::nextLevel (0.45f, 0.5f, blockSize, rate), 0.5f);
}

TEST_F (PlaybackMatchTest, CheckingAllocatesNothing)
{
    prepare (44100.0, 2.0, 2.0);
    left.assign (1024, 0.1f);
    right.assign (1024, -0.05f);
    const float* channels[] = { left.data(), right.data() };

    AllocationCounter::Scope scope;

    for (int b = 0; b < 50; ++b)
        match.check (channels, 2, comparedBlock(), 4410 + 1024 * b, 1024, *take);

    match.check (channels, 2, PlaybackMatch::Block {}, 0, 1024, *take);
    EXPECT_EQ (scope.allocations(), 0u);
}
