/*
 * Tests the breath detector's steps on small hand-made pitch lines: measuring how clean a take
 * sounds, building the input rows, running the model in chunks, and decoding its probabilities
 * into breath frames. The model is replaced by lambdas with predictable answers, and breath
 * patterns are written as strings in which # marks a breath frame.
 */
#include "analysis/BreathDetection.h"
#include "analysis/SegmenterInput.h"
#include "analysis/TakeSound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
/** A line of frames frames at level rms, unvoiced. */
PitchLine flatLine (size_t frames, double rms = 0.1)
{
    PitchLine line;
    line.frames.write().resize (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        line.frames.write()[i].time = static_cast<double> (i) * 0.01;
        line.frames.write()[i].rms = rms;
    }
    return line;
}

// Voices the frames from `from` up to but not including `to`, which must not exceed the line's
// length.
void voice (PitchLine& line, size_t from, size_t to, double confidence)
{
    for (size_t i = from; i < to; ++i)
    {
        line.frames.write()[i].f0 = 220.0;
        line.frames.write()[i].confidence = confidence;
    }
}

std::vector<float> melOf (const PitchLine& line)
{
    return std::vector<float> (128 * line.frames.size(), -11.5f);
}

TEST (MeasureTakeSound, Cases)
{
    struct Case
    {
        const char* what;
        std::vector<double> confidences; // of the first frames, the rest unvoiced
        size_t frames;
        double unvoicedShare, medianConfidence;
        bool clean;
    };
    // In the second case the confidences 0.2 and 0.1 do not count as voiced. That leaves 4 of 10
    // frames, an unvoiced share of 0.6, and of the sorted 0.7, 0.8, 0.9, 0.9 the upper middle is
    // 0.9. Its median is high enough, so the share makes it unclean; in the last case the median
    // of 0.8 does.
    const Case cases[] = {
        { "nothing voiced", {}, 10, 1.0, 0.0, true },
        { "even count takes the upper middle", { 0.9, 0.9, 0.8, 0.7, 0.2, 0.1 }, 10, 0.6, 0.9, false },
        { "clean", { 0.9, 0.9, 0.8, 0.7, 0.95, 0.95 }, 10, 0.4, 0.9, true },
        { "median under 0.86", { 0.9, 0.8, 0.7 }, 5, 0.4, 0.8, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto line = flatLine (c.frames);
        for (size_t i = 0; i < c.confidences.size(); ++i)
            voice (line, i, i + 1, c.confidences[i]);

        const auto sound = measureTakeSound (line, melOf (line));
        EXPECT_NEAR (sound.unvoicedShare, c.unvoicedShare, 1e-12);
        EXPECT_EQ (sound.medianConfidence, c.medianConfidence);
        EXPECT_EQ (sound.clean, c.clean);
    }
}

TEST (MeasureTakeSound, QuietFramesAndUnusableInputDoNotCount)
{
    auto line = flatLine (100);
    voice (line, 0, 60, 0.95);
    for (size_t i = 60; i < 100; ++i)
        line.frames.write()[i].rms = 0.001; // 40 dB down: not loud
    // The 60 loud frames are all voiced, giving a share of 0; counting the quiet ones would give
    // 0.4.
    const auto sound = measureTakeSound (line, melOf (line));
    EXPECT_EQ (sound.unvoicedShare, 0.0);
    EXPECT_TRUE (sound.clean);

    // Without mel values nothing is measured, although the line has voiced frames: the median
    // stays 0 and the take counts as clean.
    const auto empty = measureTakeSound (line, {});
    EXPECT_EQ (empty.medianConfidence, 0.0);
    EXPECT_TRUE (empty.clean);
    EXPECT_TRUE (measureTakeSound (PitchLine {}, {}).clean);
}

TEST (BreathInput, SharedFeaturesAndTheRelativeLevel)
{
    auto line = flatLine (20);
    line.frames.write()[5].rms = 0.01; // 20 dB under the rest
    const std::vector<float> onsets (20, 0.0f);
    const auto rows = breathInput (line, onsets, melOf (line));
    ASSERT_EQ (rows.size(), 20u * 135);
    // The last of a frame's 135 values is its level against the take's loud level, in units of 20
    // dB: 0.01 against 0.1 gives -1.
    EXPECT_NEAR (rows[5 * 135 + 134], -1.0f, 1e-5);
    EXPECT_NEAR (rows[6 * 135 + 134], 0.0f, 1e-5);

    try
    {
        breathInput (line, std::vector<float> (19), melOf (line));
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "breathInput: the onsets and the line differ in frames");
    }
}

