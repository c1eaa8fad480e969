/*
 * Checks the values of the target curves (pitch, changed flags, kept vibrato, formant and gain)
 * against results worked out by hand. Most tests build a sung pitch line from a formula, put one
 * or more plan records over it, compute the curves and compare frame by frame. Flat sung lines
 * isolate the correction itself, while shaped ones show that the singer's own movement survives.
 * Frames are 10 ms long and 0 Hz stands for unvoiced. The legato tests go through notesAsEdited,
 * so that records know their neighbours; the others write the records directly.
 */
#include "retune/Median.h"
#include "retune/TargetPitchCurve.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

using namespace retune_fixtures;

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Sung Hz frames: the MIDI shape on [from, to), unvoiced elsewhere.
std::vector<double> sungFrames (int n, int from, int to, const std::function<double (int)>& midi)
{
    std::vector<double> hz ((size_t) n, 0.0);
    for (int j = from; j < to; ++j)
        hz[(size_t) j] = hzOf (midi (j));
    return hz;
}

// Converts frames to seconds and places the next note 0.3 s after the end: planOf (10, 50) runs
// from 0.1 to 0.5 with nextStart 0.8. That value is independent of the other records in a plan, so
// tests in which the next note matters set it themselves.
NotePlan planOf (int firstFrame, int endFrame, double cents = 0.0)
{
    NotePlan p;
    p.start = firstFrame * 0.01;
    p.end = endFrame * 0.01;
    p.cents = cents;
    p.nextStart = p.end + 0.3;
    return p;
}

struct Curves
{
    std::vector<double> hz, keep, formant, gain;
    std::vector<char> changed;

    // Works in semitones, where a correction is a plain difference. The tests call it on voiced
    // frames only, since 0 Hz has no pitch.
    double midiAt (int j) const { return midiOf (hz[(size_t) j]); }
};

Curves curvesOf (const std::vector<double>& sung, const std::vector<NotePlan>& plan)
{
    Curves c;
    targetPitchCurve (sung, plan, c.hz, c.changed, c.keep, c.formant, c.gain);
    return c;
}

// A sung note with a scoop up, a 5.5 Hz vibrato, a slow drift, jitter and a fall.
double sungNote (int j, int from, int to)
{
    // i counts from the note's start and h is its length, so h - i is 1 on the last frame. The
    // jitter is a fixed function of i within 0.02 semitones either way, which keeps runs
    // repeatable.
    const int i = j - from, h = to - from;
    double m = 60.0 + 0.3 * std::sin (kTwoPi * 5.5 * 0.01 * i) + 0.2 * std::sin (kTwoPi * 0.4 * 0.01 * i)
             + 0.02 * ((i * 7919) % 13 - 6) / 6.0;
    // The scoop starts 3 semitones low and fades out over eight frames, with 0.375 left on the
    // eighth.
    if (i < 8)
        m -= 3.0 * (8 - i) / 8.0;
    // The fall covers the last six frames, growing from about 0.42 to 2.5 semitones. In a note
    // shorter than 14 frames it overlaps the scoop and both are subtracted.
    if (h - i <= 6)
        m -= 2.5 * (7 - (h - i)) / 6.0;
    return m;
}
} // namespace

TEST (TargetPitchCurve, MedianOfOddEvenAndEmpty)
{
    EXPECT_EQ (medianOf ({ 3, 1, 2 }), 2.0);
    // With an even count the two middle values are averaged: 2 and 3 give 2.5.
    EXPECT_EQ (medianOf ({ 4, 1, 3, 2 }), 2.5);
    EXPECT_EQ (medianOf ({}), 0.0);
    EXPECT_EQ (medianOf ({ 7 }), 7.0);
}

