/*
 * Runs the ONNX session classes directly on generated test models whose outputs can be predicted.
 * The fixture loads the runtime first, because no session can be built without it; each test then
 * opens a model, feeds it a flat float buffer and checks the size or the values of the result.
 * Buffers hold frames times features, so most of the expected sizes are plain products. Beyond the
 * values, the tests cover the CPU and GPU routes, refused input, cancelling and use from several
 * threads.
 */
#include "analysis/OnnxRuntime.h"
#include "analysis/OnnxSessions.h"
#include "analysis/SpectralFrontEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace
{
std::string modelPath (const char* name)
{
    return std::string (VELMORA_TEST_MODELS_DIR) + "/" + name;
}

class OnnxSessionsTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no session is built without
    // the runtime.
    void SetUp() override { ASSERT_TRUE (voice::ensureOrtLoaded()); }
};

/** Restores the CPU-route variables a test changes. */
struct CpuRouteVariables
{
    // Clearing at both ends lets a test begin unforced even if the surrounding environment sets a
    // variable, and leaves both unset afterwards.
    CpuRouteVariables() { clear(); }
    ~CpuRouteVariables() { clear(); }

    static void clear()
    {
        unsetenv ("VELMORA_ORT_CPU");
        unsetenv ("OSKEL_ORT_CPU");
    }
};

// Samples are spaced for 16 kHz, so a count of 16000 is one second.
std::vector<float> sine (double hz, size_t count, float amplitude = 0.3f)
{
    std::vector<float> samples (count);

    for (size_t i = 0; i < count; ++i)
        samples[i] = amplitude * static_cast<float> (std::sin (2.0 * M_PI * hz * static_cast<double> (i) / 16000.0));

    return samples;
}

/** Pitch in Hz of one posterior row: the bins around its peak, weighted. */
double pitchOfRow (const float* row)
{
    // The strict comparison below keeps the lowest bin among equal peaks.
    int peak = 0;

    for (int i = 1; i < 360; ++i)
        if (row[i] > row[peak])
            peak = i;

    double weighted = 0.0, total = 0.0;

    // Four bins to each side, cut off at the ends of the row: a peak at bin 2 uses bins 0 to 6.
    for (int i = std::max (0, peak - 4); i <= std::min (359, peak + 4); ++i)
    {
        // Bins are 20 cents apart, counted from 10 Hz. Bin 0 lies at 1997.38 cents, which is 10 *
        // 2^(1997.38 / 1200) = 31.7 Hz. A row of zeros ends in 0 / 0, and that NaN fails the
        // caller's EXPECT_LT.
        weighted += (20.0 * i + 1997.379408437619) * row[i];
        total += row[i];
    }

    return 10.0 * std::pow (2.0, weighted / total / 1200.0);
}

// An octave is 1200 cents in either direction, as the sign is dropped.
double centsBetween (double a, double b) { return std::abs (1200.0 * std::log2 (a / b)); }
} // namespace

TEST_F (OnnxSessionsTest, RuntimeLoadsOnceAndStaysLoaded)
{
    // The folder does not exist, yet the answer is true because SetUp has already loaded the
    // runtime.
    EXPECT_TRUE (voice::loadOrt ("/nonexistent"));
    EXPECT_FALSE (voice::moduleFolder().empty());
    EXPECT_FALSE (voice::hasDirectML()); // no DirectML on this platform
}

TEST_F (OnnxSessionsTest, CpuRouteIsForcedByEitherVariableWhateverItsValue)
{
    const CpuRouteVariables restore;
    EXPECT_FALSE (voice::ortCpuRouteForced());

    setenv ("VELMORA_ORT_CPU", "0", 1);
    EXPECT_TRUE (voice::ortCpuRouteForced());
    // The GPU is allowed here while the variable forces the CPU, and the session still has to
    // work: 10 frames give 10 * 3 = 30 values.
    voice::OnnxSegmenter forced (modelPath ("segmenter.onnx"), 1, 136, true);
    EXPECT_EQ (forced.run (std::vector<float> (10 * 136, 0.0f), 10).size(), 30u);

    // Without this the first variable would still force the route and hide whether the second one
    // works alone.
    CpuRouteVariables::clear();
    setenv ("OSKEL_ORT_CPU", "", 1);
    EXPECT_TRUE (voice::ortCpuRouteForced());
}

