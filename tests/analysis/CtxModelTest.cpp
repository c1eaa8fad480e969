/*
 * These tests check how a long take is cut into fixed windows for the ctx model and how the
 * answers are joined, averaged and turned into note decisions and features. FakeCtx and pureCtx
 * replace the model: the first records its inputs and tags its outputs with window row and call
 * number, the second computes outputs from the input alone. A synthetic log-mel with a known level
 * per frame lets each test trace a frame into a window and back out. The later tests build pitch
 * lines and output heads by hand and need no model. The number of averaged grids comes from an
 * environment variable, which a guard sets before a run and restores afterwards.
 */
#include "analysis/CtxModel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <tuple>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{
// The 8-bit level a model input value stands for (0 is silence).
int levelOf (float value)
{
    // Rounding rather than truncating matters: the float value of level 5 may come back as
    // 4.99999, and a cast alone would make that 4.
    return static_cast<int> (std::lround ((value + 11.6) / 15.0 * 255.0));
}

// A log-mel whose frame t quantises to level t % 250 + 1 in band 0.
std::vector<float> rampMel (size_t frames)
{
    // The take is stored band by band, so frame t of band b sits at b * frames + t and the first
    // `frames` values are band 0. Model windows are stored frame by frame instead, with band b of
    // row d at d * 128 + b.
    std::vector<float> mel (128 * frames, -11.6f);
    // Levels run from 1 to 250 and never reach 0, so a 0 seen in a window can only be padding.
    // Frame 1280 gets 1280 % 250 + 1 = 31.
    for (size_t t = 0; t < frames; ++t)
        mel[t] = static_cast<float> (-11.6 + static_cast<double> (t % 250 + 1) * 15.0 / 255.0);
    return mel;
}

/*  Stands in for the ctx model: counts its calls, keeps the band-0 level of
    every window frame, and answers with heads that say where each row came
    from (notes row d = {d, call number, 0}; pitch and intended rows hold
    value, the call number + 1 unless a value is given). */
struct FakeCtx
{
    // One entry per call in call order, so windows[k] is the input of call k counted from 0.
    std::vector<std::vector<int>> windows;
    std::optional<size_t> pitchSize; // answer with a head of this size instead

    CtxModelCall call()
    {
        // The lambda captures this, so the FakeCtx must outlive the returned call, and every call
        // obtained from one object shares the same count.
        return [this] (const std::vector<float>& input)
        {
            // EXPECT is used because a fatal ASSERT contains a plain return, which does not
            // compile in a lambda that returns a value.
            EXPECT_EQ (input.size(), size_t (kCtxChunk * 128));
            std::vector<int> levels (kCtxChunk);
            for (int d = 0; d < kCtxChunk; ++d)
                levels[size_t (d)] = levelOf (input[size_t (d) * 128]);
            windows.push_back (levels);

            // Read after the push, so the first call gives n = 1. The pitch and intended heads
            // hold n, while the second notes column holds n - 1, the index into windows.
            const auto n = static_cast<float> (windows.size());
            std::vector<std::vector<float>> heads { std::vector<float> (pitchSize.value_or (kCtxChunk * 360), n),
                                                    std::vector<float> (kCtxChunk * 3, 0.0f),
                                                    std::vector<float> (kCtxChunk * 89, n) };
            for (int d = 0; d < kCtxChunk; ++d)
            {
                heads[1][size_t (d) * 3] = static_cast<float> (d);
                heads[1][size_t (d) * 3 + 1] = n - 1.0f;
            }
            return heads;
        };
    }
};

// Sets or clears the variable for one scope and puts the earlier state back on exit, also when a
// failed ASSERT returns early. Without it one case's grid count would leak into later tests.
struct EnvGuard
{
    explicit EnvGuard (const char* value)
    {
        // The text is copied into a string at once, since the pointer from getenv may no longer be
        // valid after setenv or unsetenv.
        if (const char* old = std::getenv ("VELMORA_CTX_PHASES"))
            saved = old;
        if (value != nullptr)
            setenv ("VELMORA_CTX_PHASES", value, 1);
        else
            unsetenv ("VELMORA_CTX_PHASES");
    }
    ~EnvGuard()
    {
        // The optional keeps "was unset" apart from "was set to an empty text", so each is
        // restored as it was.
        if (saved)
            setenv ("VELMORA_CTX_PHASES", saved->c_str(), 1);
        else
            unsetenv ("VELMORA_CTX_PHASES");
    }
    std::optional<std::string> saved;
};