TEST (TargetPitchCurve, AnEmptyPlanReturnsTheSungPitch)
{
    const auto sung = sungFrames (50, 10, 40, [] (int j) { return sungNote (j, 10, 40); });
    Curves c;
    // The outputs arrive with leftovers of the wrong size, so the call has to resize and overwrite
    // them instead of appending.
    c.hz = { 1, 2 };
    c.changed = { 1 };
    targetPitchCurve (sung, {}, c.hz, c.changed, c.keep, c.formant, c.gain);
    // Exact equality: a round trip through semitones that altered the last bits would fail here.
    EXPECT_EQ (c.hz, sung);
    EXPECT_EQ (c.changed, std::vector<char> (50, 0));
    EXPECT_EQ (c.keep, std::vector<double> (50, 1.0));
    EXPECT_EQ (c.formant, std::vector<double> (50, 0.0));
    EXPECT_EQ (c.gain, std::vector<double> (50, 0.0));

    // A plan of a note over unvoiced frames only changes nothing.
    const auto quiet = curvesOf (std::vector<double> (50, 0.0), { planOf (10, 40, 300) });
    EXPECT_EQ (quiet.changed, std::vector<char> (50, 0));
}

TEST (TargetPitchCurve, WholeSemitonesAtSpeedZeroSingExactlyTheOffset)
{
    struct Case
    {
        int from, to;
        double cents;
    };
    // The notes last 100, 12, 2 and 247 frames. In the 12-frame note scoop and fall overlap, and
    // the 2-frame note consists of nothing else.
    const Case cases[] = { { 10, 110, 100 }, { 5, 17, -200 }, { 20, 22, 1200 }, { 3, 250, 300 } };
    for (const auto& k : cases)
    {
        const int n = k.to + 20;
        const auto sung = sungFrames (n, k.from, k.to, [&] (int j) { return sungNote (j, k.from, k.to); });
        // The record is two frames wider than the voiced run on each side, so it also covers
        // unvoiced frames, which must come out untouched.
        const auto c = curvesOf (sung, { planOf (k.from - 2, k.to + 2, k.cents) });
        for (int j = 0; j < n; ++j)
        {
            if (sung[(size_t) j] <= 0.0)
            {
                EXPECT_EQ (c.hz[(size_t) j], sung[(size_t) j]);
                continue;
            }
            EXPECT_EQ (c.changed[(size_t) j], 1) << j;
            // Vibrato and drift keep their default factors here. However the sung pitch is split
            // into parts, they have to add up to it again, with scoop, fall and jitter intact,
            // before the offset is added.
            EXPECT_NEAR (c.midiAt (j) - midiOf (sung[(size_t) j]), k.cents / 100.0, 1e-9) << "frame " << j << " of " << k.from;
        }
    }
}

TEST (TargetPitchCurve, VibratoAndDriftScaleTheirOwnParts)
{
    // A steady 62 with a 6 Hz, 40-cent vibrato, and a slow drift of 30 cents.
    const auto vibrato = sungFrames (200, 0, 200, [] (int j) { return 62.0 + 0.4 * std::sin (kTwoPi * 6.0 * 0.01 * j); });
    const auto drift = sungFrames (200, 0, 200, [] (int j) { return 62.0 + 0.3 * std::sin (kTwoPi * 0.5 * 0.01 * j); });
    struct Case
    {
        const char* what;
        // A reference, so the sung lines must outlive the cases; both are locals declared before
        // them.
        const std::vector<double>& sung;
        double vibrato, drift;
        std::function<double (int)> wanted;
        double tolerance;
    };
    const Case cases[] = {
        { "vibrato out", vibrato, 0.0, 1.0, [] (int) { return 62.0; }, 0.02 },
        { "vibrato doubled", vibrato, 2.0, 1.0, [] (int j) { return 62.0 + 0.8 * std::sin (kTwoPi * 6.0 * 0.01 * j); }, 0.02 },
        { "drift out", drift, 1.0, 0.0, [] (int) { return 62.0; }, 0.03 },
    };
    for (const auto& k : cases)
    {
        auto p = planOf (0, 200);
        p.vibrato = k.vibrato;
        p.drift = k.drift;
        const auto c = curvesOf (k.sung, { p });
        // Only the middle hundred frames are compared, away from both ends of the note. The
        // tolerance is small beside the movement being scaled, 0.4 or 0.3 semitones.
        for (int j = 50; j < 150; ++j)
            EXPECT_NEAR (c.midiAt (j), k.wanted (j), k.tolerance) << k.what << " frame " << j;
        // keep reports the share of the sung vibrato that remains, so it equals the factor itself:
        // 0, 2 and 1.
        EXPECT_EQ (c.keep[100], k.vibrato);
    }
}

