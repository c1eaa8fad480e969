#include "processor/GuideTone.h"
#include "processor/VelmoraVocalProcessor.h"

#include "core/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

Note makeNote (double start, double duration, int midi)
{
    Note n;
    n.start = start;
    n.duration = duration;
    n.midiNote = midi;
    n.pitch = midi;
    return n;
}

double hzOf (double midi) { return 440.0 * std::exp2 ((midi - 69.0) / 12.0); }

// A pitch line (one frame per 10 ms from time 0) that sings midi(t); 0 or
// less is unvoiced.
template <typename Curve>
std::vector<float> makeLine (double seconds, Curve midiAt)
{
    std::vector<float> line;

    for (int j = 0; j * 0.01 < seconds; ++j)
    {
        const double midi = midiAt (j * 0.01);
        line.push_back (midi > 0.0 ? (float) hzOf (midi) : 0.0f);
    }

    return line;
}

struct Render
{
    std::vector<float> left, right;
};

// Renders [from, from + seconds) in blocks, as the block mix does.
Render render (GuideTone& tone, double from, double seconds, const std::vector<Note>& notes,
               const std::vector<float>* line, double noteOffset = 0.0)
{
    Render out;
    const auto total = (size_t) std::lround (seconds * rate);
    out.left.assign (total, 0.0f);
    out.right.assign (total, 0.0f);

    for (size_t done = 0; done < total;)
    {
        const auto n = std::min ((size_t) blockSize, total - done);
        tone.guideRender (out.left.data() + done, out.right.data() + done, (int) n, from + (double) done / rate,
                          notes, noteOffset, line, 0.0, 0.01);
        done += n;
    }

    return out;
}

// The strongest frequency of the mid signal (L + R) in [from, to) seconds,
// scanned in 0.05 Hz steps around the expected frequency.
double strongestFrequency (const Render& r, double from, double to, double expected)
{
    const auto a = (size_t) (from * rate), b = (size_t) (to * rate);
    double bestHz = 0.0, bestPower = -1.0;

    for (double hz = expected * 0.95; hz < expected * 1.05; hz += 0.05)
    {
        const double w = 2.0 * std::numbers::pi * hz / rate;
        double re = 0.0, im = 0.0;

        for (size_t i = a; i < b; ++i)
        {
            const double s = (double) r.left[i] + (double) r.right[i];
            re += s * std::cos (w * (double) i);
            im -= s * std::sin (w * (double) i);
        }

        const double power = re * re + im * im;

        if (power > bestPower)
        {
            bestPower = power;
            bestHz = hz;
        }
    }

    return bestHz;
}

double rms (const std::vector<float>& x, double from, double to)
{
    double sum = 0.0;
    const auto a = (size_t) (from * rate), b = (size_t) (to * rate);

    for (size_t i = a; i < b; ++i)
        sum += (double) x[i] * (double) x[i];

    return std::sqrt (sum / (double) (b - a));
}

double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }

class GuideToneTest : public ::testing::Test
{
protected:
    void SetUp() override { tone.prepare (rate); }

    GuideTone tone;
};
} // namespace

TEST_F (GuideToneTest, PrepareSetsTheSmoothingCoefficients)
{
    EXPECT_DOUBLE_EQ (tone.getSampleRate(), rate);
    EXPECT_DOUBLE_EQ (tone.getAttack(), 1.0 - std::exp (-1.0 / (rate * 0.03)));
    EXPECT_DOUBLE_EQ (tone.getRelease(), 1.0 - std::exp (-1.0 / (rate * 0.08)));
    EXPECT_DOUBLE_EQ (tone.getGlide(), 1.0 - std::exp (-1.0 / (rate * 0.015)));
    EXPECT_EQ (tone.getNextTime(), -1.0);
    EXPECT_FALSE (tone.voice (0).active);
}

TEST_F (GuideToneTest, PlaysANoteAtItsPitchAndStopsAfterIt)
{
    const std::vector<Note> notes { makeNote (0.1, 0.5, 69) };
    const auto r = render (tone, 0.0, 1.5, notes, nullptr);

    // Before the vibrato starts (0.18 s into the note) and in the vibrato.
    EXPECT_NEAR (cents (strongestFrequency (r, 0.13, 0.28, 440.0), 440.0), 0.0, 8.0);
    EXPECT_NEAR (cents (strongestFrequency (r, 0.3, 0.6, 440.0), 440.0), 0.0, 5.0);

    EXPECT_LT (rms (r.left, 0.0, 0.099), 1e-6) << "silent before the note";
    EXPECT_GT (rms (r.left, 0.3, 0.6), 0.05);
    EXPECT_LT (rms (r.left, 1.4, 1.5), 1e-4) << "released after the note";
    EXPECT_FALSE (tone.voice (0).active);
}