// Builds 10 ms frames with level 0.2 from loudFrom to loudTo, both included, and 0 elsewhere.
// Passing -1 for both makes every frame silent.
PitchLine lineOfLevels (size_t frames, double loudFrom, double loudTo)
{
    PitchLine line;
    line.frames.write().resize (frames);
    for (size_t i = 0; i < frames; ++i)
    {
        line.frames.write()[i].time = static_cast<double> (i) * 0.01;
        line.frames.write()[i].rms = (double (i) >= loudFrom && double (i) <= loudTo) ? 0.2 : 0.0;
    }
    return line;
}
} // namespace

TEST (CtxModel, ChunkCountFollowsTakeLength)
{
    // The count is frames / 1536 rounded up: 1536 frames still fit one call, 1537 need a second,
    // and an empty take makes no call at all.
    const std::pair<size_t, size_t> cases[] = { { 0, 0 }, { 1, 1 }, { 1536, 1 }, { 1537, 2 }, { 3072, 2 }, { 3073, 3 } };
    for (const auto& [frames, calls] : cases)
    {
        FakeCtx fake;
        const auto out = ctxInChunks (fake.call(), rampMel (frames), frames);
        EXPECT_EQ (fake.windows.size(), calls) << frames << " frames";
        EXPECT_EQ (out.frameCount, frames);
        EXPECT_EQ (out.pitch.size(), frames * 360);
        EXPECT_EQ (out.intended.size(), frames * 89);
    }
}

TEST (CtxModel, EveryFrameComesFromItsOwnChunkWindow)
{
    const size_t frames = 4000;
    FakeCtx fake;
    std::vector<double> progress;
    const auto out = ctxInChunks (fake.call(), rampMel (frames), frames, [&] (double p) { progress.push_back (p); });

    ASSERT_EQ (fake.windows.size(), 3u);
    for (size_t k = 0; k < 3; ++k)
    {
        // Every window but the first starts 256 frames before its own 1536-frame chunk, to give
        // the model some past. For 4000 frames the windows start at 0, 1280 and 2816.
        const size_t w = k == 0 ? 0 : k * 1536 - 256;
        for (size_t d = 0; d < size_t (kCtxChunk); ++d)
        {
            // Rows past the end of the take must hold level 0, which in the last window begins at
            // row 4000 - 2816 = 1184.
            const int expected = w + d < frames ? int ((w + d) % 250 + 1) : 0;
            ASSERT_EQ (fake.windows[k][d], expected) << "window " << k << " frame " << d;
        }
    }

    // The rows that overlap the previous chunk must be dropped on the way out. Frame 3072 belongs
    // to chunk 2, whose window starts at 2816, so its row is 256; taking it from window 1 would
    // give row 1792 and call 1.
    for (size_t t = 0; t < frames; ++t)
    {
        const size_t k = t / 1536;
        const size_t w = k == 0 ? 0 : k * 1536 - 256;
        ASSERT_EQ (out.notes[t * 3], float (t - w)) << t;
        ASSERT_EQ (out.notes[t * 3 + 1], float (k)) << t;
        ASSERT_EQ (out.pitch[t * 360 + 17], float (k + 1)) << t;
    }

    EXPECT_EQ (progress, (std::vector<double> { 1.0 / 3.0, 2.0 / 3.0, 1.0 }));
}

TEST (CtxModel, SecondWindowOfOneFrameMoreStartsAt1280)
{
    FakeCtx fake;
    const auto out = ctxInChunks (fake.call(), rampMel (1537), 1537);
    ASSERT_EQ (fake.windows.size(), 2u);
    EXPECT_EQ (fake.windows[1][0], int (1280 % 250 + 1));
    // Row 256 holds frame 1536, the last of the take, so row 257 is the first padded one.
    EXPECT_EQ (fake.windows[1][257], 0); // past the take: silence
    EXPECT_EQ (out.notes[1535 * 3], 1535.0f);
    EXPECT_EQ (out.notes[1536 * 3], 256.0f);
    EXPECT_EQ (out.notes[1536 * 3 + 1], 1.0f);
}