TEST (TargetPitchCurve, RetuneSpeedGlidesWithTheTimeConstantOfSpeedHumanizeAndLength)
{
    struct Case
    {
        double speed, humanize;
        int frames;
        double tau;
    };
    // The time constant is the speed divided by 3000: 122 gives 0.0406667 s and 1343 gives
    // 0.447667 s. Humanize multiplies it by up to 4, depending on length: no effect at 0.2 s, half
    // at 0.6 s, full at 1 s. For the fourth case that is 1 + 3 x 0.5 x 0.5 = 1.75, and 1.75 x
    // 0.0406667 = 0.0711667.
    const Case cases[] = {
        { 122, 0.0, 20, 0.0406667 },  // 20 ms on a 0.2 s note
        { 122, 1.0, 100, 0.162667 },  // the same on a 1 s note with humanize: four times as slow
        { 122, 1.0, 20, 0.0406667 },  // humanize does nothing on short notes
        { 122, 0.5, 60, 0.0711667 },  // half way: (1 + 3 x 0.5 x 0.5) times as slow
        { 1343, 0.0, 60, 0.447667 },
    };
    for (const auto& k : cases)
    {
        const auto sung = sungFrames (k.frames + 20, 10, 10 + k.frames, [] (int) { return 60.0; });
        auto p = planOf (10, 10 + k.frames, 100);
        p.speed = k.speed;
        p.humanize = k.humanize;
        const auto c = curvesOf (sung, { p });
        // Each frame covers this fraction of the distance still to go, and the first voiced frame
        // already takes one step. With 0.0406667 s the step is about 0.218, so the one-semitone
        // correction stands at 0.218 on frame 10 and at 0.218 + 0.782 x 0.218 = 0.388 on frame 11.
        const double step = 1.0 - std::exp (-0.01 / k.tau);
        EXPECT_NEAR (c.midiAt (10) - 60.0, step, 1e-5) << k.speed << " " << k.frames;
        EXPECT_NEAR (c.midiAt (11) - 60.0, step + (1 - step) * step, 1e-5) << k.speed << " " << k.frames;
    }

    // A drawn speed line overrides the note's speed where it has points.
    const auto sung = sungFrames (60, 10, 50, [] (int) { return 60.0; });
    auto p = planOf (10, 50, 100);
    // Frames 10 and 11 have a drawn speed; the NaN on frame 12 means no point there. The glide is
    // slow for two frames and then jumps to its target.
    p.speedLine = { 1343.0, 1343.0, std::nan ("") };
    p.speedFirstFrame = 10;
    const auto c = curvesOf (sung, { p });
    EXPECT_NEAR (c.midiAt (10) - 60.0, 1.0 - std::exp (-0.01 / (1343.0 / 3000.0)), 1e-9);
    EXPECT_NEAR (c.midiAt (12), 61.0, 1e-9); // the note's own speed 0 again
}

