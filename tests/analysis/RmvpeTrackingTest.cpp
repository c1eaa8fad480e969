#include "analysis/RmvpeTracking.h"

#include "analysis/SpectralFrontEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace
{
TEST (RmvpeChunkPlan, Cases)
{
    using Plan = std::vector<RmvpeChunk>;
    struct Case
    {
        uint32_t frames;
        Plan plan;
    };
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
    const uint32_t frames = 10;
    std::vector<float> mel (3 * frames);
    for (size_t i = 0; i < mel.size(); ++i)
        mel[i] = static_cast<float> (i);

    const auto window = rmvpeWindow (mel, 3, frames, 6, 8, 1e-5);
    const float floor = static_cast<float> (std::log (1e-5));
    ASSERT_EQ (window.size(), 24u);
    EXPECT_EQ (window[0], 6.0f);
    EXPECT_EQ (window[3], 9.0f);
    EXPECT_EQ (window[4], floor);
    EXPECT_EQ (window[8], 16.0f); // band 1
    EXPECT_EQ (window[16 + 3], 29.0f);

    const auto past = rmvpeWindow (mel, 3, frames, 12, 8, 1e-5);
    EXPECT_EQ (past, std::vector<float> (24, floor));
}

/** A pitch model that puts 0.9 on bin 100 for the window's frames that
    carry sound (not the padding), and counts its calls. */
struct FakeRmvpe
{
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
            for (size_t t = 0; t < std::min<size_t> (rows, 1024); ++t)
            {
                float loudest = -100.0f;
                for (size_t b = 0; b < 128; ++b)
                    loudest = std::max (loudest, input[b * 1024 + t]);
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
    const double bin100 = 10.0 * std::pow (2.0, (20.0 * 100 + 1997.379408437619) / 1200.0);
    for (size_t i = 10; i < 1990; i += 37)
    {
        EXPECT_NEAR (line.frames[i].f0, bin100, 1e-6) << i;
        EXPECT_NEAR (line.frames[i].confidence, 0.9, 1e-6) << i;
    }

    const std::vector<double> expected { 0.15, 0.15 + 0.8 / 3, 0.15 + 1.6 / 3, 0.95, 1.0 };
    ASSERT_EQ (reports.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR (reports[k], expected[k], 1e-12);
}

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
    shortRows.width = 359;
    EXPECT_EQ (errorOf ([&] { trackRmvpe (samples, shortRows.call(), LineOptions {}); }),
               "trackRmvpe: the model's output is not the size expected");

    const std::vector<float> mel (128 * 50);
    FakeRmvpe model;
    EXPECT_EQ (errorOf ([&] { trackRmvpe (samples, model.call(), LineOptions {}, {}, &mel); }),
               "trackRmvpe: the log-mel does not fit the samples");

    FakeRmvpe longer;
    longer.rows = 1100;
    const auto own = logMel (samples.data(), samples.size(), MelConfig {});
    const auto line = trackRmvpe (samples, longer.call(), LineOptions {}, {}, &own);
    EXPECT_GT (line.frames[50].confidence, 0.8);
}
} // namespace