TEST (CtxModel, SizeErrorsNameTheFunction)
{
    FakeCtx fake;
    try
    {
        ctxInChunks (fake.call(), std::vector<float> (128 * 10 - 1), 10);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "ctxInChunks: the log-mel is not 128 bands of the frames");
    }

    // One value short of a full head must already be refused. The setting also serves the
    // ctxShifted call below, whose message has to carry its own name.
    fake.pitchSize = kCtxChunk * 360 - 1;
    try
    {
        ctxInChunks (fake.call(), rampMel (10), 10);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "ctxInChunks: the model's outputs are not the three heads of a chunk");
    }
    try
    {
        ctxShifted (fake.call(), rampMel (10), 10, 512);
        FAIL();
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "ctxShifted: the model's outputs are not the three heads of a chunk");
    }

    // Calling an empty std::function throws bad_function_call. The log-mel has the right size
    // here, so the size check passes and the call is reached.
    EXPECT_THROW (ctxInChunks (CtxModelCall {}, rampMel (10), 10), std::bad_function_call);
    EXPECT_THROW (ctxPhases (fake.call(), rampMel (10), 10, 4, 11), std::runtime_error);

    // The heads are empty while frameCount claims two frames, so both functions must compare sizes
    // before they index.
    CtxOutput truncated;
    truncated.frameCount = 2;
    EXPECT_THROW (intendedPerFrame (truncated), std::runtime_error);
    EXPECT_THROW (ctxFeatures (truncated), std::runtime_error);
}

TEST (CtxModel, ShiftedStretchSitsAfterTheSilence)
{
    FakeCtx fake;
    std::vector<double> progress;
    const auto out = ctxShifted (fake.call(), rampMel (100), 100, 512, [&] (double p) { progress.push_back (p); });

    ASSERT_EQ (fake.windows.size(), 1u);
    // With a shift of 512, rows 512 to 611 carry the 100 frames as levels 1 to 100. The rest is
    // silence, and the output skips the leading 512 rows so that frame 0 is row 512.
    for (size_t d = 0; d < size_t (kCtxChunk); ++d)
        ASSERT_EQ (fake.windows[0][d], d >= 512 && d < 612 ? int ((d - 512) % 250 + 1) : 0) << d;

    ASSERT_EQ (out.frameCount, 100u);
    for (size_t t = 0; t < 100; ++t)
        ASSERT_EQ (out.notes[t * 3], float (512 + t));
    EXPECT_EQ (progress, std::vector<double> { 1.0 });
}

TEST (CtxModel, PhaseCountFromTheEnvironmentText)
{
    // The text is read as a leading integer and held to 1..3: "5" becomes 3, "x" reads as 0 and
    // becomes 1, "3abc" reads as 3. An unset variable gives 3.
    const std::pair<const char*, int> cases[] = { { nullptr, 3 }, { "2", 2 }, { "5", 3 }, { "0", 1 }, { "x", 1 },
                                                  { " 2", 2 },    { "-4", 1 }, { "1", 1 }, { "3abc", 3 } };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (ctxPhaseCount (text), expected) << (text != nullptr ? text : "unset");
}

TEST (CtxModel, PhasesAverageShiftedGridsOverTheRange)
{
    // The stretch of 500 frames is short enough that even the largest shift, 1024, ends at 1524
    // and stays within one 1536-frame chunk. Each grid therefore makes exactly one call, and call
    // numbers equal grid numbers.
    const size_t frames = 1000, start = 200, end = 700;
    const auto mel = rampMel (frames);

    struct Case
    {
        const char* env;
        size_t calls;
        float mean; // of the call numbers 1, 2, 3 that each grid answers with
    };
    // With two grids the mean is (1 + 2) / 2 = 1.5, with three (1 + 2 + 3) / 3 = 2.
    for (const auto& c : { Case { "2", 2, 1.5f }, Case { "5", 3, 2.0f }, Case { "x", 1, 1.0f } })
    {
        EnvGuard env (c.env);
        FakeCtx fake;
        std::vector<double> progress;
        const auto out = ctxPhases (fake.call(), mel, frames, start, end, [&] (double p) { progress.push_back (p); });

        ASSERT_EQ (fake.windows.size(), c.calls) << c.env;
        for (size_t p = 0; p < c.calls; ++p)
        {
            // Grid p sees the range after 512 p frames of silence.
            const size_t shift = 512 * p;
            EXPECT_EQ (fake.windows[p][shift], int (start % 250 + 1)) << c.env << " grid " << p;
            if (shift > 0)
            {
                EXPECT_EQ (fake.windows[p][shift - 1], 0);
            }
        }

        // The first and last frames of the half-open range are checked together with their outer
        // neighbours, which must stay 0. A row of zeros then reads as no note.
        EXPECT_FLOAT_EQ (out.pitch[start * 360], c.mean) << c.env;
        EXPECT_FLOAT_EQ (out.intended[(end - 1) * 89 + 88], c.mean) << c.env;
        EXPECT_EQ (out.pitch[(start - 1) * 360], 0.0f);
        EXPECT_EQ (out.intended[end * 89], 0.0f);
        EXPECT_EQ (intendedPerFrame (out)[end], 0);
        ASSERT_FALSE (progress.empty());
        EXPECT_DOUBLE_EQ (progress.back(), 1.0);
        EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    }
}

