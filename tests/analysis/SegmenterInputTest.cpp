/*
 * Tests how a pitch line, onset strengths and a log-mel become the per-frame feature rows of a
 * note segmenter, and how those rows are run through it. The first tests build small lines by hand
 * and check the columns: mel bands first, then confidence, voicing, pitch, level, onset and
 * heuristic notes. The later ones use fake segmenters to check that long takes are cut into
 * overlapping chunks and rejoined, and that two weighted segmenters run side by side and pass
 * their errors on.
 */
#include "analysis/SegmenterInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace
{
double hzOf (double midi)
{
    return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);
}

// Frames are 10 ms apart. Tests add sound afterwards with voice().
PitchLine silentLine (size_t frames)
{
    PitchLine line;
    line.frames.write().resize (frames);
    for (size_t i = 0; i < frames; ++i)
        line.frames.write()[i].time = static_cast<double> (i) * 0.01;
    return line;
}

void voice (PitchLine& line, size_t frame, double midi, double confidence, double rms)
{
    auto& f = line.frames.write()[frame];
    // A note number of 0 or less stands for no pitch and is stored as 0 Hz.
    f.f0 = midi > 0.0 ? hzOf (midi) : 0.0;
    f.confidence = confidence;
    f.rms = rms;
}

float at (const std::vector<float>& rows, size_t frame, size_t feature, size_t width = kSegmenterFeatures)
{
    // Rows are stored frame by frame, unlike the log-mel, which is stored band by band.
    return rows[frame * width + feature];
}

// Returns a fixed text when nothing is thrown, so a missing error shows up plainly in the
// comparison.
std::string errorOf (const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return "no error";
}

/*  A segmenter of rows whose feature 0 is the frame's number: each output
    row is {frame, call number, 7}, followed by extra values. */
struct FakeSegmenter
{
    // Grows by one entry per call. The function from call() writes here through a pointer to this
    // object, so the object must outlive it.
    std::vector<std::pair<float, int64_t>> calls; // first frame, frame count
    size_t extra = 0;
    size_t missing = 0;

    SegmenterCall call (int width)
    {
        return [this, width] (const std::vector<float>& rows, int64_t frames)
        {
            EXPECT_EQ (rows.size(), size_t (frames) * size_t (width));
            // Recorded before the rows are built, so calls.size() - 1 below is the number of the
            // current call, counted from 0.
            calls.push_back ({ rows.empty() ? -1.0f : rows[0], frames });
            std::vector<float> out;
            for (int64_t t = 0; t < frames; ++t)
                out.insert (out.end(), { rows[size_t (t) * size_t (width)], float (calls.size() - 1), 7.0f });
            out.insert (out.end(), extra, -1.0f);
            // Cuts values off the end to imitate an answer that is too short; missing must not
            // exceed the size of the answer.
            out.resize (out.size() - missing);
            return out;
        };
    }
};

std::vector<float> numberedRows (int64_t frames, int width)
{
    std::vector<float> rows (size_t (frames) * size_t (width), 0.0f);
    for (int64_t t = 0; t < frames; ++t)
        rows[size_t (t) * size_t (width)] = float (t);
    return rows;
}
} // namespace