TEST_F (OnnxSessionsTest, EveryModelLoadsOnBothRoutes)
{
    const CpuRouteVariables restore;

    // Without DirectML the GPU route falls back to a working CPU session.
    for (const bool useGpu : { false, true })
    {
        SCOPED_TRACE (useGpu ? "gpu allowed" : "cpu only");
        EXPECT_NO_THROW (voice::OnnxCtx (modelPath ("ctx.onnx"), 2, useGpu));
        EXPECT_NO_THROW (voice::OnnxRmvpe (modelPath ("rmvpe.onnx"), 2, useGpu));

        for (const auto& [file, width] : { std::pair { "segmenter.onnx", 136 },
                                           std::pair { "segmenter-ctx.onnx", 143 },
                                           std::pair { "segmenter-ctx-gpu.onnx", 143 },
                                           std::pair { "segmenter-ctx-cpu.onnx", 143 },
                                           std::pair { "breath.onnx", 135 } })
        {
            voice::OnnxSegmenter segmenter (modelPath (file), 2, width, useGpu);
            EXPECT_EQ (segmenter.featureCount(), width);
            const auto probabilities = segmenter.run (std::vector<float> (size_t (7 * width), 0.0f), 7);
            // The breath model gives one value per frame and the segmenters give three, so 7
            // frames make 7 or 21.
            EXPECT_EQ (probabilities.size(), std::string (file) == "breath.onnx" ? 7u : 21u) << file;
        }

        // 3200 samples are ten steps of 320, hence ten ids. Both variants take the same float
        // samples.
        for (const char* file : { "phones.onnx", "phones-fp16.onnx" })
            EXPECT_EQ (voice::OnnxPhones (modelPath (file), 2, useGpu).runPhones (std::vector<float> (3200, 0.0f)).size(), 10u) << file;
    }
}

TEST_F (OnnxSessionsTest, MissingModelFailsWithTheRuntimesMessage)
{
    for (const bool useGpu : { false, true })
    {
        try
        {
            voice::OnnxCtx ctx (modelPath ("absent.onnx"), 1, useGpu);
            FAIL() << "constructed a session without a model";
        }
        catch (const Ort::Exception& e)
        {
            // When the GPU is allowed, the failed DirectML attempt must not hide the real cause;
            // the caller should see the error about the model.
            EXPECT_NE (std::string (e.what()), "no DirectML");
            EXPECT_FALSE (std::string (e.what()).empty());
        }

        EXPECT_THROW (voice::OnnxRmvpe (modelPath ("absent.onnx"), 1, useGpu), Ort::Exception);
        EXPECT_THROW (voice::OnnxPhones (modelPath ("absent.onnx"), 1, useGpu), Ort::Exception);
    }
}

TEST_F (OnnxSessionsTest, CtxRefusesWrongSizesAndStaysUsable)
{
    voice::OnnxCtx ctx (modelPath ("ctx.onnx"), 2, true);

    // One value less and one more than 2048 * 128 = 262144, and an empty buffer.
    for (const size_t count : { size_t (262143), size_t (262145), size_t (0) })
    {
        try
        {
            ctx.run (std::vector<float> (count, -11.6f));
            FAIL() << count << " values were taken";
        }
        catch (const std::runtime_error& e)
        {
            // Ort::Exception does not derive from std::runtime_error, so this handler catches the
            // size check of the class and not an error of the runtime.
            EXPECT_STREQ (e.what(), "OnnxCtx: a call takes kCtxChunk frames of 128 bands");
        }
    }

    // The same session is used again after three refusals, to show that they left it intact.
    const auto heads = ctx.run (std::vector<float> (262144, -11.6f));
    ASSERT_EQ (heads.size(), 3u);
    EXPECT_EQ (heads[0].size(), 2048u * 360u);
    EXPECT_EQ (heads[1].size(), 2048u * 3u);
    EXPECT_EQ (heads[2].size(), 2048u * 89u);

    // Silence: no pitch, and the intended head says "no note".
    EXPECT_LT (*std::max_element (heads[0].begin(), heads[0].end()), 0.05f);
    EXPECT_GT (heads[2][0], 0.99f);
}