/*  A ctx model whose heads depend on its input alone (as a real model's
    do), so the order of its calls cannot matter: every value of a row mixes
    the levels of its window frame, of the frame before it and its position
    in the window. */
CtxModelCall pureCtx()
{
    return [] (const std::vector<float>& input)
    {
        const std::array<size_t, 3> widths { 360, 3, 89 };
        std::vector<std::vector<float>> heads;
        for (size_t h = 0; h < 3; ++h)
        {
            std::vector<float> head (size_t (kCtxChunk) * widths[h]);
            for (size_t d = 0; d < size_t (kCtxChunk); ++d)
            {
                // Band 1 enters with half weight, so a mix-up of bands changes the result as well
                // as a mix-up of frames.
                const double here = input[d * 128] + 0.5 * input[d * 128 + 1];
                // Row 0 has no frame before it. Elsewhere this term makes a row depend on its
                // context, so a window filled with the wrong neighbours shows up.
                const double before = d > 0 ? input[(d - 1) * 128] : 0.0;
                for (size_t k = 0; k < widths[h]; ++k)
                    head[d * widths[h] + k] = static_cast<float> (
                        std::sin (0.37 * here + 0.11 * before + 0.013 * double (k) + 0.7 * double (h)) * 0.5 + 0.5
                        + 1e-4 * double (d));
            }
            heads.push_back (std::move (head));
        }
        return heads;
    };
}

TEST (CtxModel, StreamedGridsGiveTheMeanOfTheWholeGrids)
{
    // Long enough for several windows of every grid; bands 0 and 1 vary
    // from frame to frame.
    const size_t frames = 7000;
    auto mel = rampMel (frames);
    // The offset `frames` addresses band 1 in the band-by-band layout.
    for (size_t t = 0; t < frames; ++t)
        mel[frames + t] = static_cast<float> (-8.0 + 4.0 * std::sin (0.05 * double (t)));

    struct Case
    {
        const char* phases;
        size_t start, end;
    };
    // The ranges cover a whole take, an inner stretch and a single frame. The range 1..1537 has
    // 1536 frames: one window unshifted, but two once 512 frames of silence come first.
    const Case cases[] = { { "1", 0, frames }, { "2", 0, frames }, { "3", 0, frames },
                           { "3", 1300, 6100 }, { "2", 1, 1537 }, { "3", 4999, 5000 } };

    for (const auto& c : cases)
    {
        EnvGuard env (c.phases);
        const auto phases = static_cast<size_t> (ctxPhaseCount (c.phases));
        const size_t length = c.end - c.start;

        // The mean as the grids give it run one after the other over the stretch.
        std::vector<float> stretch (128 * length);
        // Each band must be cut out separately because the bands lie one after the other. For
        // 1300..6100, band 1 is read from 7000 + 1300 = 8300 and written to 4800.
        for (size_t b = 0; b < 128; ++b)
            std::copy_n (mel.begin() + std::ptrdiff_t (b * frames + c.start), length, stretch.begin() + std::ptrdiff_t (b * length));
        CtxOutput sum;
        // Grids are added in rising order. Float addition is not associative, so another order
        // could change the last bits, and the comparison below is bit for bit.
        for (size_t p = 0; p < phases; ++p)
        {
            const auto part = ctxShifted (pureCtx(), stretch, length, p * 512);
            if (p == 0)
            {
                sum = part;
                continue;
            }
            for (auto [to, from] : { std::pair { &sum.pitch, &part.pitch }, std::pair { &sum.notes, &part.notes },
                                     std::pair { &sum.intended, &part.intended } })
                for (size_t i = 0; i < to->size(); ++i)
                    (*to)[i] += (*from)[i];
        }
        // Multiplying by the reciprocal is part of the expected result: for three grids, dividing
        // by 3 could round differently.
        const float scale = 1.0f / static_cast<float> (phases);

        const auto out = ctxPhases (pureCtx(), mel, frames, c.start, c.end);
        const auto label = std::string (c.phases) + " grids over " + std::to_string (c.start) + ".." + std::to_string (c.end);
        ASSERT_EQ (out.frameCount, frames) << label;

        // Mismatches are counted and reported once per case, as each case compares 7000 * 452
        // values.
        size_t differing = 0;
        for (size_t t = 0; t < frames; ++t)
        {
            const bool inside = t >= c.start && t < c.end;
            for (auto [head, whole, width] : { std::tuple { &out.pitch, &sum.pitch, size_t (360) },
                                               std::tuple { &out.notes, &sum.notes, size_t (3) },
                                               std::tuple { &out.intended, &sum.intended, size_t (89) } })
                for (size_t k = 0; k < width; ++k)
                {
                    const float expected = inside ? (*whole)[(t - c.start) * width + k] * scale : 0.0f;
                    // Comparing bytes is stricter than ==: a -0.0 outside the range would count as
                    // different from 0.0.
                    differing += std::memcmp (&expected, &(*head)[t * width + k], sizeof (float)) != 0 ? 1u : 0u;
                }
        }
        EXPECT_EQ (differing, 0u) << label;
    }
}