TEST (SegmenterInput, LineFeaturesOfEachFrame)
{
    auto line = silentLine (6);
    voice (line, 0, 60.0, 0.9, 0.1);
    voice (line, 1, 62.0, 0.9, 0.01);
    voice (line, 2, 67.0, 0.9, 0.1);  // a step of 5 semitones, clamped to 2
    voice (line, 3, 64.0, 0.2, 0.1);  // too unsure to be voiced
    voice (line, 4, 0.0, 0.0, 0.0);   // silence
    voice (line, 5, 61.0, 0.5, 0.1);  // voiced after an unvoiced frame

    std::vector<float> mel (128 * 6, -20.0f);
    // Band b at frame t is at b * 6 + t in this mel of six frames.
    mel[5 * 6 + 2] = 10.0f; // band 5, frame 2
    mel[0 * 6 + 1] = 0.0f;  // band 0, frame 1
    const std::vector<float> onsets { 0.0f, 1.0f, -1.0f, std::exp (1.0f) - 1.0f, 0.0f, 0.0f };

    const auto rows = segmenterInput (line, onsets, mel);
    ASSERT_EQ (rows.size(), 6u * 136u);

    // Mel values are limited to the range from -11.6 to 3.4 and rounded to 255 steps: -20 lands on
    // the bottom, 10 on the top, and 0 gives 11.6 / 15 * 255 = 197.2, which becomes step 197.
    EXPECT_EQ (at (rows, 0, 5), -11.6f);
    EXPECT_FLOAT_EQ (at (rows, 2, 5), 3.4f);
    EXPECT_NEAR (at (rows, 1, 0), 197.0 / 255.0 * 15.0 - 11.6, 1e-5);

    const float voicedFlags[] = { 1, 1, 1, 0, 0, 1 };
    for (size_t t = 0; t < 6; ++t)
    {
        EXPECT_EQ (at (rows, t, 128), float (line.frames[t].confidence)) << t;
        EXPECT_EQ (at (rows, t, 129), voicedFlags[t]) << t;
    }

    // Median of 60, 62, 67, 61 is 61.5.
    EXPECT_NEAR (at (rows, 0, 130), -1.5 / 12.0, 1e-5);
    // Pitch is the distance from that median in octaves: 67 - 61.5 = 5.5 semitones, divided by 12.
    // Unvoiced frames hold 0.
    EXPECT_NEAR (at (rows, 2, 130), 5.5 / 12.0, 1e-5);
    EXPECT_EQ (at (rows, 3, 130), 0.0f);

    // The step needs a voiced frame directly before it, so frame 0 and frame 5, which follows an
    // unvoiced one, get 0.
    EXPECT_EQ (at (rows, 0, 131), 0.0f);
    EXPECT_NEAR (at (rows, 1, 131), 2.0, 1e-4);
    EXPECT_EQ (at (rows, 2, 131), 2.0f);
    EXPECT_EQ (at (rows, 5, 131), 0.0f);

    // The level is (dB + 60) / 40: an RMS of 0.1 is -20 dB and gives 1, 0.01 is -40 dB and gives
    // 0.5.
    EXPECT_NEAR (at (rows, 0, 132), 1.0, 1e-6);
    EXPECT_NEAR (at (rows, 1, 132), 0.5, 1e-6);
    EXPECT_NEAR (at (rows, 4, 132), -1.0, 1e-6); // 1e-5 floor: -100 dB

    // Onsets become ln (1 + x). The negative one is raised to 0 first, since -1 would otherwise
    // ask for the logarithm of 0.
    EXPECT_EQ (at (rows, 0, 133), 0.0f);
    EXPECT_NEAR (at (rows, 1, 133), std::log (2.0), 1e-6);
    EXPECT_EQ (at (rows, 2, 133), 0.0f);
    EXPECT_NEAR (at (rows, 3, 133), 1.0, 1e-6);
}

TEST (SegmenterInput, SizeErrorsCarryTheCallersName)
{
    const auto line = silentLine (4);
    const std::vector<float> mel (128 * 4, 0.0f), onsets (4, 0.0f);

    EXPECT_EQ (errorOf ([&] { segmenterInput (line, onsets, std::vector<float> (128 * 3)); }),
               "segmenterInput: the log-mel and the line differ in frames");
    EXPECT_EQ (errorOf ([&] { segmenterInput (line, std::vector<float> (5), mel); }),
               "segmenterInput: the onsets and the line differ in frames");

    // featureRows fills a buffer owned by the caller and takes the name to use in its errors, so
    // another input builder can share it.
    std::vector<float> rows (4 * 135);
    EXPECT_EQ (errorOf ([&] { featureRows (line, onsets, std::vector<float> (1), rows, 135, "breathInput"); }),
               "breathInput: the log-mel and the line differ in frames");
    // The buffer started as zeros, so this shows only that nothing else was written to the last
    // column.
    featureRows (line, onsets, mel, rows, 135, "breathInput");
    EXPECT_EQ (rows[134], 0.0f); // left to the breath rows' own feature
}