TEST (TargetPitchCurve, LegatoNotesWithoutAnEditStayAsSungWhileGapsScoopsAndTailsMove)
{
    // One voiced run over touching notes (frame spans), some edited. Every
    // stretch named keeps the offset given (semitones) away from the
    // glides; an offset of 0 also means the frames are not re-sung.
    struct Stretch
    {
        int from, to;
        double offset;
    };
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> notes;
        int voicedFrom, voicedTo;
        EditMap edits;
        std::vector<Stretch> wanted;
    };
    const auto cents = [] (double c) { NoteEdit e; e.cents = c; return e; };
    const std::vector<std::pair<int, int>> three { { 10, 50 }, { 50, 110 }, { 110, 150 } };
    // The stretches stop 7 frames short of an edited boundary and resume 7 frames after it, which
    // leaves room for the widest crossfade. Around the boundary at 50 that means up to 43 and from
    // 57. In the last case the first note ends at 45, so its stretch ends at 38 and the gap itself
    // belongs to the glide.
    const Case cases[] = {
        { "the middle one moved", three, 10, 150, { { 1, cents (195) } }, { { 10, 43, 0.0 }, { 57, 103, 1.95 }, { 117, 150, 0.0 } } },
        { "the outer two moved", three, 10, 150, { { 0, cents (100) }, { 2, cents (300) } },
          { { 10, 43, 1.0 }, { 57, 103, 0.0 }, { 117, 150, 3.0 } } },
        { "the first moved, a scoop before it", three, 4, 150, { { 0, cents (200) } }, { { 4, 43, 2.0 }, { 57, 150, 0.0 } } },
        { "the last moved, a tail after it", three, 10, 158, { { 2, cents (-200) } }, { { 10, 103, 0.0 }, { 117, 158, -2.0 } } },
        { "two unedited notes with a gap between them", { { 10, 50 }, { 50, 80 }, { 82, 110 }, { 110, 150 } }, 10, 150,
          { { 0, cents (100) }, { 3, cents (300) } }, { { 10, 43, 1.0 }, { 57, 103, 0.0 }, { 117, 150, 3.0 } } },
        { "a gap, then an unedited note", { { 10, 45 }, { 50, 110 }, { 110, 150 } }, 10, 150, { { 0, cents (200) } },
          { { 10, 38, 2.0 }, { 57, 150, 0.0 } } },
    };
    for (const auto& k : cases)
    {
        AnalysisResult result;
        result.duration = 2.0;
        for (const auto& [a, b] : k.notes)
            result.notes.push_back (noteAt (a * 0.01, (b - a) * 0.01, 60.0));
        // Flat at the pitch of the notes, so any distance from 60 in the result is correction.
        const auto sung = sungFrames (170, k.voicedFrom, k.voicedTo, [] (int) { return 60.0; });
        const auto c = curvesOf (sung, notesAsEdited (result, k.edits, nullptr));
        for (const auto& w : k.wanted)
            for (int j = w.from; j < w.to; ++j)
            {
                EXPECT_NEAR (c.midiAt (j) - 60.0, w.offset, 1e-9) << k.name << ", frame " << j;
                // A pitch equal to the sung one is not enough: a frame flagged as changed would
                // still be sung anew.
                if (std::abs (w.offset) < 1e-12)
                {
                    EXPECT_EQ (c.changed[(size_t) j], 0) << k.name << ", frame " << j;
                }
            }

        // The glides between the stretches run without a step.
        for (int j = k.voicedFrom + 1; j < k.voicedTo; ++j)
            EXPECT_LT (std::abs (c.midiAt (j) - c.midiAt (j - 1)), 0.6) << k.name << ", frame " << j;
    }

    // Without its neighbours' times (a plan made by hand) a record bridges
    // the whole unowned stretch: the correction is interpolated across it.
    const auto sung = sungFrames (160, 10, 150, [] (int) { return 60.0; });
    // The two records lie 60 frames apart, and the correction climbs from 1 to 3 semitones, taken
    // at frame centres: frame 58 gets 1 + 2 x 8.5 / 60 = 1.283. The loop keeps 8 frames away from
    // each note, where the line bends.
    const auto c = curvesOf (sung, { planOf (10, 50, 100), planOf (110, 150, 300) });
    for (int j = 58; j < 102; ++j)
        EXPECT_NEAR (c.midiAt (j) - 60.0, 1.0 + 2.0 * ((j - 50) + 0.5) / 60, 1e-9) << j;
}