TEST_F (GuideToneTest, FollowsThePitchLineWithinOneAndAHalfSemitones)
{
    // The note sits at 69 (the singer's median); the line bends by 1 (heard)
    // and later by 2 semitones (too far: the voice holds its pitch). An
    // unvoiced frame before the far bend keeps the interpolation between
    // frames from pulling the held pitch part of the way up.
    const auto line = makeLine (4.0, [] (double t)
    {
        if (t >= 1.0 && t < 1.5)
            return 70.0;
        if (t >= 2.485 && t < 2.495)
            return 0.0;
        if (t >= 2.5 && t < 3.0)
            return 71.0;
        return 69.0;
    });
    const std::vector<Note> notes { makeNote (0.0, 4.0, 69) };
    const auto r = render (tone, 0.0, 4.0, notes, &line);

    EXPECT_NEAR (tone.voice (0).offset, 0.0, 1e-9);
    EXPECT_NEAR (cents (strongestFrequency (r, 0.3, 0.95, 440.0), 440.0), 0.0, 3.0);
    EXPECT_NEAR (cents (strongestFrequency (r, 1.1, 1.45, hzOf (70.0)), hzOf (70.0)), 0.0, 4.0);
    EXPECT_NEAR (cents (strongestFrequency (r, 2.6, 2.95, 440.0), 440.0), 0.0, 4.0);
}

TEST_F (GuideToneTest, ALineWithoutAHopIsHeardAsUnvoiced)
{
    // After a bending line, a line whose hop is 0 has no frames: the voice
    // holds its pitch exactly as over unvoiced frames, whatever the line sang before.
    const auto bending = makeLine (2.0, [] (double t) { return 69.0 + 0.8 * std::sin (t * 40.0); });
    const std::vector<float> unvoiced (200, 0.0f);
    const std::vector<Note> notes { makeNote (0.0, 2.0, 69) };
    GuideTone other;
    other.prepare (rate);
    render (tone, 0.0, 0.5, notes, &bending);
    render (other, 0.0, 0.5, notes, &bending);

    std::vector<float> left (blockSize), right (blockSize), otherLeft (blockSize), otherRight (blockSize);
    for (int b = 0; b < 20; ++b)
    {
        const double t = 0.5 + b * blockSize / rate;
        tone.guideRender (left.data(), right.data(), blockSize, t, notes, 0.0, &bending, 0.0, 0.0);
        other.guideRender (otherLeft.data(), otherRight.data(), blockSize, t, notes, 0.0, &unvoiced, 0.0, 0.01);
        ASSERT_EQ (left, otherLeft) << b;
        ASSERT_EQ (right, otherRight) << b;
    }
}

TEST_F (GuideToneTest, SingsAroundTheSingersMedianDeviation)
{
    // Sung a quarter tone sharp throughout: the voice plays the written note.
    const auto line = makeLine (3.0, [] (double) { return 69.5; });
    const std::vector<Note> notes { makeNote (0.0, 1.0, 69), makeNote (1.5, 0.005, 69) };
    const auto r = render (tone, 0.0, 1.0, notes, &line);

    EXPECT_NEAR (tone.voice (0).offset, 0.5, 1e-4);
    EXPECT_NEAR (cents (strongestFrequency (r, 0.3, 0.9, 440.0), 440.0), 0.0, 3.0);

    // A note shorter than the line's hop finds no line values: offset 0.
    render (tone, 1.0, 0.6, notes, &line);
    EXPECT_EQ (tone.voice (1).notePitch, 69.0);
    EXPECT_TRUE (tone.voice (1).active);
    EXPECT_EQ (tone.voice (1).offset, 0.0);
}

