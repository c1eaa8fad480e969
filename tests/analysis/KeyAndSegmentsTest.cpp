/*
 * Checks key estimation from note lists and the cutting of a pitch line into voiced segments,
 * using small hand-made inputs. Key cases are tables of pitch and duration that noteOf turns into
 * notes for estimateKey. Segment cases are lists of per-frame pitches that lineOf turns into a
 * PitchLine, which voicedSegments cuts and pairCounts reduces to lengths.
 */
#include "analysis/KeyAndSegments.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Notes follow one another without gaps because the clock outlives the call. It is not reset
// between cases, so a case must not rely on absolute start times.
Note noteOf (int midi, double duration)
{
    static double clock = 0.0;
    Note n;
    n.start = clock;
    n.duration = duration;
    n.midiNote = midi;
    clock += duration;
    return n;
}

struct KeyCase
{
    const char* name;
    std::vector<std::pair<int, double>> notes; // MIDI note, duration
    bool found;
    int tonic;
    bool minor;
};

double hzOf (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

// A 10 ms line from per-frame MIDI pitches; 0 is unvoiced, negative is
// voiced with a confidence of 0.44.
PitchLine lineOf (const std::vector<double>& midi)
{
    PitchLine line;
    for (size_t i = 0; i < midi.size(); ++i)
    {
        PitchFrame f;
        f.time = 0.01 * static_cast<double> (i);
        // The sign only lowers the confidence: -60 still gets the frequency of note 60, about
        // 261.6 Hz.
        f.f0 = std::abs (midi[i]) > 0.0 ? hzOf (std::abs (midi[i])) : 0.0;
        f.confidence = midi[i] > 0.0 ? 0.9 : (midi[i] < 0.0 ? 0.44 : 0.0);
        line.frames.write().push_back (f);
    }
    return line;
}

std::vector<double> repeat (double midi, int count) { return std::vector<double> (static_cast<size_t> (count), midi); }

std::vector<double> joined (std::initializer_list<std::vector<double>> parts)
{
    std::vector<double> out;
    for (const auto& p : parts)
        out.insert (out.end(), p.begin(), p.end());
    return out;
}

// A segment is a flat array of time, pitch, time, pitch, so half its size is the number of frames
// it kept.
std::vector<size_t> pairCounts (const std::vector<std::vector<double>>& segments)
{
    std::vector<size_t> counts;
    for (const auto& s : segments)
        counts.push_back (s.size() / 2);
    return counts;
}
} // namespace

TEST (KeyAndSegments, ProfilesAreThePublishedRatings)
{
    const std::array<double, 12> major { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
    const std::array<double, 12> minor { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };
    EXPECT_EQ (majorKeyProfile, major);
    EXPECT_EQ (minorKeyProfile, minor);
}

TEST (KeyAndSegments, KeyCases)
{
    // Durations weight the pitch classes. Note -1 has to wrap to class 11, while -1 % 12 is -1 in
    // C++. The two refused rows fail for different reasons: three notes last 3 s but are too few,
    // four notes are enough but last 0.9 s.
    const std::vector<KeyCase> cases {
        { "C major scale", { { 60, 1 }, { 62, 1 }, { 64, 1 }, { 65, 1 }, { 67, 1 }, { 69, 1 }, { 71, 1 } }, true, 0, false },
        { "same notes leaning on A, C and E",
          { { 60, 2 }, { 62, 1 }, { 64, 2 }, { 65, 1 }, { 67, 1 }, { 69, 3 }, { 71, 1 } }, true, 9, true },
        { "B major with B as note -1",
          { { -1, 2 }, { 61, 1 }, { 63, 1 }, { 64, 1 }, { 66, 1 }, { 68, 1 }, { 70, 1 } }, true, 11, false },
        { "every class equal: all correlations 0, C major",
          { { 60, 1 }, { 61, 1 }, { 62, 1 }, { 63, 1 }, { 64, 1 }, { 65, 1 },
            { 66, 1 }, { 67, 1 }, { 68, 1 }, { 69, 1 }, { 70, 1 }, { 71, 1 } }, true, 0, false },
        { "three notes", { { 60, 1 }, { 64, 1 }, { 67, 1 } }, false, 0, false },
        { "under a second in all", { { 60, 0.3 }, { 64, 0.2 }, { 67, 0.2 }, { 72, 0.2 } }, false, 0, false },
    };

    for (const auto& c : cases)
    {
        std::vector<Note> notes;
        for (const auto& [midi, duration] : c.notes)
            notes.push_back (noteOf (midi, duration));
        // Latest note first, so the result cannot lean on the list being sorted by start.
        std::reverse (notes.begin(), notes.end());

        const auto key = estimateKey (notes);
        EXPECT_EQ (key.found, c.found) << c.name;
        EXPECT_EQ (key.tonic, c.tonic) << c.name;
        EXPECT_EQ (key.minor, c.minor) << c.name;
    }
}

// A flat array has no variance, so the usual quotient would be 0/0. The defined 0 keeps NaN out of
// the comparison of keys.
TEST (KeyAndSegments, CorrelationOfFlatArraysIsZero)
{
    const double flat[] = { 1, 1, 1 }, rising[] = { 1, 2, 3 }, falling[] = { 3, 2, 1 };
    EXPECT_EQ (correlation (flat, rising, 3), 0.0);
    EXPECT_NEAR (correlation (rising, rising, 3), 1.0, 1e-12);
    EXPECT_NEAR (correlation (rising, falling, 3), -1.0, 1e-12);
}

TEST (KeyAndSegments, SegmentsSplitAtGapsAndJumps)
{
    struct Case
    {
        const char* name;
        std::vector<double> midi;
        std::vector<size_t> pairs;
    };

    std::vector<double> slide;
    for (int i = 0; i < 30; ++i)
        slide.push_back (50.0 + 0.5 * i);

    // The slide climbs 14.5 semitones in all yet stays whole, so the jump is measured between
    // neighbouring frames. Frames in a bridged hole are not stored: 4 + 8 + 4 frames give 8 pairs.
    const std::vector<Case> cases {
        { "two frames are dropped, three kept", joined ({ repeat (60, 2), repeat (0, 20), repeat (62, 3) }), { 3 } },
        { "a jump of 1.2 semitones splits", joined ({ repeat (60, 5), repeat (61.2, 5) }), { 5, 5 } },
        { "a slide of half a semitone a frame does not", slide, { 30 } },
        { "a hole of 9 low-confidence frames splits", joined ({ repeat (60, 4), repeat (-60, 9), repeat (60, 4) }), { 4, 4 } },
        { "a hole of 8 does not", joined ({ repeat (60, 4), repeat (-60, 8), repeat (60, 4) }), { 8 } },
        { "empty line", {}, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (pairCounts (voicedSegments (lineOf (c.midi), 0.45)), c.pairs) << c.name;
}

TEST (KeyAndSegments, SegmentPairsAreRounded)
{
    PitchLine line;
    for (int i = 0; i < 3; ++i)
    {
        PitchFrame f;
        // Times 0.0104, 0.0204 and 0.0304 round to hundredths, as does the pitch. A confidence
        // equal to the threshold counts as voiced.
        f.time = 0.0104 + 0.01 * i;
        f.f0 = hzOf (60.126);
        f.confidence = 0.45;
        line.frames.write().push_back (f);
    }

    const auto segments = voicedSegments (line, 0.45);
    ASSERT_EQ (segments.size(), 1u);
    const std::vector<double> expected { 0.01, 60.13, 0.02, 60.13, 0.03, 60.13 };
    ASSERT_EQ (segments[0].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (segments[0][i], expected[i], 1e-12);
}