TEST (SegmenterInput, HeuristicNotesMarkTheirFrames)
{
    // Voiced from the given frame to frame 30; the note's start converts
    // back to the frame the features use (frame 3 comes back as 2).
    const std::pair<size_t, size_t> cases[] = { { 1, 1 }, { 3, 2 }, { 5, 5 } };
    for (const auto& [from, startFrame] : cases)
    {
        auto line = silentLine (40);
        for (size_t t = from; t < 31; ++t)
            voice (line, t, 62.0, 0.9, 0.1);

        const auto rows = segmenterInput (line, std::vector<float> (40, 0.0f), std::vector<float> (128 * 40, 0.0f));

        for (size_t t = 0; t < 40; ++t)
        {
            // The larger index comes first because the difference of unsigned numbers would
            // otherwise wrap.
            const auto distance = t > startFrame ? t - startFrame : startFrame - t;
            // Column 134 peaks at the start of a note and falls off over two frames on each side;
            // nothing marks the note's end, as all 40 frames are compared.
            const float expected = distance == 0 ? 1.0f : distance == 1 ? 0.6f : distance == 2 ? 0.2f : 0.0f;
            EXPECT_EQ (at (rows, t, 134), expected) << "from " << from << ", frame " << t;
        }
        // Column 135 is 1 through the note. Frames 30 and 31 are left unchecked, so the test does
        // not fix the exact frame on which the note ends.
        EXPECT_EQ (at (rows, startFrame, 135), 1.0f);
        EXPECT_EQ (at (rows, 29, 135), 1.0f);
        if (startFrame > 0)
        {
            EXPECT_EQ (at (rows, startFrame - 1, 135), 0.0f);
        }
        EXPECT_EQ (at (rows, 32, 135), 0.0f);
    }

    // No voiced frame: no pitch features and no heuristic notes.
    auto quiet = silentLine (20);
    // A level without a pitch must not count as voiced, even with onsets present.
    for (auto& f : quiet.frames.write())
        f.rms = 0.05;
    const auto rows = segmenterInput (quiet, std::vector<float> (20, 0.5f), std::vector<float> (128 * 20, 0.0f));
    for (size_t t = 0; t < 20; ++t)
        for (size_t feature : { 129u, 130u, 131u, 134u, 135u })
            EXPECT_EQ (at (rows, t, feature), 0.0f) << t << " " << feature;
}

TEST (SegmenterInput, RowsOfASpanAreTheWholeRowsOfItsFrames)
{
    // Two voiced runs with a step, so the heuristic notes, the pitch step
    // and the take-wide median all show in the rows.
    const size_t frames = 60;
    auto line = silentLine (frames);
    for (size_t t = 5; t < 25; ++t)
        voice (line, t, t < 15 ? 60.0 : 64.0, 0.9, 0.1);
    for (size_t t = 32; t < 55; ++t)
        voice (line, t, 67.0, 0.8, 0.05);
    std::vector<float> mel (128 * frames), onsets (frames);
    for (size_t i = 0; i < mel.size(); ++i)
        mel[i] = static_cast<float> (std::sin (0.1 * double (i)) * 8.0 - 4.0);
    for (size_t t = 0; t < frames; ++t)
        onsets[t] = static_cast<float> (t % 7) * 0.1f;

    const auto whole = segmenterInput (line, onsets, mel);
    // The spans cover the whole take, one from before the first run to just inside the second, the
    // single frame 15 whose step needs frame 14 outside the span, one that begins inside a note,
    // and an empty one.
    const std::pair<size_t, size_t> spans[] = { { 0, frames }, { 4, 33 }, { 15, 16 }, { 40, frames }, { 20, 20 } };

    for (const auto& [first, last] : spans)
    {
        // A median over the span alone would be wrong: frames 4 to 32 have a voiced median of 64,
        // the whole take one of 67.
        const auto rows = segmenterInput (line, onsets, mel, 143, { first, last });
        ASSERT_EQ (rows.size(), (last - first) * 143) << first << ".." << last;
        // The width may exceed the 136 features; the extra columns are left at zero for the
        // caller.
        for (size_t t = first; t < last; ++t)
            for (size_t f = 0; f < 143; ++f)
                EXPECT_EQ (rows[(t - first) * 143 + f], f < 136 ? at (whole, t, f) : 0.0f) << first << ".." << last << " frame " << t << " feature " << f;
    }
}

TEST (SegmenterInput, LevelRelativeToTheLoudPart)
{
    EXPECT_TRUE (levelFeature (PitchLine {}).empty());

    auto line = silentLine (21);
    // With 21 frames the 95th percentile falls on the 20th value in ascending order, which is -20
    // dB. Frame 3 at -60 dB is therefore 40 dB below it.
    for (auto& f : line.frames.write())
        f.rms = 0.1;
    line.frames.write()[3].rms = 0.001;
    line.frames.write()[7].rms = 0.0;
    const auto level = levelFeature (line);
    EXPECT_NEAR (level[0], 0.0, 1e-4);
    EXPECT_NEAR (level[3], -40.0, 1e-4);
    EXPECT_NEAR (level[7], -60.0, 1e-4); // -120 dB, limited

    // The 95th percentile interpolates: levels 0 .. -10 dB give -0.5 dB.
    auto ramp = silentLine (11);
    for (size_t k = 0; k < 11; ++k)
        ramp.frames.write()[k].rms = std::pow (10.0, -double (k) / 20.0);
    const auto rampLevel = levelFeature (ramp);
    // The loudest frame is 0.5 dB above the reference and is limited to 0. The quietest gives -10
    // + 0.5 = -9.5.
    EXPECT_NEAR (rampLevel[0], 0.0, 1e-4);
    EXPECT_NEAR (rampLevel[10], -9.5, 1e-4);
}