TEST (TargetPitchCurve, HardTuneFormantAndLevelStayOffTheLegatoNeighbours)
{
    AnalysisResult result;
    result.duration = 2.0;
    for (const auto& [a, b] : { std::pair { 10, 50 }, { 50, 110 }, { 110, 150 } })
        result.notes.push_back (noteAt (a * 0.01, (b - a) * 0.01, 60.4));
    // 60.4 is off the semitone grid, so hard tune has something to correct: the middle note goes
    // to 60.0, while its neighbours must stay at 60.4.
    const auto sung = sungFrames (170, 10, 150, [] (int) { return 60.4; });
    NoteEdit e;
    e.hardTune = true;
    e.formant = 3.0;
    e.levelDb = -6.0;
    const auto c = curvesOf (sung, notesAsEdited (result, { { 1, e } }, nullptr));
    for (int j = 10; j < 150; ++j)
    {
        const bool inside = j >= 50 && j < 110;
        // Skips frames 49 to 51 and 109 to 111. From the next frame on the values must be those of
        // one note alone, with no wide crossfade into the unedited neighbours.
        if (std::abs (j - 50) < 2 || std::abs (j - 110) < 2)
            continue; // the junctions
        EXPECT_NEAR (c.midiAt (j), inside ? 60.0 : 60.4, 1e-9) << j;
        EXPECT_EQ (c.changed[(size_t) j] != 0, inside) << j;
        EXPECT_EQ (c.formant[(size_t) j], inside ? 3.0 : 0.0) << j;
        EXPECT_EQ (c.gain[(size_t) j], inside ? -6.0 : 0.0) << j;
    }
}

TEST (TargetPitchCurve, NeighboursMeetThroughALimitedRaisedCosineCrossfade)
{
    struct Case
    {
        int lengthA, lengthC, wa, wc;
    };
    // The expected widths on each side are a quarter of that note's length, rounded down and at
    // most 7: 40 frames give 7, 12 give 3, 9 give 2 and 3 give 0. The limit keeps a short note
    // from being all transition.
    const Case cases[] = { { 40, 40, 7, 7 }, { 12, 40, 3, 7 }, { 40, 9, 7, 2 }, { 3, 40, 0, 7 } };
    for (const auto& k : cases)
    {
        const int a = 10, boundary = a + k.lengthA, end = boundary + k.lengthC;
        const auto sung = sungFrames (end + 10, a, end, [] (int) { return 60.0; });
        const auto c = curvesOf (sung, { planOf (a, boundary, 100), planOf (boundary, end, 300) });
        for (int q = a; q < end; ++q)
        {
            if (q == boundary - 1 || q == boundary)
                continue; // the junction smoothing averages these two
            double wanted = q < boundary ? 1.0 : 3.0;
            if (q >= boundary - k.wa && q < boundary + k.wc)
            {
                // The weight of the second note, taken at frame centres over wa + wc frames. With
                // 7 and 7 around frame 50 it is about 0.003 on frame 43, so 1.006 semitones are
                // expected there, and about 0.997 on frame 56. With wa 0 the crossfade lies wholly
                // in the second note.
                const double lambda = 0.5 - 0.5 * std::cos (std::numbers::pi * (q - (boundary - k.wa) + 0.5) / (k.wa + k.wc));
                wanted = (1 - lambda) * 1.0 + lambda * 3.0;
            }
            EXPECT_NEAR (c.midiAt (q) - 60.0, wanted, 1e-9) << "frame " << q << " of " << k.lengthA << "/" << k.lengthC;
        }
    }
}

