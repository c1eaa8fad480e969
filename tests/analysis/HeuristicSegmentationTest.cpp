#include "analysis/HeuristicSegmentation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
double hzOf (double midi)
{
    return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);
}

/*  A line of 10 ms frames built from stretches: each stretch has a length,
    a MIDI pitch (0: unvoiced) and a level. */
struct Stretch
{
    int frames;
    double midi;
    double rms = 0.1;
};

PitchLine lineOf (const std::vector<Stretch>& stretches)
{
    PitchLine line;
    for (const auto& s : stretches)
    {
        for (int i = 0; i < s.frames; ++i)
        {
            PitchFrame f;
            f.time = static_cast<double> (line.frames.size()) * 0.01;
            f.f0 = s.midi > 0.0 ? hzOf (s.midi) : 0.0;
            f.confidence = s.midi > 0.0 ? 0.9 : 0.0;
            f.rms = s.rms;
            line.frames.write().push_back (f);
        }
    }
    return line;
}

// The frame a note starts at (notes start half a hop before their frame).
int startFrame (const Note& n)
{
    return static_cast<int> (std::lround ((n.start + 0.005) / 0.01));
}

int endFrame (const Note& n)
{
    return startFrame (n) + static_cast<int> (std::lround (n.duration / 0.01));
}

std::vector<std::pair<int, int>> spans (const std::vector<Note>& notes)
{
    std::vector<std::pair<int, int>> out;
    for (const auto& n : notes)
        out.push_back ({ startFrame (n), endFrame (n) });
    return out;
}

Note noteAt (double start, double duration)
{
    Note n;
    n.start = start;
    n.duration = duration;
    return n;
}
} // namespace

TEST (HeuristicSegmentation, CutsAMelodyAtStepsDipsOnsetsAndBreaths)
{
    // 60 then 64 (a step at frame 60), a level dip inside the 64 (quietest at
    // frame 132), a breath gap at 160..179, then 67 until 230.
    const auto line = lineOf ({ { 10, 0.0, 0.0 },
                                { 50, 60.0 },
                                { 70, 64.0 },
                                { 2, 64.0, 0.02 },
                                { 1, 64.0, 0.015 },
                                { 2, 64.0, 0.02 },
                                { 25, 64.0 },
                                { 20, 0.0, 0.0005 },
                                { 50, 67.0 },
                                { 10, 0.0, 0.0 } });

    using Spans = std::vector<std::pair<int, int>>;
    EXPECT_EQ (spans (heuristicNotes (line, {}, {})), (Spans { { 10, 60 }, { 60, 132 }, { 132, 160 }, { 180, 230 } }));

    // A strong onset at frame 90 cuts too; one nearer than 6 frames to the
    // dip does not, nor does an onset vector of the wrong length.
    std::vector<float> onsets (line.frames.size(), 0.0f);
    onsets[90] = 5.0f;
    onsets[127] = 5.0f;
    EXPECT_EQ (spans (heuristicNotes (line, {}, onsets)),
               (Spans { { 10, 60 }, { 60, 90 }, { 90, 132 }, { 132, 160 }, { 180, 230 } }));
    onsets.pop_back();
    EXPECT_EQ (spans (heuristicNotes (line, {}, onsets)).size(), 4u);

    const auto notes = heuristicNotes (line, {}, {});
    EXPECT_DOUBLE_EQ (notes[0].start, 0.1 - 0.005);
    EXPECT_DOUBLE_EQ (notes[0].duration, 50 * 0.01);
}

