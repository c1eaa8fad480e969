/*
 * Checks the arithmetic that turns one note of a take into an audition clip, then the rendered
 * clip as a whole. The first tests pin the helpers for span, hold point, harmonics and median
 * pitch; the last two run renderAuditionClip on synthetic takes and compare the clip with the
 * take, with those helpers or with the expected pitch. The takes are made with a known frequency,
 * so the expected numbers can be worked out by hand.
 */
#include "core/SungTake.h"
#include "processor/AuditionClip.h"
#include "retune/PitchFrames.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
std::vector<double> framesOf (const SungTake& take)
{
    // One frame per 10 ms plus one for time 0: 44100 samples at 44.1 kHz give 100 + 1 = 101.
    const int frames = (int) std::floor ((double) take.audio->size() / (take.rate * 0.01)) + 1;
    return pitchFramesOf (*take.analysis, frames);
}
} // namespace

TEST (AuditionClip, SpanIsTheNoteWithFiftyMillisecondsOnTheFrameGrid)
{
    struct Case
    {
        double start, duration;
        int first, last;
        int64_t begin, end;
    };
    // A take of 1 s at 44.1 kHz: 101 frames, 44100 samples.
    const Case cases[] = {
        { 0.02, 0.3, 0, 37, 0, 16317 },         // at the very start: from sample 0
        { 0.505, 0.2, 45, 76, 19845, 33516 },   // inside the take
        { 0.905, 0.3, 85, 101, 37485, 44100 },  // cut at the take's end
        { 2.0, 0.5, 101, 101, 44541, 44100 },   // beyond the take: empty
    };
    // The second case worked through: 0.505 - 0.05 = 0.455 s rounds down to frame 45, 0.705 + 0.05
    // = 0.755 s rounds up to frame 76, and 441 samples a frame make that 19845 to 33516. In the
    // last case begin is 101 * 441 = 44541, past the end, so empty has to mean begin >= end and
    // not equality.
    for (const auto& c : cases)
    {
        const auto span = auditionSpanOf (c.start, c.duration, 101, 44100.0, 44100);
        EXPECT_EQ (span.firstFrame, c.first) << c.start;
        EXPECT_EQ (span.lastFrame, c.last) << c.start;
        EXPECT_EQ (span.begin, c.begin) << c.start;
        EXPECT_EQ (span.end, c.end) << c.start;
        EXPECT_EQ (span.empty(), c.begin >= c.end) << c.start;
    }
    // Comparisons with NaN are false, so it can slip past plain range checks; such a start has to
    // give an empty span.
    EXPECT_TRUE (auditionSpanOf (std::nan (""), 0.2, 101, 44100.0, 44100).empty());
}

TEST (AuditionClip, HoldsFromTheMiddleOfShortNotesAndSixtyPercentIntoLongOnes)
{
    // first frame 95: the note starts 55 ms = 2425.5 samples into the clip.
    EXPECT_NEAR (holdPointOf (1.005, 0.1, 95, 44100.0), 2205.0 + 2425.5, 1e-6);
    // A note of 0.12 s still counts as short: its middle is 2646 samples in, where 60 % would be
    // 3175.2.
    EXPECT_NEAR (holdPointOf (1.005, 0.12, 95, 44100.0), 0.5 * 0.12 * 44100.0 + 2425.5, 1e-6);
    EXPECT_NEAR (holdPointOf (1.005, 0.2, 95, 44100.0), 5292.0 + 2425.5, 1e-6);
}

TEST (AuditionClip, HarmonicCountAndTransformSizeFollowTheRate)
{
    EXPECT_EQ (harmonicCountFor (48000.0, 100.0), 64); // 90 capped
    EXPECT_EQ (harmonicCountFor (48000.0, 300.0), 30);
    EXPECT_EQ (harmonicCountFor (96000.0, 300.0), 30); // 9 kHz still bounds it
    // Here 0.45 * 16000 = 7200 Hz is below the 9 kHz bound, and 7200 / 1000 = 7.2 is rounded down.
    EXPECT_EQ (harmonicCountFor (16000.0, 1000.0), 7); // 0.45 of the rate
    EXPECT_EQ (harmonicCountFor (48000.0, 0.0), 0);
    EXPECT_EQ (harmonicOrderFor (48000.0), 12);
    EXPECT_EQ (harmonicOrderFor (60000.0), 12);
    EXPECT_EQ (harmonicOrderFor (96000.0), 13);
}

