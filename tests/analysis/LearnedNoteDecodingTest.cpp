/*
 * Checks how per-frame onset, offset and inside probabilities, read beside a pitch line, become
 * notes. Most decoding tests build a Take, paint onsets, offsets and sung stretches into it by
 * frame number and compare the decoded notes with times worked out from 10 ms frames. The building
 * blocks, peak picking, the adaptive threshold, the steady pitch test and the sensitivity scaling,
 * are checked on their own as well. An environment variable that switches pitch steps off is
 * process-wide state, so a scope object sets and removes it.
 */
#include "analysis/LearnedNoteDecoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <tuple>

namespace
{
double hzOf (double midi)
{
    return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);
}

/** A take of frames frames for the decoder: probabilities (onset, offset,
    inside per frame) beside a pitch line. */
struct Take
{
    explicit Take (int frames) : probabilities (3 * static_cast<size_t> (frames), 0.0f)
    {
        line.frames.write().resize (static_cast<size_t> (frames));
        for (int i = 0; i < frames; ++i)
            line.frames.write()[static_cast<size_t> (i)].time = i * 0.01;
    }

    void onset (int frame, float p) { probabilities[3 * static_cast<size_t> (frame)] = p; }
    void offset (int frame, float p) { probabilities[3 * static_cast<size_t> (frame) + 1] = p; }

    /** Frames [from, to) inside a note, sung at midi with confidence and rms. */
    void sing (int from, int to, double midi, double confidence = 0.9, double rms = 0.1, float inside = 0.9f)
    {
        // A later call overwrites the frames of an earlier one, which the tests use to change part
        // of a take. Onset and offset values are left alone, so onset, offset and sing can be
        // called in any order.
        for (int i = from; i < to; ++i)
        {
            probabilities[3 * static_cast<size_t> (i) + 2] = inside;
            auto& f = line.frames.write()[static_cast<size_t> (i)];
            f.f0 = hzOf (midi);
            f.confidence = confidence;
            f.rms = rms;
        }
    }

    std::vector<Note> decode (const DecodeConfig& config = {}) const { return decodeLearned (probabilities, line, config); }

    std::vector<float> probabilities;
    PitchLine line;
};

// Holds the variable for one scope. A null value removes it, which differs from setting it to some
// text, because the mere presence of the variable switches pitch steps off. The destructor removes
// it again so that the next case or test decodes with steps on.
struct NoPitchSteps
{
    explicit NoPitchSteps (const char* value)
    {
        if (value != nullptr)
            setenv ("VELMORA_NO_PITCH_STEPS", value, 1);
        else
            unsetenv ("VELMORA_NO_PITCH_STEPS");
    }
    ~NoPitchSteps() { unsetenv ("VELMORA_NO_PITCH_STEPS"); }
};

TEST (PickPeaks, Cases)
{
    struct Case
    {
        std::vector<float> curve;
        float threshold;
        int distance;
        std::vector<int> peaks;
    };
    // In the third row the candidates are frames 1, 3 and 7. Frame 1 is 2 frames from the higher
    // frame 3 and goes; frame 7 is 4 away and stays. The fourth row mirrors it, so height decides
    // and not which peak comes first.
    const Case cases[] = {
        { { 0.9f, 0.1f, 0.9f }, 0.5f, 1, {} },                           // ends are never peaks
        { { 0, 0.6f, 0.6f, 0.6f, 0 }, 0.5f, 1, { 3 } },                    // a plateau gives its last frame
        { { 0, 0.6f, 0, 0.8f, 0, 0, 0, 0.7f, 0 }, 0.5f, 3, { 3, 7 } },     // the higher of two close peaks stays
        { { 0, 0.8f, 0, 0.6f, 0 }, 0.5f, 3, { 1 } },                       // a lower close peak is dropped
        { { 0, 0.5f, 0, 0.49f, 0 }, 0.5f, 1, { 1 } },                      // the threshold counts
    };
    for (const auto& c : cases)
        EXPECT_EQ (pickPeaks (c.curve, c.threshold, c.distance), c.peaks);
}