TEST (TargetPitchCurve, HardTuneHoldsItsNoteAgainstAHoveringPitch)
{
    // Around the quarter tone between 60 and 61, then a clear move to 62.
    const double hover[] = { 60.40, 60.45, 60.55, 60.62, 60.55, 60.45 };
    // Rounding each frame by itself would flip between 60 and 61 within every six frames.
    const auto sung = sungFrames (130, 10, 120, [&] (int j) { return j < 90 ? hover[j % 6] : 62.1; });
    auto p = planOf (10, 120);
    p.hard = true;
    const auto c = curvesOf (sung, { p });
    // The test leaves open which of the two semitones is picked and requires only that the choice
    // on the first frame lasts until the real move at frame 90.
    const double held = std::round (c.midiAt (10));
    for (int j = 10; j < 90; ++j)
    {
        EXPECT_NEAR (c.midiAt (j), held, 1e-9) << j;
        EXPECT_EQ (c.keep[(size_t) j], 0.0);
    }
    EXPECT_NEAR (c.midiAt (100), 62.0, 1e-9);

    // In a scale the nearest in-scale note wins, the lower on a tie; with a
    // speed the sung vibrato is kept in part.
    auto major = p;
    // Bit k stands for pitch class k, with C at bit 0. For 61 that is bit 1, which is clear. 60
    // and 62 are equally near, so the lower one is expected.
    major.inScale = 0b101010110101; // C major: 61 is out
    major.speed = 122;
    const auto steady = sungFrames (130, 10, 120, [] (int) { return 61.0; });
    const auto m = curvesOf (steady, { major });
    // A hundred frames after the note's start the glide has run for about 25 time constants, so
    // what is left of it is far below the tolerance.
    EXPECT_NEAR (m.midiAt (110), 60.0, 1e-6);
    const double tau = 122.0 / 3000.0, omega = kTwoPi * 5.5;
    // A correction that follows with time constant tau cancels slow movement and lets fast
    // movement through, like a first-order high-pass. For a 5.5 Hz vibrato omega x tau is about
    // 1.405, so about 0.81 of the vibrato remains.
    EXPECT_NEAR (m.keep[50], omega * tau / std::sqrt (1 + omega * tau * omega * tau), 1e-12);
}

TEST (TargetPitchCurve, ADrawnLineReplacesThePitchAndBlendsIntoItsNeighbours)
{
    const auto sung = sungFrames (60, 0, 60, [] (int) { return 60.0; });
    auto p = planOf (0, 60);
    p.penFirstFrame = 20;
    p.penLine.assign (10, 65.0);
    // The NaN ends the drawing: points exist on frames 20 to 29, and frame 30 already belongs to
    // the blend.
    p.penLine.push_back (std::nan (""));
    const auto c = curvesOf (sung, { p });
    for (int j = 20; j < 30; ++j)
        EXPECT_NEAR (c.midiAt (j), 65.0, 1e-9) << j;
    // The blend takes five frames on each side in steps of a sixth: one frame away the pitch is
    // 64.17, five frames away 60.83, and on the sixth, frames 14 and 35, it is the sung 60 again.
    for (int m = 1; m <= 5; ++m)
    {
        EXPECT_NEAR (c.midiAt (20 - m), m / 6.0 * 60.0 + (1 - m / 6.0) * 65.0, 1e-9) << m;
        EXPECT_NEAR (c.midiAt (29 + m), m / 6.0 * 60.0 + (1 - m / 6.0) * 65.0, 1e-9) << m;
    }
    EXPECT_NEAR (c.midiAt (14), 60.0, 1e-9);
    EXPECT_NEAR (c.midiAt (35), 60.0, 1e-9);

    // Points of a different height are smoothed with weights 1 2 3 2 1.
    p.penLine = { 64.0, 70.0, 64.0 };
    const auto d = curvesOf (sung, { p });
    // Only three points exist, so the weights that fall outside the line drop out and the rest are
    // divided by their own sum. The middle point uses 2 3 2 over 7 and gives 66.57; the first uses
    // 3 2 1 over 6 and gives 66.
    EXPECT_NEAR (d.midiAt (21), (2 * 64.0 + 3 * 70.0 + 2 * 64.0) / 7.0, 1e-9);
    EXPECT_NEAR (d.midiAt (20), (3 * 64.0 + 2 * 70.0 + 64.0) / 6.0, 1e-9);
}