TEST (AuditionClip, HarmonicsAreMeasuredAtTheHoldPoint)
{
    for (const double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // 187.5 Hz: 16 bins of either transform, so no harmonic falls between bins.
        const auto take = sungTake (rate, 1.0, 0.1, 0.8, 187.5);
        AuditionScratch scratch;
        const auto amplitudes = harmonicsAt (*take.audio, 0.5 * rate, 187.5, rate, scratch);
        ASSERT_EQ (amplitudes.size(), 48u);
        EXPECT_EQ (scratch.fft->getSize(), 1 << harmonicOrderFor (rate));
        for (int k = 1; k <= 6; ++k)
            EXPECT_NEAR (amplitudes[(size_t) k - 1], 0.2 / k, 0.006) << k;
        EXPECT_LT (amplitudes[9], 0.002f);

        // Away from the tone there is nothing to measure.
        EXPECT_LT (harmonicsAt (*take.audio, -0.2 * rate, 187.5, rate, scratch)[0], 1e-6f);
    }
}

TEST (AuditionClip, MedianIsTheMiddleVoicedTargetInsideTheNote)
{
    const std::vector<double> target { 0, 0, 100, 0, 300, 200, 400, 500 };
    // Zeros are unvoiced frames and are left out, so 100, 300 and 200 have the middle 200. An even
    // count takes the upper of the two middle values and not their mean: the next line gives 300,
    // not 250.
    EXPECT_DOUBLE_EQ (medianTargetHz (target, 0.015, 0.05), 200.0); // frames 2 to 5
    EXPECT_DOUBLE_EQ (medianTargetHz (target, 0.015, 0.06), 300.0); // frames 2 to 6: index 2 of 4
    EXPECT_DOUBLE_EQ (medianTargetHz (target, 0.0, 0.02), 0.0);     // unvoiced only
    EXPECT_DOUBLE_EQ (medianTargetHz (target, 5.0, 1.0), 0.0);      // past the frames
}

TEST (AuditionClip, NeutralEditPlaysTheTakeItselfFaded)
{
    const double hz = 44100.0 / 4096.0 * 20.0; // on a bin of the transform
    const auto take = sungTake (44100.0, 1.0, 0.305, 0.4, hz);
    const auto frames = framesOf (take);
    AuditionScratch scratch;
    const auto clip = renderAuditionClip (*take.analysis, *take.audio, take.rate, frames, 0, {}, 7, scratch);
    ASSERT_NE (clip, nullptr);

    const auto span = auditionSpanOf (0.305, 0.4, (int) frames.size(), 44100.0, 44100);
    ASSERT_EQ ((int64_t) clip->samples.size(), span.end - span.begin);
    const size_t f = 220; // 5 ms
    const auto& audio = *take.audio;
    // The comparison is exact, so a neutral edit has to keep the take's own samples; a resynthesis
    // that was merely close would fail. Both fades are zero at the outermost sample, k = 0 and k =
    // size - 1.
    for (size_t k = 0; k < clip->samples.size(); ++k)
    {
        float expected = audio[(size_t) span.begin + k];
        if (k < f)
            expected *= (float) k / (float) f;
        else if (k >= clip->samples.size() - f)
            expected *= (float) (clip->samples.size() - 1 - k) / (float) f;
        ASSERT_EQ (clip->samples[k], expected) << k;
    }
    EXPECT_EQ (clip->serial, 7);
    EXPECT_EQ (clip->rate, 44100.0);
    EXPECT_DOUBLE_EQ (clip->holdPoint, holdPointOf (0.305, 0.4, span.firstFrame, 44100.0));
    EXPECT_NEAR (clip->pitchHz, hz, 1e-9);
    // The pitch is about 215.33 Hz, and 9000 / 215.33 = 41.8 is rounded down.
    ASSERT_EQ (clip->harmonics.size(), 41u);
    EXPECT_NEAR (clip->harmonics[0], 0.2, 0.006);
    EXPECT_NEAR (clip->harmonics[2], 0.2 / 3, 0.006);
}

TEST (AuditionClip, HundredCentsUpSingsASemitoneAbove)
{
    const auto take = sungTake (44100.0, 1.0, 0.305, 0.4, 220.0);
    const auto frames = framesOf (take);
    AuditionScratch scratch;
    NoteEdit edit;
    edit.cents = 100.0;
    const auto clip = renderAuditionClip (*take.analysis, *take.audio, take.rate, frames, 0, edit, 1, scratch);
    ASSERT_NE (clip, nullptr);

    const double up = 220.0 * std::pow (2.0, 1.0 / 12.0);
    // The target is about 233.08 Hz. The clip begins at frame 25, or 0.25 s, so the window
    // measured below covers 0.405 to 0.605 s of the take, 0.1 s clear of either end of the note.
    EXPECT_NEAR (clip->pitchHz, up, 0.05);
    // The middle 0.2 s of the note: 0.155 s into the clip is 0.2 s into the take's note.
    EXPECT_NEAR (fundamentalHz (clip->samples, 44100.0, (size_t) (0.155 * 44100.0), 8820, 180.0, 280.0), up, 0.5);
    ASSERT_FALSE (clip->harmonics.empty());
    EXPECT_NEAR (clip->harmonics[0], 0.2, 0.04); // between bins: up to 15 % low
}