TEST (SegmenterInput, ChunkedRunsAtTheBoundaries)
{
    const int width = 2;
    {
        // 8000 frames, a chunk of 6000 plus a margin of 1000 on both sides, still go through in
        // one call. The five surplus values are dropped.
        FakeSegmenter fake;
        fake.extra = 5;
        const auto out = segmentInChunks (fake.call (width), numberedRows (8000, width), 8000, 6000, 1000, width);
        ASSERT_EQ (fake.calls.size(), 1u);
        EXPECT_EQ (fake.calls[0].second, 8000);
        ASSERT_EQ (out.size(), 24000u);
        EXPECT_EQ (out[7999 * 3], 7999.0f);
    }
    {
        FakeSegmenter fake;
        fake.extra = 5;
        const auto out = segmentInChunks (fake.call (width), numberedRows (8001, width), 8001, 6000, 1000, width);
        ASSERT_EQ (fake.calls.size(), 2u);
        // One frame more makes two calls. The first covers 6000 frames plus the margin after them,
        // the second starts 1000 before its kept part and runs to the end: 8001 - 5000 = 3001.
        EXPECT_EQ (fake.calls[0], (std::pair<float, int64_t> { 0.0f, 7000 }));
        EXPECT_EQ (fake.calls[1], (std::pair<float, int64_t> { 5000.0f, 3001 }));
        ASSERT_EQ (out.size(), 8001u * 3u);
        for (size_t t = 0; t < 8001; ++t)
        {
            ASSERT_EQ (out[t * 3], float (t)) << t;
            // The call number in the second value shows which chunk each frame was kept from; the
            // change must come exactly at 6000.
            ASSERT_EQ (out[t * 3 + 1], t < 6000 ? 0.0f : 1.0f) << t;
            ASSERT_EQ (out[t * 3 + 2], 7.0f) << t;
        }
    }
    // 100 frames take the single call and 20000 the chunked route; both must notice one missing
    // value.
    for (const int64_t frames : { 100, 20000 })
    {
        FakeSegmenter fake;
        fake.missing = 1;
        EXPECT_EQ (errorOf ([&] { segmentInChunks (fake.call (width), numberedRows (frames, width), frames, 6000, 1000, width); }),
                   "segmentInChunks: the segmenter's output is not the size expected")
            << frames;
    }

    FakeSegmenter fake;
    // With no frames the segmenter is not called at all.
    EXPECT_TRUE (segmentInChunks (fake.call (width), {}, 0, 6000, 1000, width).empty());
    EXPECT_TRUE (fake.calls.empty());
}

TEST (SegmenterInput, WeightedPairRunsBothPartsAtOnce)
{
    const auto caller = std::this_thread::get_id();
    // Atomic because the CPU part writes it from another thread.
    std::atomic<bool> cpuOnOtherThread { false };

    auto constant = [] (float value, size_t size)
    {
        return [value, size] (const std::vector<float>&, int64_t) { return std::vector<float> (size, value); };
    };
    // Captures by reference, which works because the pair is used up before the captured variables
    // go out of scope.
    SegmenterCall cpu = [&] (const std::vector<float>& rows, int64_t frames)
    {
        cpuOnOtherThread = std::this_thread::get_id() != caller;
        return constant (0.6f, 30) (rows, frames);
    };

    const auto pair = makeWeightedSegmenter ({ constant (0.3f, 30), 2.0, cpu, 1.0 });
    const auto out = pair (std::vector<float> (10 * 143), 10);
    ASSERT_EQ (out.size(), 30u);
    for (const float v : out)
        EXPECT_NEAR (v, (0.6 + 2.0 * 0.3) / 3.0, 1e-6);
    EXPECT_TRUE (cpuOnOtherThread);

    // The rows can stay empty here because these fakes ignore their input.
    EXPECT_EQ (errorOf ([&] { weightedSegmenters ({ constant (0.3f, 30), 1.0, constant (0.6f, 33), 1.0 }, {}, 10); }),
               "weightedSegmenters: the two parts' outputs differ in size");

    SegmenterCall failing = [] (const std::vector<float>&, int64_t) -> std::vector<float>
    { throw std::runtime_error ("cpu part failed"); };
    // The failure has to come back as the original exception from either position. One that
    // escaped on a thread of its own would end the process.
    EXPECT_EQ (errorOf ([&] { weightedSegmenters ({ constant (0.3f, 30), 1.0, failing, 1.0 }, {}, 10); }),
               "cpu part failed");
    EXPECT_EQ (errorOf ([&] { weightedSegmenters ({ failing, 1.0, constant (0.3f, 30), 1.0 }, {}, 10); }),
               "cpu part failed");
}