TEST (TargetPitchCurve, LevelAndFadesCoverTheNoteItsLeadInAndTheFadeTail)
{
    // A level change alone: the pitch stays, the gain covers the note and up to 8 voiced frames before it.
    const auto legato = sungFrames (120, 5, 110, [] (int) { return 60.0; });
    auto level = planOf (30, 60);
    level.levelDb = -6.0;
    const auto l = curvesOf (legato, { level });
    // A level change does not flag a frame as changed; the gain travels in its own curve.
    EXPECT_EQ (l.changed, std::vector<char> (120, 0));
    for (int j = 0; j < 120; ++j)
        EXPECT_EQ (l.gain[(size_t) j], j >= 22 && j < 60 ? -6.0 : 0.0) << j;

    // A fade-out sung legato into the next note: the region runs to the frame
    // before the next note's start and its last three frames rise.
    auto fade = planOf (30, 60);
    fade.fadeOutMs = 100.0;
    // The next note starts at frame 80, so the region stops before frame 79. Frames 60 to 75 sit
    // on the -60 dB floor, 76 to 78 rise back, and 79 is at 0 dB again.
    fade.nextStart = 0.8;
    const auto f = curvesOf (legato, { fade });
    const double tail[] = { 20 * std::log10 (0.5 - 0.5 * std::cos (std::numbers::pi * 0.25)), 20 * std::log10 (0.5),
                            20 * std::log10 (0.5 - 0.5 * std::cos (std::numbers::pi * 0.75)) };
    for (int j = 60; j < 76; ++j)
        EXPECT_NEAR (f.gain[(size_t) j], -60.0, 1e-9) << j;
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR (f.gain[(size_t) (76 + k)], tail[k], 1e-9) << k;
    EXPECT_NEAR (tail[0], -16.7, 0.05);
    EXPECT_NEAR (tail[2], -1.4, 0.05);
    EXPECT_EQ (f.gain[79], 0.0);
    // The fade counts back from the record's end at 0.6 s, by the time at which a frame starts.
    // Frame 50 has the full 100 ms left and is still at 0 dB; frame 55 has half of it and is at
    // about -6 dB.
    EXPECT_NEAR (f.gain[50], 20 * std::log10 (0.5 - 0.5 * std::cos (std::numbers::pi * 0.1 / 0.1)), 1e-9);
    EXPECT_NEAR (f.gain[55], 20 * std::log10 (0.5 - 0.5 * std::cos (std::numbers::pi * 0.05 / 0.1)), 1e-9);

    // Followed by unvoiced frames, the region ends with the note's last frame.
    const auto apart = sungFrames (120, 5, 60, [] (int) { return 60.0; });
    fade.nextStart = 0.66;
    const auto g = curvesOf (apart, { fade });
    // The last frame still has 10 ms of the fade left, so it ends near -32 dB, not at the floor.
    EXPECT_NEAR (g.gain[59], 20 * std::log10 (0.5 - 0.5 * std::cos (std::numbers::pi * 0.1)), 1e-9);
    for (int j = 60; j < 120; ++j)
        EXPECT_EQ (g.gain[(size_t) j], 0.0) << j;

    // A fade-in starts at the region's start.
    auto in = planOf (30, 60);
    in.fadeInMs = 200.0;
    const auto i = curvesOf (legato, { in });
    // The fade-in counts from frame 22, where the lead-in begins, and not from the note at 30.
    // Half of the 200 ms has passed on frame 32, hence about -6 dB there.
    EXPECT_NEAR (i.gain[22], -60.0, 1e-9);
    EXPECT_NEAR (i.gain[32], 20 * std::log10 (0.5 - 0.5 * std::cos (std::numbers::pi * 0.5)), 1e-9);
}

