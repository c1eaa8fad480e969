#include "analysis/RmvpeTracking.h"

#include "analysis/PitchLineDecoding.h"
#include "analysis/SpectralFrontEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>

namespace
{
TEST (RmvpeChunkPlan, Cases)
{
    using Plan = std::vector<RmvpeChunk>;
    struct Case
    {
        // Each chunk is its start, the first frame kept and the end of the kept part. Kept parts
        // must join without gap or overlap.
        uint32_t frames;
        Plan plan;
    };
    // Up to 1024 frames fit one window. Beyond that, windows keep 960 frames and start 32 before
    // their kept part, as in 960 - 32 = 928. The last one is pulled back to end at the final frame
    // so that it stays full: 2000 - 1024 = 976, and 1025 - 1024 = 1.
    const Case cases[] = {
        { 0, {} },
        { 1000, { { 0, 0, 1000 } } },
        { 1024, { { 0, 0, 1024 } } },
        { 1025, { { 0, 0, 960 }, { 1, 960, 1025 } } },
        { 2000, { { 0, 0, 960 }, { 928, 960, 1920 }, { 976, 1920, 2000 } } },
        { 2880, { { 0, 0, 960 }, { 928, 960, 1920 }, { 1856, 1920, 2880 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (rmvpeChunkPlan (c.frames, 1024, 32), c.plan) << c.frames;
}

TEST (RmvpeWindow, CopiesEachBandAndPadsWithTheFloor)
{
    // The mel is stored band by band, so band b, frame t holds b * 10 + t and each value tells
    // where it came from.
    const uint32_t frames = 10;
    std::vector<float> mel (3 * frames);
    for (size_t i = 0; i < mel.size(); ++i)
        mel[i] = static_cast<float> (i);

    // Frames 6 to 9 exist and fill four of the eight columns; the rest of each band is padding.
    // Band 2 begins at 16 in the window, and its fourth value is 2 * 10 + 9 = 29.
    const auto window = rmvpeWindow (mel, 3, frames, 6, 8, 1e-5);
    const float floor = static_cast<float> (std::log (1e-5));
    ASSERT_EQ (window.size(), 24u);
    EXPECT_EQ (window[0], 6.0f);
    EXPECT_EQ (window[3], 9.0f);
    EXPECT_EQ (window[4], floor);
    EXPECT_EQ (window[8], 16.0f); // band 1
    EXPECT_EQ (window[16 + 3], 29.0f);

    // A start beyond the last frame is allowed and gives nothing but padding.
    const auto past = rmvpeWindow (mel, 3, frames, 12, 8, 1e-5);
    EXPECT_EQ (past, std::vector<float> (24, floor));
}

/** A pitch model that puts 0.9 on bin 100 for the window's frames that
    carry sound (not the padding), and counts its calls. */
struct FakeRmvpe
{
    // rows and width set the size of the answer, so a test can make it too small or too large. The
    // function from call() holds a pointer to this object, which must therefore outlive it.
    int calls = 0;
    size_t rows = 1024;
    size_t width = 360;

    PitchModelCall call()
    {
        return [this] (const std::vector<float>& input, int64_t frames)
        {
            ++calls;
            EXPECT_EQ (frames, 1024);
            EXPECT_EQ (input.size(), 128u * 1024);
            std::vector<float> out (rows * width, 0.0f);
            // The answer may have more rows than the input has frames; the surplus rows stay zero.
            for (size_t t = 0; t < std::min<size_t> (rows, 1024); ++t)
            {
                float loudest = -100.0f;
                for (size_t b = 0; b < 128; ++b)
                    loudest = std::max (loudest, input[b * 1024 + t]);
                // ln (1e-5) is about -11.51, just under the limit of -11. The width check keeps
                // the write inside the row when a test narrows the output.
                if (loudest > -11.0f && 100 < width) // padding holds ln (1e-5)
                    out[t * width + 100] = 0.9f;
            }
            return out;
        };
    }
};

std::vector<float> tone (size_t count)
{
    std::vector<float> samples (count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = 0.3f * static_cast<float> (std::sin (2.0 * M_PI * 440.0 * static_cast<double> (i) / 16000.0));
    return samples;
}

TEST (TrackRmvpe, StitchesWindowsDecodesAndReportsProgress)
{
    const auto samples = tone (2000 * 160 - 1); // 2000 frames
    FakeRmvpe model;
    std::vector<double> reports;
    const auto line = trackRmvpe (samples, model.call(), LineOptions {}, [&reports] (double x) { reports.push_back (x); });

    ASSERT_EQ (line.frames.size(), 2000u);
    EXPECT_EQ (model.calls, 3);
    // Bins are 20 cents apart and counted from 10 Hz, which puts bin 100 near 100.6 Hz. The fake
    // answers this bin whatever it hears, so the 440 Hz of the tone does not appear in the line.
    const double bin100 = 10.0 * std::pow (2.0, (20.0 * 100 + 1997.379408437619) / 1200.0);
    // The stride of 37 visits frames from all three windows, so a piece joined at the wrong offset
    // or left out would show.
    for (size_t i = 10; i < 1990; i += 37)
    {
        EXPECT_NEAR (line.frames[i].f0, bin100, 1e-6) << i;
        EXPECT_NEAR (line.frames[i].confidence, 0.9, 1e-6) << i;
    }

    // The windows share the span from 0.15 to 0.95 equally, a third of 0.8 for each of the three,
    // and 1.0 comes last.
    const std::vector<double> expected { 0.15, 0.15 + 0.8 / 3, 0.15 + 1.6 / 3, 0.95, 1.0 };
    ASSERT_EQ (reports.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR (reports[k], expected[k], 1e-12);
}

TEST (TrackRmvpe, WindowByWindowDecodingIsTheWholePosteriorsLine)
{
    // 3500 frames: four windows, with voiced runs that cross their seams
    // and end inside them, and a level that dips under the voicing floor.
    const size_t frames = 3500;
    std::vector<float> samples (frames * 160 - 1);
    for (size_t i = 0; i < samples.size(); ++i)
    {
        const double t = double (i) / 16000.0;
        // The negative halves of the slow sine are cut to silence, which splits the take into
        // separate voiced runs.
        const double level = std::max (0.0, std::sin (2.0 * M_PI * 0.23 * t)) * 0.4;
        samples[i] = static_cast<float> (level * std::sin (2.0 * M_PI * (220.0 + 40.0 * std::sin (t)) * t));
    }

    // A posterior peak that wanders with the loudest band, confident where it is loud.
    const PitchModelCall model = [] (const std::vector<float>& input, int64_t count)
    {
        const auto n = static_cast<size_t> (count);
        std::vector<float> out (n * 360, 0.0f);
        for (size_t t = 0; t < n; ++t)
        {
            size_t band = 0;
            for (size_t b = 1; b < 128; ++b)
                if (input[b * n + t] > input[band * n + t])
                    band = b;
            // t counts from the start of the window, so one take frame gets a different answer in
            // each window that covers it: frame 960 is t = 960 in the first and t = 32 in the
            // second. Keeping it from the wrong window would change the result.
            const double centre = 60.0 + 2.0 * double (band) + 3.0 * std::sin (0.05 * double (t));
            // The quiet peak of 0.2 lies below the voicing limit of 0.3 used further down, the
            // loud one well above it.
            const float peak = input[band * n + t] > -2.0f ? 0.9f : 0.2f;
            for (size_t k = 0; k < 360; ++k)
                out[t * 360 + k] = peak * static_cast<float> (std::exp (-(double (k) - centre) * (double (k) - centre) / 18.0));
        }
        return out;
    };

    const auto line = trackRmvpe (samples, model, LineOptions {});

    // The whole posterior stitched from the same windows, and its line:
    // each run of voiced frames decoded on its own.
    const auto mel = logMel (samples.data(), samples.size(), MelConfig {});
    std::vector<float> posterior (frames * 360);
    const auto plan = rmvpeChunkPlan (static_cast<uint32_t> (frames), 1024, 32);
    ASSERT_EQ (plan.size(), 4u);
    for (const auto& chunk : plan)
    {
        // The model depends on its input alone, so calling it again on the same windows repeats
        // the answers that trackRmvpe received.
        const auto output = model (rmvpeWindow (mel, 128, static_cast<uint32_t> (frames), chunk.start, 1024, 1e-5), 1024);
        // The source offset is relative to the window and the target offset to the take; the
        // context frames around the kept part are dropped.
        std::copy (output.begin() + std::ptrdiff_t ((chunk.keepFrom - chunk.start) * 360),
                   output.begin() + std::ptrdiff_t ((chunk.keepTo - chunk.start) * 360),
                   posterior.begin() + std::ptrdiff_t (size_t (chunk.keepFrom) * 360));
    }

    // The copy supplies the number of frames; pitch and confidence are cleared below and worked
    // out anew, so nothing of the result under test leaks into what it is compared with.
    auto expected = line;
    auto& expectedFrames = expected.frames.write();
    std::vector<bool> voiced (frames);
    for (size_t t = 0; t < frames; ++t)
    {
        expectedFrames[t].f0 = expectedFrames[t].confidence = 0.0;
        const float peak = *std::max_element (posterior.begin() + std::ptrdiff_t (t * 360), posterior.begin() + std::ptrdiff_t ((t + 1) * 360));
        // A frame needs both enough level and a clear peak; a level exactly at the minimum still
        // counts.
        voiced[t] = ! (line.frames[t].rms < LineOptions {}.minRms) && peak >= 0.3;
    }
    size_t runs = 0;
    for (size_t t = 0; t < frames;)
    {
        if (! voiced[t])
        {
            ++t;
            continue;
        }
        size_t end = t;
        while (end < frames && voiced[end])
            ++end;
        // The path restarts with each run, so a silence carries no pitch over to the next one. The
        // path is indexed from the start of the run, hence k - t below.
        const auto path = viterbiPath (posterior.data() + t * 360, int (end - t), 12, 0.28);
        for (size_t k = t; k < end; ++k)
            std::tie (expectedFrames[k].f0, expectedFrames[k].confidence) = decodeLineBin (posterior.data() + k * 360, path[k - t]);
        ++runs;
        t = end;
    }
    // Without several runs the comparison below would say little about how runs are separated.
    ASSERT_GE (runs, 4u);

    // Compared exactly: decoding window by window may not differ even by rounding.
    for (size_t t = 0; t < frames; ++t)
    {
        EXPECT_EQ (line.frames[t].f0, expected.frames[t].f0) << t;
        EXPECT_EQ (line.frames[t].confidence, expected.frames[t].confidence) << t;
    }
}

// Gives an empty string when nothing is thrown. Other exception types pass through and fail the
// test.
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
    return {};
}

TEST (TrackRmvpe, SizeErrorsAndLargerAnswers)
{
    const auto samples = tone (16000);
    FakeRmvpe shortRows;
    // One bin too few makes the answer 1024 * 359 values instead of 1024 * 360.
    shortRows.width = 359;
    EXPECT_EQ (errorOf ([&] { trackRmvpe (samples, shortRows.call(), LineOptions {}); }),
               "trackRmvpe: the model's output is not the size expected");

    // One second has more than 50 frames, as frame 50 is read at the end of this test, so this
    // log-mel is too short.
    const std::vector<float> mel (128 * 50);
    FakeRmvpe model;
    EXPECT_EQ (errorOf ([&] { trackRmvpe (samples, model.call(), LineOptions {}, {}, &mel); }),
               "trackRmvpe: the log-mel does not fit the samples");

    FakeRmvpe longer;
    // Too many rows are accepted and the surplus is ignored; only a short answer is an error.
    longer.rows = 1100;
    const auto own = logMel (samples.data(), samples.size(), MelConfig {});
    const auto line = trackRmvpe (samples, longer.call(), LineOptions {}, {}, &own);
    EXPECT_GT (line.frames[50].confidence, 0.8);
}
} // namespace