TEST (CtxModel, RangeKeepsTheLoudPartWithMargins)
{
    EXPECT_EQ (ctxRange (PitchLine {}), (std::pair<size_t, size_t> { 0, 0 }));
    // The margin is 100 frames on each side and the end is exclusive: 500 - 100 = 400 and 899 + 1
    // + 100 = 1000. The cases below clamp to the take, and a line with no loud frame keeps its
    // full length.
    EXPECT_EQ (ctxRange (lineOfLevels (2000, 500, 899)), (std::pair<size_t, size_t> { 400, 1000 }));
    EXPECT_EQ (ctxRange (lineOfLevels (2000, -1, -1)), (std::pair<size_t, size_t> { 0, 2000 }));
    EXPECT_EQ (ctxRange (lineOfLevels (2000, 100, 1950)), (std::pair<size_t, size_t> { 0, 2000 }));
    EXPECT_EQ (ctxRange (lineOfLevels (2000, 101, 1898)), (std::pair<size_t, size_t> { 1, 1999 }));

    // Frames between -45 dB of the loudest and it count as loud.
    auto line = lineOfLevels (2000, 500, 899);
    // A factor of 10^-2.2 is -44 dB and counts, so the range now starts at 300 - 100 = 200. Frame
    // 1500 at -46 dB does not, so the end stays at 1000.
    line.frames.write()[300].rms = 0.2 * std::pow (10.0, -2.2);
    line.frames.write()[1500].rms = 0.2 * std::pow (10.0, -2.3);
    EXPECT_EQ (ctxRange (line), (std::pair<size_t, size_t> { 200, 1000 }));
}