TEST (TargetPitchCurve, FormantShiftRampsBetweenCloseNotesAndHoldsBesideDistantOnes)
{
    struct Case
    {
        int gap;
        std::function<double (int)> wanted; // for frame q of the gap after frame 29
    };
    // Over a gap of 20 the shift moves in 21 equal steps from 3.0 on frame 29 to 1.0 on frame 50,
    // so frame 30 expects about 2.905. Over a gap of 40 each note holds its shift for 15 frames,
    // to 44 and from 55, and the ten frames between have none.
    const Case cases[] = {
        { 20, [] (int q) { return 3.0 + (1.0 - 3.0) * (q - 29) / 21.0; } },
        { 40, [] (int q) { return q < 45 ? 3.0 : q >= 55 ? 1.0 : 0.0; } },
    };
    for (const auto& k : cases)
    {
        const int second = 30 + k.gap, end = second + 20;
        auto sung = sungFrames (end + 30, 10, end, [] (int) { return 60.0; });
        std::fill (sung.begin() + 30, sung.begin() + second, 0.0);
        auto a = planOf (10, 30), b = planOf (second, end);
        a.formant = 3.0;
        b.formant = 1.0;
        const auto c = curvesOf (sung, { a, b });
        for (int q = 30; q < second; ++q)
        {
            EXPECT_NEAR (c.formant[(size_t) q], k.wanted (q), 1e-12) << "gap " << k.gap << " frame " << q;
            // Unvoiced frames count as changed too once a formant shift applies to them, although
            // their pitch stays at 0 Hz.
            EXPECT_EQ (c.changed[(size_t) q] != 0, std::abs (k.wanted (q)) > 0.0) << q;
        }
        for (int q = 0; q < 10; ++q)
            EXPECT_EQ (c.formant[(size_t) q], 3.0) << q; // 15 frames before the first, inside the take
        for (int q = end; q < end + 30; ++q)
            EXPECT_EQ (c.formant[(size_t) q], q < end + 15 ? 1.0 : 0.0) << q;
        EXPECT_EQ (c.hz[35], 0.0); // unvoiced frames keep their pitch
    }
}

TEST (TargetPitchCurve, PlanLimitsAndTheThreeOutputCall)
{
    NotePlan p;
    p.start = 2.0;
    p.end = 1.0;
    p.cents = std::nan ("");
    p.vibrato = 50.0;
    p.vibratoRate = 0.0;
    p.nextStart = INFINITY;
    p.speed = -5;
    p.penLine = { INFINITY, 61.0 };
    // Values outside their range are pulled to its edge: vibrato 50 to 10, rate 0 to 0.1, speed -5
    // to 0. A reversed span collapses to 0, an infinite next start becomes -1, and an infinite pen
    // point turns into NaN, a frame without drawing, while the point beside it is kept.
    const auto l = planLimits ({ p })[0];
    EXPECT_EQ (l.start, 0.0);
    EXPECT_EQ (l.end, 0.0);
    EXPECT_EQ (l.cents, 0.0);
    EXPECT_EQ (l.vibrato, 10.0);
    EXPECT_EQ (l.vibratoRate, 0.1);
    EXPECT_EQ (l.nextStart, -1.0);
    EXPECT_EQ (l.speed, 0.0);
    EXPECT_TRUE (std::isnan (l.penLine[0]));
    EXPECT_EQ (l.penLine[1], 61.0);

    const auto sung = sungFrames (80, 10, 70, [] (int j) { return sungNote (j, 10, 70); });
    auto q = planOf (10, 70, 150);
    q.formant = 2.0;
    q.vibrato = 0.5;
    const auto full = curvesOf (sung, { q });
    std::vector<double> hz, keep;
    std::vector<char> changed;
    // The shorter call returns no formant, yet its changed flags must match the full ones,
    // including frames flagged for the formant shift alone.
    targetPitchCurveOf (sung, { q }, hz, changed, keep);
    EXPECT_EQ (hz, full.hz);
    EXPECT_EQ (changed, full.changed);
    EXPECT_EQ (keep, full.keep);
}