TEST (HeuristicSegmentation, RunsAndShortestNotes)
{
    using Spans = std::vector<std::pair<int, int>>;
    struct Case
    {
        std::vector<Stretch> stretches;
        Spans expected;
    };
    // Unvoiced gaps at full level, so that no level dip cuts them.
    const Case cases[] = {
        { { { 5, 0.0, 0.0 }, { 20, 62.0 }, { 4, 0.0, 0.1 }, { 20, 62.0 }, { 5, 0.0, 0.0 } }, { { 5, 49 } } },
        { { { 5, 0.0, 0.0 }, { 20, 62.0 }, { 5, 0.0, 0.1 }, { 20, 62.0 }, { 5, 0.0, 0.0 } }, { { 5, 25 }, { 30, 50 } } },
        { { { 5, 0.0, 0.0 }, { 2, 62.0 }, { 5, 0.0, 0.0 } }, {} },
        { { { 5, 0.0, 0.0 }, { 3, 62.0 }, { 5, 0.0, 0.0 } }, { { 5, 8 } } },
        { { { 10, 0.0, 0.0 } }, {} },
        { {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (spans (heuristicNotes (lineOf (c.stretches), {}, {})), c.expected) << c.stretches.size();

    const auto three = heuristicNotes (lineOf ({ { 5, 0.0, 0.0 }, { 3, 62.0 } }), {}, {});
    ASSERT_EQ (three.size(), 1u);
    EXPECT_NEAR (three[0].duration, 0.03, 1e-12);

    EXPECT_EQ (voicedRuns ({ true, false, false, true, false, false, false, true }, 2),
               (std::vector<FrameRange> { { 0, 4 }, { 7, 8 } }));
}

TEST (HeuristicSegmentation, LevelGateFollowsThePercentiles)
{
    // 100 frames: 10 quiet (0.001), 90 loud (0.1); two silent frames ignored.
    auto line = lineOf ({ { 2, 0.0, 0.0 }, { 10, 0.0, 0.001 }, { 90, 60.0, 0.1 } });
    EXPECT_DOUBLE_EQ (levelGate (line, {}), 0.012); // 0.12 x p90 below 4 x p10 = 0.4

    line = lineOf ({ { 20, 0.0, 0.001 }, { 80, 60.0, 0.1 } });
    EXPECT_DOUBLE_EQ (levelGate (line, {}), 0.004); // 4 x p10
    EXPECT_DOUBLE_EQ (levelGate (lineOf ({ { 100, 60.0, 0.0001 } }), {}), 0.0015);
    EXPECT_EQ (levelGate (lineOf ({ { 10, 0.0, 0.0 } }), {}), 0.0);
}

TEST (HeuristicSegmentation, FiltersOverClippedWindows)
{
    const std::vector<double> values { 1.0, 9.0, 2.0, 3.0, 8.0 };
    EXPECT_EQ (medianFilter (values, 1), (std::vector<double> { 5.0, 2.0, 3.0, 3.0, 5.5 }));
    EXPECT_EQ (movingAverage (values, 1), (std::vector<double> { 5.0, 4.0, 14.0 / 3.0, 13.0 / 3.0, 5.5 }));
    EXPECT_TRUE (medianFilter ({}, 3).empty());
}

TEST (HeuristicSegmentation, PitchLevelNeedsFiveFramesAway)
{
    // A move of two semitones lasting n frames, then back.
    for (const auto& [length, cuts] : { std::pair { 4, 1u }, std::pair { 5, 3u } })
    {
        std::vector<double> smooth (20, 60.0);
        smooth.insert (smooth.end(), static_cast<size_t> (length), 62.0);
        smooth.insert (smooth.end(), 20, 60.0);
        const auto levels = pitchLevels (smooth, {}, 0.01);
        EXPECT_EQ (levels.size(), cuts) << length;
        if (levels.size() == 3)
        {
            EXPECT_EQ (levels[1], (FrameRange { 20, 25 }));
            EXPECT_EQ (levels[2], (FrameRange { 25, 45 }));
        }
    }

    // Refinement moves a late cut back to the real step of the median curve.
    std::vector<double> med (30, 60.0);
    std::fill (med.begin() + 12, med.end(), 64.0);
    EXPECT_EQ (refineCut (med, 15, 0, 30, 6), 12);
    EXPECT_EQ (refineCut (med, 15, 0, 30, 0), 15);
}

TEST (HeuristicSegmentation, LevelDipNeedsThreeQuietFrames)
{
    for (const auto& [quiet, expected] : { std::pair { 2, std::vector<int> {} }, std::pair { 3, std::vector<int> { 21 } } })
    {
        std::vector<double> rms (20, 0.1);
        for (int i = 0; i < quiet; ++i)
            rms.push_back (i == 1 ? 0.02 : 0.025);
        rms.insert (rms.end(), 20, 0.1);
        EXPECT_EQ (levelDips (rms, 0, static_cast<int> (rms.size()), {}, 0.01), expected) << quiet;
    }

    // A dip still open at the end of the level yields no cut.
    std::vector<double> open (20, 0.1);
    open.insert (open.end(), 10, 0.01);
    EXPECT_TRUE (levelDips (open, 0, 30, {}, 0.01).empty());
}

TEST (HeuristicSegmentation, OnsetCutsKeepTheirMargins)
{
    std::vector<float> onset (40, 0.0f);
    onset[3] = onset[12] = onset[15] = onset[25] = onset[35] = 2.0f;
    // 3 and 35 lie within 6 frames of the ends, 15 within 6 of 12, 25 of the dip at 30.
    EXPECT_EQ (onsetCuts (onset, 1.0, 0, 40, { 30 }, {}, 0.01), (std::vector<int> { 12 }));
    // Not a peak: a higher neighbour.
    onset[13] = 3.0f;
    EXPECT_EQ (onsetCuts (onset, 1.0, 0, 40, {}, {}, 0.01), (std::vector<int> { 13, 25 }));
}

TEST (HeuristicSegmentation, GlidesMergeIntoTheNoteBefore)
{
    // 60 until frame 30, a glide over frames 30..34, 62 from frame 35.
    auto line = lineOf ({ { 30, 60.0 }, { 5, 60.0 }, { 30, 62.0 } });
    for (int i = 0; i < 5; ++i)
        line.frames.write()[size_t (30 + i)].f0 = hzOf (60.0 + 0.5 * i);

    const auto first = noteAt (0.095, 0.2);
    const auto glide = noteAt (0.295, 0.05);
    const auto last = noteAt (0.345, 0.3);

    auto merged = mergeGlides ({ first, glide, last }, line, {});
    ASSERT_EQ (merged.size(), 2u);
    EXPECT_DOUBLE_EQ (merged[0].start, 0.095);
    EXPECT_NEAR (merged[0].duration, 0.25, 1e-12);

    // A note clamped to 0 ends half a hop after the glide's start: not extended.
    merged = mergeGlides ({ noteAt (0.0, 0.3), glide, last }, line, {});
    ASSERT_EQ (merged.size(), 2u);
    EXPECT_DOUBLE_EQ (merged[0].duration, 0.3);

    // First and last notes stay whatever they hold; so do steady or long inner notes.
    EXPECT_EQ (mergeGlides ({ glide, first, glide }, line, {}).size(), 3u);
    EXPECT_EQ (mergeGlides ({ first, noteAt (0.245, 0.05), last }, line, {}).size(), 3u);
    EXPECT_EQ (mergeGlides ({ first, noteAt (0.295, 0.1), last }, line, {}).size(), 3u);
    EXPECT_EQ (mergeGlides ({ first, glide }, line, {}).size(), 2u);

    // Fewer than three pitched frames: it stays.
    for (int i = 0; i < 3; ++i)
        line.frames.write()[size_t (30 + i)].confidence = 0.5;
    EXPECT_EQ (mergeGlides ({ first, glide, last }, line, {}).size(), 3u);
}