TEST_F (GuideToneTest, AFifthNoteTakesTheQuietestVoice)
{
    // At 0.4 s the first voice has been released for 0.25 s: the quietest.
    const std::vector<Note> notes { makeNote (0.0, 0.15, 60), makeNote (0.0, 2.0, 62), makeNote (0.1, 2.0, 64),
                                    makeNote (0.2, 2.0, 65), makeNote (0.4, 2.0, 67) };
    render (tone, 0.0, 0.399, notes, nullptr);

    for (int v = 0; v < 4; ++v)
        ASSERT_TRUE (tone.voice (v).active) << v;

    EXPECT_TRUE (tone.voice (0).released);
    render (tone, 0.399, 0.01, notes, nullptr);

    EXPECT_EQ (tone.voice (0).notePitch, 67.0);
    EXPECT_FALSE (tone.voice (0).released);
    EXPECT_EQ (tone.voice (1).notePitch, 62.0);
    EXPECT_EQ (tone.voice (2).notePitch, 64.0);
    EXPECT_EQ (tone.voice (3).notePitch, 65.0);
}

TEST_F (GuideToneTest, AJumpReleasesTheVoicesAndReseeksTheNotes)
{
    const std::vector<Note> notes { makeNote (0.0, 1.0, 60), makeNote (1.0, 1.0, 62), makeNote (2.0, 0.53, 64),
                                    makeNote (3.0, 1.0, 65) };
    std::vector<float> left (256), right (256);

    render (tone, 0.0, 0.5, notes, nullptr);
    const double age = tone.voice (0).age;

    // Contiguous within two samples: the voice goes on.
    tone.guideRender (left.data(), right.data(), 256, 0.5 + 1.5 / rate, notes, 0.0, nullptr, 0.0, 0.01);
    EXPECT_FALSE (tone.voice (0).released);
    EXPECT_NEAR (tone.voice (0).age, age + 256.0 / rate, 1e-9);

    // Forward to 1.5 s: the first voice is released, the sounding note picked up.
    tone.guideRender (left.data(), right.data(), 256, 1.5, notes, 0.0, nullptr, 0.0, 0.01);
    EXPECT_TRUE (tone.voice (0).released);
    EXPECT_EQ (tone.voice (1).notePitch, 62.0);
    EXPECT_FALSE (tone.voice (1).released);
    EXPECT_NEAR (tone.voice (1).age, 256.0 / rate, 1e-9);
    EXPECT_EQ (tone.getNoteCursor(), 2u);

    // A note with less than 50 ms left at the new time is not picked up.
    render (tone, 2.49, 0.3, notes, nullptr);
    for (int v = 0; v < 4; ++v)
        EXPECT_FALSE (tone.voice (v).active && std::lround (tone.voice (v).notePitch) == 64 && ! tone.voice (v).released) << v;

    // Back to 0.25 s: the first note again, from its cursor.
    render (tone, 0.25, 0.1, notes, nullptr);
    EXPECT_EQ (tone.getNoteCursor(), 1u);
    int sounding = 0;
    for (int v = 0; v < 4; ++v)
        if (tone.voice (v).active && ! tone.voice (v).released)
            sounding += std::lround (tone.voice (v).notePitch) == 60 ? 1 : 100;
    EXPECT_EQ (sounding, 1);
}

TEST_F (GuideToneTest, ResetSilencesButKeepsTheNoteCursor)
{
    const std::vector<Note> notes { makeNote (0.0, 1.0, 60), makeNote (0.2, 1.0, 62) };
    render (tone, 0.0, 0.3, notes, nullptr);
    ASSERT_EQ (tone.getNoteCursor(), 2u);

    tone.guideReset();
    EXPECT_EQ (tone.getNoteCursor(), 2u);
    EXPECT_EQ (tone.getNextTime(), -1.0);

    for (int v = 0; v < 4; ++v)
    {
        EXPECT_FALSE (tone.voice (v).active);
        EXPECT_EQ (tone.voice (v).pitch, 60.0);
        EXPECT_EQ (tone.voice (v).envelope, 0.0);
    }

    // The next call is a jump and starts from silence.
    const auto r = render (tone, 0.5, 0.05, notes, nullptr);
    EXPECT_LT (std::abs (r.left[0]), 0.01f);
}