TEST_F (OnnxSessionsTest, PitchModelsFindTheToneOfASungNote)
{
    voice::OnnxRmvpe rmvpe (modelPath ("rmvpe.onnx"), 2, false);
    voice::OnnxCtx ctx (modelPath ("ctx.onnx"), 2, false);
    const MelConfig config;

    for (const double hz : { 110.0, 220.0, 261.63, 440.0, 880.0 })
    {
        SCOPED_TRACE (hz);
        const auto samples = sine (hz, 16000);
        const auto mel = logMel (samples.data(), samples.size(), config); // band-major
        const auto frames = static_cast<int64_t> (mel.size() / 128);

        const auto posterior = rmvpeRunner (&rmvpe) (mel, frames);
        ASSERT_EQ (posterior.size(), size_t (frames) * 360);
        // The middle frame lies far from both ends of the tone, where the analysis window would
        // reach past the signal.
        const float* middle = posterior.data() + (frames / 2) * 360;
        EXPECT_GT (*std::max_element (middle, middle + 360), 0.3f);
        // 50 cents is half a semitone, so the pitch still rounds to the right note.
        EXPECT_LT (centsBetween (pitchOfRow (middle), hz), 50.0);

        // The ctx model reads frame-major chunks of 2048 frames.
        std::vector<float> chunk (262144, -11.6f);

        // Turns band-major into frame-major: with 101 frames, band 2 of frame 5 moves from index
        // 207 to 642. Frames after the tone keep the silence value.
        for (int64_t t = 0; t < frames; ++t)
            for (int b = 0; b < 128; ++b)
                chunk[size_t (t * 128 + b)] = mel[size_t (b * frames + t)];

        const auto heads = ctx.run (chunk);
        const float* row = heads[0].data() + (frames / 2) * 360;
        EXPECT_LT (centsBetween (pitchOfRow (row), hz), 50.0);

        const float* intended = heads[2].data() + (frames / 2) * 89;
        const auto key = std::max_element (intended, intended + 89) - intended;
        // Index 0 means no note, and index k means MIDI note k + 20. For 440 Hz the note is 69, so
        // the peak must be at index 49.
        EXPECT_EQ (key + 20, std::lround (69.0 + 12.0 * std::log2 (hz / 440.0)));
    }
}

TEST_F (OnnxSessionsTest, RmvpeRefusesABufferThatDoesNotFitItsFrames)
{
    voice::OnnxRmvpe rmvpe (modelPath ("rmvpe.onnx"), 1, false);
    // One value short of 1280. Unlike OnnxCtx, the error is an Ort::Exception, and the session
    // works again in the next call.
    EXPECT_THROW (rmvpe.run (std::vector<float> (128 * 10 - 1, 0.0f), 10), Ort::Exception);
    EXPECT_EQ (rmvpe.run (std::vector<float> (128 * 10, 0.0f), 10).size(), 3600u);
}