TEST (BreathInChunks, OneCallUpTo8000FramesThenChunks)
{
    std::vector<std::pair<int64_t, int64_t>> windows; // first row's frame, count
    // Answers each frame with the first value of its row, which the test sets to the frame's
    // number. The joined result must therefore count up by one per frame, and rows[0] tells where
    // a chunk began.
    const SegmenterCall call = [&windows] (const std::vector<float>& rows, int64_t frames)
    {
        windows.emplace_back (static_cast<int64_t> (rows[0]), frames);
        std::vector<float> out (static_cast<size_t> (frames));
        for (int64_t i = 0; i < frames; ++i)
            out[static_cast<size_t> (i)] = rows[static_cast<size_t> (i) * 135];
        return out;
    };

    for (const int64_t frames : { int64_t { 8000 }, int64_t { 8001 } })
    {
        windows.clear();
        std::vector<float> rows (static_cast<size_t> (frames) * 135);
        for (int64_t i = 0; i < frames; ++i)
            rows[static_cast<size_t> (i) * 135] = static_cast<float> (i);

        const auto result = breathInChunks (call, rows, frames);
        ASSERT_EQ (result.size(), static_cast<size_t> (frames));
        // Steps of 997 reach 5982 and 6979, both inside the overlap of the two chunks, frames 5000
        // to 6999.
        for (int64_t i = 0; i < frames; i += 997)
            EXPECT_EQ (result[static_cast<size_t> (i)], static_cast<float> (i));

        if (frames == 8000)
            EXPECT_EQ (windows, (std::vector<std::pair<int64_t, int64_t>> { { 0, 8000 } }));
        else
            EXPECT_EQ (windows, (std::vector<std::pair<int64_t, int64_t>> { { 0, 7000 }, { 5000, 3001 } }));
    }
}

TEST (BreathInChunks, AShortAnswerLeavesItsChunkAtZero)
{
    int calls = 0;
    const SegmenterCall call = [&calls] (const std::vector<float>&, int64_t frames)
    { return std::vector<float> (static_cast<size_t> (++calls == 1 ? frames - 1 : frames), 1.0f); };

    // 9000 frames make the chunks 0 to 6999 and 5000 to 8999. The first answer is one value short
    // and is ignored as a whole. The second counts from 6000, the middle of the overlap, so the
    // frames before that stay 0.
    const auto result = breathInChunks (call, std::vector<float> (9000 * 135), 9000);
    EXPECT_EQ (result[0], 0.0f);
    EXPECT_EQ (result[5999], 0.0f);
    EXPECT_EQ (result[6000], 1.0f);
}

std::vector<float> probabilitiesOf (const std::string& pattern)
{
    std::vector<float> p;
    for (const char c : pattern)
        p.push_back (c == '#' ? 0.9f : 0.1f);
    return p;
}

std::string patternOf (const std::vector<uint8_t>& breaths)
{
    std::string s;
    for (const auto b : breaths)
        s += b != 0 ? '#' : '.';
    return s;
}

TEST (DecodeBreaths, GateCases)
{
    struct Case
    {
        const char* what;
        std::string probabilities;
        std::string expected;
    };
    // Gaps are closed before runs are measured: 4 + 3 + 4 frames join into a run of 11 and stay,
    // while two runs of 5 with a gap of 4 between them are each under 8 and go.
    const Case cases[] = {
        { "a run of 7 is too short", "..#######..", "..........." },
        { "a run of 8 stays", "..########..", "..########.." },
        { "a gap of 3 closes", "..####...####..", "..###########.." },
        { "a gap of 4 stays open", "..#####....#####..", ".................." },
        { "end gaps never close", "..##########", "..##########" },
    };
    const BreathGate gate;
    for (const auto& c : cases)
    {
        const auto line = flatLine (c.probabilities.size());
        EXPECT_EQ (patternOf (decodeBreaths (probabilitiesOf (c.probabilities), line, gate)), c.expected) << c.what;
    }
}

TEST (DecodeBreaths, SungRunsAreDroppedAndLoudSungEndsTrimmed)
{
    const BreathGate gate;
    const auto p = probabilitiesOf ("..##########..");

    auto sung = flatLine (14);
    voice (sung, 2, 12, 0.9);
    EXPECT_EQ (patternOf (decodeBreaths (p, sung, gate)), "..............");

    // Voiced frames 2, 3 and 9 to 11 are cut from the ends of the run, leaving 4 to 8. These five
    // stay although a run needs 8, so the length is tested before the trimming.
    auto ends = flatLine (14);
    voice (ends, 2, 4, 0.9);
    voice (ends, 9, 12, 0.9);
    EXPECT_EQ (patternOf (decodeBreaths (p, ends, gate)), "....#####.....");

    auto mostly = flatLine (14);
    voice (mostly, 2, 5, 0.9);
    voice (mostly, 8, 12, 0.9);
    EXPECT_EQ (patternOf (decodeBreaths (p, mostly, gate)), "..............") << "three frames left are not enough";

    // Probabilities shorter than the line: frames past them are no breaths.
    EXPECT_EQ (patternOf (decodeBreaths (probabilitiesOf ("..########"), flatLine (14), gate)), "..########....");
}

TEST (DecodeBreaths, TheQuietRunTestNeedsUnderDb)
{
    // The breath frames sit 55 dB under the take's loud level.
    auto line = flatLine (100, 0.5);
    for (size_t i = 40; i < 50; ++i)
        line.frames.write()[i].rms = 0.5 * std::pow (10.0, -55.0 / 20.0);
    std::vector<float> p (100, 0.0f);
    for (size_t i = 40; i < 50; ++i)
        p[i] = 0.9f;

    BreathGate gate;
    const auto heard = decodeBreaths (p, line, gate);
    EXPECT_EQ (std::count (heard.begin(), heard.end(), 1), 10);
    // The run lies at -55 dB, under this limit, and is now dropped; the default gate above kept
    // all ten frames.
    gate.underDb = -50.0;
    const auto quiet = decodeBreaths (p, line, gate);
    EXPECT_EQ (std::count (quiet.begin(), quiet.end(), 1), 0);
}
} // namespace