TEST_F (GuideToneTest, RenderingAllocatesNothing)
{
    const auto line = makeLine (20.0, [] (double t) { return 69.0 + 0.3 * std::sin (t * 30.0); });
    std::vector<Note> notes;
    for (int i = 0; i < 30; ++i)
        notes.push_back (makeNote (0.3 * i, 1.0, 67 + i % 5)); // overlapping: voices are stolen

    std::vector<float> left (blockSize), right (blockSize);

    AllocationCounter::Scope scope;

    for (int b = 0; b < 1000; ++b)
        tone.guideRender (left.data(), right.data(), blockSize, b * blockSize / rate, notes, 0.0, &line, 0.0, 0.01);

    tone.guideRender (left.data(), right.data(), blockSize, 1.0, notes, 0.0, &line, 0.0, 0.01); // a jump
    tone.guideReset();
    EXPECT_EQ (scope.allocations(), 0u);
}

TEST_F (GuideToneTest, AnEditedNoteIsSungAtItsNewPitch)
{
    // The render moves note 0 up a whole tone; its target line says so.
    AnalysisResult analysis;
    analysis.notes = { makeNote (0.0, 1.0, 69), makeNote (1.0, 0.5, 64), makeNote (1.5, 0.5, 62) };
    analysis.notes[2].pitch = 61.7; // sung flat of the note it was meant as
    auto made = makeRetuned();
    NoteEdit up, down, curveOnly;
    up.cents = 200.0;
    down.cents = -150.0;
    curveOnly.penFirstFrame = 3;
    made->edits = { { 0, up }, { 1, curveOnly }, { 2, down } };
    made->targetMidi.assign (100, 71.0f);

    const auto edited = editedNotesOf (analysis, *made);
    struct Expected
    {
        double pitch;
        int midi;
    };
    const Expected expected[] = { { 71.0, 71 }, { 64.0, 64 }, { 60.2, 60 } };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NEAR (edited->notes[i].pitch, expected[i].pitch, 1e-9) << i;
        EXPECT_EQ (edited->notes[i].midiNote, expected[i].midi) << i;
    }
    ASSERT_EQ (edited->targetHz.size(), 100u);
    EXPECT_NEAR (edited->targetHz[0], hzOf (71.0), 1e-3);

    const std::vector<Note> first { edited->notes[0] };
    const auto sung = render (tone, 0.0, 0.9, first, &edited->targetHz);
    EXPECT_NEAR (cents (strongestFrequency (sung, 0.3, 0.6, hzOf (71.0)), hzOf (71.0)), 0.0, 5.0);
}

TEST_F (GuideToneTest, BlockSizesDoNotChangeTheSound)
{
    // A voice renders in runs and stretches that the blocks split: overlapping
    // and stolen voices, the vibrato, releases and a pitch line (with an
    // unvoiced stretch) sound the same in any blocks. The notes start and
    // end, and the line's frames begin, halfway between samples, and the
    // line stays within reach of every note: which sample a note starts on
    // or a frame begins at, or whether the line is heard, does not hang on
    // the blocks' rounding of time.
    const auto midSample = [] (double seconds) { return (std::floor (seconds * rate) + 0.5) / rate; };
    std::vector<Note> notes;
    for (int i = 0; i < 12; ++i)
        notes.push_back (makeNote (midSample (0.11 * i), std::floor ((0.25 + 0.05 * (i % 4)) * rate) / rate, 64 + i % 2));
    const auto line = makeLine (2.0, [] (double t) { return t > 0.6 && t < 0.7 ? 0.0 : 64.5 + 0.7 * std::sin (t * 9.0); });
    const int total = (int) (1.8 * rate);

    for (const auto* pitchLine : { (const std::vector<float>*) nullptr, &line })
    {
        std::vector<float> reference, referenceRight;
        for (const int block : { 2048, 1, 37, 64, 512 })
        {
            GuideTone blocks;
            blocks.prepare (rate);
            std::vector<float> left ((size_t) total, 0.0f), right ((size_t) total, 0.0f);
            for (int done = 0; done < total; done += block)
                blocks.guideRender (left.data() + done, right.data() + done, std::min (block, total - done), done / rate, notes,
                                    0.0, pitchLine, 0.5 / rate, 0.01);

            if (reference.empty())
            {
                reference = left;
                referenceRight = right;
                ASSERT_GT (rms (left, 0.2, 1.2), 0.01);
                continue;
            }
            double worst = 0.0;
            for (size_t i = 0; i < reference.size(); ++i)
                worst = std::max ({ worst, (double) std::abs (left[i] - reference[i]),
                                    (double) std::abs (right[i] - referenceRight[i]) });
            EXPECT_LT (worst, 1e-6) << "blocks of " << block << (pitchLine != nullptr ? ", with a line" : "");
        }
    }
}