TEST (AdaptiveOnsetThreshold, QuantileOfThePeaksWithinItsBounds)
{
    DecodeConfig config;
    config.adaptive = true;
    config.alpha = 2.0;
    config.quantile = 0.5;
    config.onset = 0.5;
    config.lo = 0.03;

    std::vector<float> probabilities (3 * 40, 0.0f);
    const float heights[] = { 0.05f, 0.1f, 0.15f, 0.2f, 0.3f };
    // Peaks sit 6 frames apart with zeros between them, so that each is a peak of its own. The
    // fifth, at frame 29, is added later because five peaks are needed before the quantile is
    // used.
    for (int k = 0; k < 4; ++k)
        probabilities[3 * static_cast<size_t> (5 + 6 * k)] = heights[k];

    EXPECT_EQ (adaptiveOnsetThreshold (probabilities, config), 0.5); // four peaks: the fixed threshold

    probabilities[3 * 29] = heights[4];
    // Quantile 0.5 of five sorted peaks is position 0.5 * 4 = 2, the height 0.15, which alpha then
    // doubles.
    EXPECT_NEAR (adaptiveOnsetThreshold (probabilities, config), 2.0 * 0.15, 1e-6);

    config.quantile = 0.6; // position 2.4: between 0.15 and 0.2
    EXPECT_NEAR (adaptiveOnsetThreshold (probabilities, config), 2.0 * 0.17, 1e-6);

    config.alpha = 10.0;
    // 10 * 0.17 = 1.7 is cut to the fixed onset threshold, which serves as the upper bound. With
    // alpha at 0.01 the product 0.0017 is raised to lo.
    EXPECT_EQ (adaptiveOnsetThreshold (probabilities, config), 0.5);
    config.alpha = 0.01;
    EXPECT_EQ (adaptiveOnsetThreshold (probabilities, config), 0.03);

    config.adaptive = false;
    EXPECT_EQ (adaptiveOnsetThreshold (probabilities, config), 0.5);
}

// The quantile becomes a position in the sorted peaks, so a value outside 0 to 1 would index
// beyond them. NaN needs its own care, since every ordered comparison with it is false and a plain
// clamp lets it through.
TEST (AdaptiveOnsetThreshold, AQuantileOutsideZeroToOneIsLimitedToIt)
{
    DecodeConfig config;
    config.adaptive = true;
    config.alpha = 2.0;
    std::vector<float> probabilities (3 * 40, 0.0f);
    const float heights[] = { 0.05f, 0.1f, 0.15f, 0.2f, 0.3f };
    for (int k = 0; k < 5; ++k)
        probabilities[3 * static_cast<size_t> (5 + 6 * k)] = heights[k];

    const std::pair<double, double> cases[] = { { -1.0, 0.0 }, { std::nan (""), 0.0 }, { 3.0, 1.0 }, { HUGE_VAL, 1.0 } };
    for (const auto& [given, limited] : cases)
    {
        config.quantile = limited;
        // The expected value comes from the same function at the limited quantile, so the test
        // states the equivalence and no number of its own.
        const double expected = adaptiveOnsetThreshold (probabilities, config);
        config.quantile = given;
        EXPECT_EQ (adaptiveOnsetThreshold (probabilities, config), expected) << given;
    }
}

TEST (SteadyPitch, NeedsEightConfidentFramesNearTheirMedian)
{
    // Seven frames are one short of the minimum, though all of them agree.
    Take take (40);
    take.sing (0, 7, 60.0);
    float median = 0.0f;
    EXPECT_FALSE (steadyPitch (DecodeFrames::of (take.probabilities, take.line), 0, 40, median));

    take.sing (7, 10, 60.0);
    take.sing (10, 11, 60.0, 0.4); // not confident: left out
    // The start of -5 is cut to frame 0. Ten frames remain after the unconfident one is left out.
    EXPECT_TRUE (steadyPitch (DecodeFrames::of (take.probabilities, take.line), -5, 40, median));
    EXPECT_NEAR (median, 60.0f, 1e-4);

    // Frame 10 is overwritten and is now confident. Sorted, the deviations from the median 60 are
    // ten zeros and four ones, and the 80% point falls among the ones.
    take.sing (10, 14, 61.0); // 4 of 14 frames a semitone away: the 80% deviation is 1
    EXPECT_FALSE (steadyPitch (DecodeFrames::of (take.probabilities, take.line), 0, 40, median));
}

TEST (DecodeLearned, LearnedOnsetsEndAtOffsetsAndInsideEnds)
{
    Take take (200);
    // The first note has no offset peak and ends where the second begins: frames 20 to 80 are 0.6
    // s. The second is cut at its offset peak although the inside probability stays high up to
    // frame 150.
    take.onset (20, 0.9f);
    take.sing (20, 80, 60.2);
    take.onset (80, 0.8f);
    take.sing (80, 150, 64.0, 0.9, 0.05);
    take.offset (120, 0.7f);

    const auto notes = take.decode();
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_DOUBLE_EQ (notes[0].start, 0.2);
    EXPECT_NEAR (notes[0].duration, 0.6, 1e-9);
    EXPECT_EQ (notes[0].midiNote, 60);
    EXPECT_NEAR (notes[0].pitch, 60.2, 1e-4);
    EXPECT_EQ (notes[0].onsetKind, 4);
    EXPECT_NEAR (notes[1].duration, 0.4, 1e-9); // the offset peak at frame 120
    EXPECT_EQ (notes[1].onsetKind, 4);

    // Levels 0.1 and 0.05: the reference is the quieter (index trunc (0.95)),
    // so the louder note is 6 dB above it.
    EXPECT_EQ (notes[1].velocity, 110);
    EXPECT_EQ (notes[0].velocity, 122);
}