TEST (CtxModel, IntendedNotesAndTheirVote)
{
    CtxOutput out;
    out.frameCount = 3;
    out.intended.assign (3 * 89, 0.0f);
    // Column 0 means no note and column c stands for MIDI c + 20, so 40 gives 60 and the last
    // column, 88, gives 108.
    out.intended[0 * 89 + 0] = 0.9f;                          // no note
    out.intended[1 * 89 + 40] = 0.6f;                         // MIDI 60
    out.intended[2 * 89 + 40] = out.intended[2 * 89 + 42] = 0.5f; // tie: the lower wins
    EXPECT_EQ (intendedPerFrame (out), (std::vector<int32_t> { 0, 60, 60 }));

    struct Case
    {
        std::vector<int32_t> frames;
        double start, duration, hop;
        int32_t expected;
    };
    const Case cases[] = {
        { { 60, 60, 62 }, 0.0, 0.03, 0.01, 60 },
        { { 62, 62, 60 }, 0.0, 0.03, 0.01, 62 },
        { { 62, 60, 62, 60 }, 0.0, 0.04, 0.01, 60 },     // tied votes: the lower
        { { 0, 0, 0 }, 0.0, 0.03, 0.01, 50 },            // no vote: unchanged
        { { 0, 70, 0, 0 }, 0.01, 0.004, 0.01, 70 },      // shorter than half a frame: its first frame
        { { 60, 60, 64, 64, 60 }, 0.75, 1.0, 0.5, 64 },  // 1.5 and 3.5 round to even: frames 2, 3
        { { 200, 61 }, 0.0, 0.02, 0.01, 61 },            // values outside 1..109 cast no vote
        { { 60, 60 }, 0.0, 0.02, 0.0, 50 },              // no hop: unchanged
    };
    for (const auto& c : cases)
    {
        std::vector<Note> notes (1);
        notes[0].start = c.start;
        notes[0].duration = c.duration;
        // No case has 50 among its frames, so a result of 50 shows that the note was left alone.
        notes[0].midiNote = 50;
        voteIntendedPitch (notes, c.frames, c.hop);
        EXPECT_EQ (notes[0].midiNote, c.expected) << c.frames.size() << " frames from " << c.start;
    }
}

TEST (CtxModel, FeaturesOfTheHeads)
{
    // Half precision keeps 11 significant bits. Near 0.1 the step is 2^-14, and 0.1 * 16384 =
    // 1638.4 rounds to 1638. Below the normal range the step is fixed at 2^-24, so 1e-6 becomes 17
    // steps.
    EXPECT_EQ (roundToHalf (0.1f), 0.0999755859375f);
    EXPECT_EQ (roundToHalf (1e-6f), std::ldexp (17.0f, -24));
    EXPECT_EQ (roundToHalf (70000.0f), 70016.0f); // 11 bits, and no clamping to the half range
    EXPECT_EQ (roundToHalf (0.0f), 0.0f);
    EXPECT_TRUE (std::isinf (roundToHalf (INFINITY)));

    // Frame 0: sung at bin 180 (MIDI 59.46), intended MIDI 60.
    // Frame 1: intended far above. Frame 2: intended far below.
    // Frame 3: peaks too weak for the offset.
    CtxOutput out;
    out.frameCount = 4;
    out.pitch.assign (4 * 360, 0.0f);
    out.notes.assign (4 * 3, 0.25f);
    out.intended.assign (4 * 89, 0.0f);
    for (size_t t = 0; t < 4; ++t)
    {
        out.pitch[t * 360 + 180] = t == 3 ? 0.29f : 0.8f;
        out.intended[t * 89] = 0.1f;
    }
    out.intended[0 * 89 + 40] = 0.7f;
    out.intended[1 * 89 + 88] = 0.7f;
    out.intended[2 * 89 + 1] = 0.7f;
    out.intended[3 * 89 + 40] = 0.7f;

    const auto f = ctxFeatures (out);
    ASSERT_EQ (f.size(), 4u * 7u);

    // Bins are 20 cents apart, and 1200 * log2(44) is 440 Hz in cents above 10 Hz. Bin 180 gives
    // about 5597.4 - 6551.3 = -953.9 cents from A4, hence MIDI 59.46.
    const double sung = (20.0 * 180 + 1997.379408437619 - 1200.0 * std::log2 (44.0)) / 100.0 + 69.0;
    // Each frame has seven features, so value i of frame t is at 7 * t + i. Value 4 is the
    // distance from sung to intended pitch in octaves, here about 0.045; the tolerance leaves room
    // for half-precision rounding.
    EXPECT_NEAR (f[4], (60.0 - sung) / 12.0, 1e-3);
    EXPECT_EQ (f[0], roundToHalf (0.8f));
    EXPECT_EQ (f[1], 0.25f);
    EXPECT_EQ (f[5], roundToHalf (0.7f));
    EXPECT_EQ (f[6], roundToHalf (0.1f));
    // The offset is limited to half an octave either way: MIDI 108 would give about 4.05 and MIDI
    // 21 about -3.2. In frame 3 the pitch peak of 0.29 is too weak, so the offset is 0 rather than
    // the 0.045 of frame 0.
    EXPECT_EQ (f[7 + 4], 0.5f);
    EXPECT_EQ (f[14 + 4], -0.5f);
    EXPECT_EQ (f[21 + 4], 0.0f);
}