TEST_F (OnnxSessionsTest, SegmenterMarksOnsetInsideAndOffsetOfAVoicedStretch)
{
    voice::OnnxSegmenter segmenter (modelPath ("segmenter.onnx"), 1, 136, false);
    const auto call = segmenterRunner (&segmenter);

    constexpr int frames = 40, width = 136;
    std::vector<float> rows (frames * width, 0.0f);
    auto at = [&] (int frame, int feature) -> float& { return rows[size_t (frame * width + feature)]; };

    for (int t = 10; t < 30; ++t)
        at (t, 129) = 1.0f; // voiced

    at (10, 134) = 1.0f; // a heuristic note starts
    // The voice does not stop here, so this has to give a second onset without an offset before
    // it.
    at (20, 131) = 2.0f; // and the pitch jumps two semitones

    const auto prob = call (rows, frames);
    ASSERT_EQ (prob.size(), size_t (frames * 3));

    for (int t = 0; t < frames; ++t)
    {
        SCOPED_TRACE (t);
        // Each frame holds onset, offset and inside, in that order. The offset falls on frame 29,
        // the last voiced one, and not on frame 30.
        EXPECT_FLOAT_EQ (prob[size_t (t * 3)], t == 10 || t == 20 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ (prob[size_t (t * 3 + 1)], t == 29 ? 1.0f : 0.0f);
        EXPECT_FLOAT_EQ (prob[size_t (t * 3 + 2)], t >= 10 && t < 30 ? 1.0f : 0.0f);
    }

    EXPECT_THROW (call (std::vector<float> (frames * width - 1, 0.0f), frames), Ort::Exception);
    // Equal results after a refused call show that nothing is carried over between calls.
    EXPECT_EQ (call (rows, frames), prob);
}

TEST_F (OnnxSessionsTest, BreathModelHearsLoudUnvoicedFrames)
{
    voice::OnnxSegmenter breath (modelPath ("breath.onnx"), 1, 135, false);
    std::vector<float> rows (3 * 135, 0.0f);
    rows[0 * 135 + 134] = 0.0f;  // unvoiced at the loud level: breath
    // One unit of this feature is 20 dB, so -3 stands for 60 dB below the loud level.
    rows[1 * 135 + 134] = -3.0f; // unvoiced and 60 dB down: silence
    // Its level feature is 0, the same as in the breath frame, so only the voiced feature tells
    // the two apart.
    rows[2 * 135 + 129] = 1.0f;  // voiced: singing

    const auto prob = breath.run (rows, 3);
    ASSERT_EQ (prob.size(), 3u);
    EXPECT_GT (prob[0], 0.99f);
    EXPECT_LT (prob[1], 0.01f);
    EXPECT_FLOAT_EQ (prob[2], 0.0f);
}

TEST_F (OnnxSessionsTest, PhonesGiveOneIdPerFullTwentyMilliseconds)
{
    voice::OnnxPhones phones (modelPath ("phones.onnx"), 2, false);

    // An id needs 320 full samples and the remainder is dropped: 319 give none and 480001 still
    // give 1500. The last pair runs past two chunks of 480000 samples, giving 1500 + 1500 + 1 ids.
    for (const auto& [samples, ids] : { std::pair { size_t (0), size_t (0) },
                                        std::pair { size_t (319), size_t (0) },
                                        std::pair { size_t (320), size_t (1) },
                                        std::pair { size_t (480000), size_t (1500) },
                                        std::pair { size_t (480001), size_t (1500) },
                                        std::pair { size_t (960320), size_t (3001) } })
    {
        SCOPED_TRACE (samples);
        EXPECT_EQ (phones.runPhones (sine (220.0, samples)).size(), ids);
    }
}

TEST_F (OnnxSessionsTest, PhoneIdsOfLaterChunksSitAtTheirOwnTimes)
{
    voice::OnnxPhones phones (modelPath ("phones.onnx"), 2, false);

    // A tone with hiss in 37.5 s .. 40 s, inside the second chunk.
    auto audio = sine (220.0, 1000000);
    // The fixed seed makes the hiss the same in every run.
    std::minstd_rand random (7);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);

    for (size_t i = 600000; i < 640000; ++i)
        audio[i] = noise (random);

    const auto ids = phones.runPhones (audio);
    ASSERT_EQ (ids.size(), 3125u);

    // 600000 / 320 = 1875 and 640000 / 320 = 2000 bound the hiss. If the start of the second chunk
    // were not added, it would show up at id 375 instead.
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ (ids[i], i >= 1875 && i < 2000 ? 2 : 1) << "id " << i;

    // Silence is the blank.
    EXPECT_EQ (phones.runPhones (std::vector<float> (640, 0.0f)), (std::vector<int> { 0, 0 }));
}

TEST_F (OnnxSessionsTest, CancelledPhoneRunKeepsTheIdsSoFar)
{
    voice::OnnxPhones phones (modelPath ("phones.onnx"), 2, false);
    int polls = 0;
    // The first poll lets the first chunk of 30 s through and the second one stops the run, so
    // 1500 of the possible 3125 ids remain after exactly two polls.
    phones.cancel = [&polls] { return ++polls > 1; };

    EXPECT_EQ (phones.runPhones (sine (220.0, 1000000)).size(), 1500u);
    EXPECT_EQ (polls, 2);
}

TEST_F (OnnxSessionsTest, OneSessionServesSeveralThreads)
{
    voice::OnnxRmvpe rmvpe (modelPath ("rmvpe.onnx"), 1, false);
    const auto samples = sine (330.0, 8000);
    const auto mel = logMel (samples.data(), samples.size(), MelConfig {});
    const auto frames = static_cast<int64_t> (mel.size() / 128);
    // Computed before any thread starts, as the reference for an exact comparison. The threads
    // only read it and `mel`, so they need no lock.
    const auto expected = rmvpe.run (mel, frames);

    std::vector<std::thread> threads;
    std::atomic<int> mismatches { 0 };

    for (int i = 0; i < 4; ++i)
        threads.emplace_back ([&]
                              {
                                  for (int run = 0; run < 10; ++run)
                                      if (rmvpe.run (mel, frames) != expected)
                                          ++mismatches;
                              });

    // The threads refer to locals of this test, so they must end before the count is read and
    // those locals go away.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (mismatches.load(), 0);
}