// Without a learned peak the start of an inside run serves as the onset, marked by kind 1 instead
// of 4. Both runs have the same level, so both sit at the reference velocity.
TEST (DecodeLearned, InsideRunsWithoutOnsetPeaks)
{
    Take take (120);
    take.sing (10, 50, 57.0);
    take.sing (60, 100, 59.0);
    const auto notes = take.decode();
    ASSERT_EQ (notes.size(), 2u);
    for (const auto& note : notes)
    {
        EXPECT_EQ (note.onsetKind, 1);
        EXPECT_EQ (note.velocity, 110);
    }
    EXPECT_EQ (notes[1].midiNote, 59);
}

// The run starts at frame 10 and the peak is at 11. Taking both would give a one-frame note, so
// the peak wins and the note starts at 0.11 s.
TEST (DecodeLearned, AnInsideRunStartNearALearnedPeakIsNotAnotherOnset)
{
    Take take (100);
    take.sing (10, 60, 60.0);
    take.onset (11, 0.9f);
    const auto notes = take.decode();
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_DOUBLE_EQ (notes[0].start, 0.11);
    EXPECT_EQ (notes[0].onsetKind, 4);
}

TEST (DecodeLearned, ShortAndUnvoicedNotesAreDropped)
{
    Take take (200);
    take.onset (20, 0.9f);
    take.onset (22, 0.9f); // 2 frames after the first: shorter than min_note
    take.sing (20, 60, 60.0);
    take.onset (100, 0.9f);
    take.sing (100, 160, 62.0, 0.2); // never confident enough for a pitch
    DecodeConfig config;
    // One frame of minimum gap lets both peaks at 20 and 22 through the peak picking, so that it
    // is the length rule that drops the first note.
    config.min_gap = 0.01;
    const auto notes = take.decode (config);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_DOUBLE_EQ (notes[0].start, 0.22);
}

TEST (DecodeLearned, PitchStepsFollowTheirRules)
{
    struct Case
    {
        int step;            // frame of the weak onset candidate
        const char* variable; // VELMORA_NO_PITCH_STEPS
        bool accepted;
    };
    // The onset is at frame 20, so a step at 45 is 25 frames later and just far enough, while 44
    // is one frame short. The row with "0" shows that the value of the variable is not read as a
    // number or a flag.
    const Case cases[] = { { 45, nullptr, true }, { 44, nullptr, false }, { 45, "0", false }, { 45, "", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        NoPitchSteps steps (c.variable);
        Take take (150);
        take.onset (20, 0.9f);
        take.sing (20, c.step, 60.0);
        take.sing (c.step, 120, 62.0);
        // At 0.2 the candidate is too weak to be an onset by itself; the pitch change from 60 to
        // 62 has to support it.
        take.onset (c.step, 0.2f);

        const auto notes = take.decode();
        ASSERT_EQ (notes.size(), c.accepted ? 2u : 1u);
        if (c.accepted)
        {
            EXPECT_EQ (notes[1].onsetKind, 2);
            EXPECT_DOUBLE_EQ (notes[1].start, c.step * 0.01);
            EXPECT_EQ (notes[1].midiNote, 62);
        }
    }
}

// The equal probabilities make this a tie. std::sort may swap equal elements, so the frame has to
// take part in the order or the sort has to be stable.
TEST (DecodeLearned, EqualCandidatesAreJudgedInFrameOrder)
{
    // Two pitch changes 27 frames apart with the same weak onset
    // probability. Judged in frame order both become steps; judged the
    // other way round, the later one would keep the earlier one out (the
    // next onset closer than 30 frames).
    Take take (200);
    take.onset (10, 0.9f);
    take.sing (10, 50, 60.0);
    take.sing (50, 77, 62.0);
    take.sing (77, 160, 64.0);
    take.onset (50, 0.3f);
    take.onset (77, 0.3f);
    const auto notes = take.decode();
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_DOUBLE_EQ (notes[1].start, 0.5);
    EXPECT_DOUBLE_EQ (notes[2].start, 0.77);
    EXPECT_EQ (notes[1].onsetKind, 2);
    EXPECT_EQ (notes[2].onsetKind, 2);
}

TEST (DecodeLearned, TimesOutsideTheirRangeDecodeAsTheNearestInRange)
{
    // A long low note, then a short high one: a settle time reaching back
    // before the second onset would take the first note's pitch.
    Take take (200);
    // With a settle of -0.8 s the second note would be read from frame 110 - 80 = 30 on. That
    // range holds 70 frames at 50 and 30 frames at 64, so its median would be 50.
    take.onset (10, 0.9f);
    take.sing (10, 100, 50.0);
    take.onset (110, 0.9f);
    take.sing (110, 140, 64.0);

    struct Case
    {
        double DecodeConfig::*field;
        double given, limited;
    };
    const double nan = std::nan ("");
    // NaN and 1e300 seconds do not fit an integer frame count, and converting such a double to int
    // is undefined in C++. The limiting therefore has to come before the conversion.
    const Case cases[] = {
        { &DecodeConfig::settle, -0.8, 0.0 },     { &DecodeConfig::settle, nan, 0.0 },
        { &DecodeConfig::settle, -HUGE_VAL, 0.0 }, { &DecodeConfig::settle, 1e300, 1.0 },
        { &DecodeConfig::min_gap, -5.0, 0.0 },    { &DecodeConfig::min_gap, nan, 0.0 },
        { &DecodeConfig::min_gap, 1e300, 1.0 },
    };
    // Tuples compare field by field and exactly, which suits two runs that should do the same
    // arithmetic.
    const auto summary = [] (const std::vector<Note>& notes)
    {
        std::vector<std::tuple<double, double, int, double, int, int>> s;
        for (const auto& n : notes)
            s.emplace_back (n.start, n.duration, n.midiNote, n.pitch, n.velocity, n.onsetKind);
        return s;
    };
    for (const auto& c : cases)
    {
        DecodeConfig config;
        config.*c.field = c.limited;
        const auto expected = take.decode (config);
        config.*c.field = c.given;
        EXPECT_EQ (summary (take.decode (config)), summary (expected)) << c.given;
    }

    // The loop above compares two decodes with each other and would pass if both took the wrong
    // pitch, so the pitch itself is checked here.
    DecodeConfig backwards;
    backwards.settle = -0.8;
    const auto notes = take.decode (backwards);
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_EQ (notes[1].midiNote, 64);
}

TEST (DecodeLearned, SizeMismatchAndEmptyTake)
{
    Take take (10);
    // Ten frames need 30 values and 29 are left. An empty take is no mismatch, since 0 values fit
    // 0 frames, and gives no notes.
    take.probabilities.pop_back();
    try
    {
        take.decode();
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "decodeLearned: the probabilities and the line differ in frames");
    }
    EXPECT_TRUE (decodeLearned ({}, PitchLine {}, DecodeConfig {}).empty());
}

// The values are multiplied by 1 at sensitivity 0.5, by 1/4 at 1 and by 4 at 0, so a higher
// sensitivity lowers the thresholds. Sensitivities outside 0 to 1 act as the nearer end. The
// inside threshold is not scaled.
TEST (ScaleDecodeConfig, Cases)
{
    DecodeConfig config;
    config.onset = 0.4;
    config.alpha = 1.0;
    config.lo = 0.1;
    config.inside = 0.7;

    struct Case
    {
        double sensitivity, onset, alpha, lo;
    };
    // At 0 the onset would be 4 * 0.4 = 1.6 and is held at 0.95, while alpha and lo take the full
    // factor.
    const Case cases[] = {
        { 0.5, 0.4, 1.0, 0.1 },  { 1.0, 0.1, 0.25, 0.025 }, { 7.0, 0.1, 0.25, 0.025 },
        { 0.0, 0.95, 4.0, 0.4 }, { -3.0, 0.95, 4.0, 0.4 },
    };
    for (const auto& c : cases)
    {
        const auto scaled = scaleDecodeConfig (config, c.sensitivity);
        EXPECT_NEAR (scaled.onset, c.onset, 1e-12) << c.sensitivity;
        EXPECT_NEAR (scaled.alpha, c.alpha, 1e-12) << c.sensitivity;
        EXPECT_NEAR (scaled.lo, c.lo, 1e-12) << c.sensitivity;
        EXPECT_EQ (scaled.inside, 0.7);
    }

    config.onset = 0.005; // outside the clamp range: clamped even at 0.5
    EXPECT_EQ (scaleDecodeConfig (config, 0.5).onset, 0.01);
}
} // namespace
