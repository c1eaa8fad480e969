/*
 * Checks that the analysis front end, working through a take in blocks, gives exactly the numbers
 * that the separate whole-take steps give. Each case makes a synthetic take, runs resampling,
 * pitch line, log mel and onset strength over it in one go as the reference, then compares the
 * front end's output with that for each listed block size.
 */
#include "analysis/AnalysisFrontEnd.h"

#include "analysis/PitchLineDecoding.h"
#include "analysis/Resampling.h"
#include "analysis/SpectralFrontEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

TEST (AnalysisFrontEnd, BlocksGiveWhatTheWholeTakeGives)
{
    // A take long enough for many blocks of a few frames, at a rate that
    // resamples and at the analysis rate itself; and takes shorter than
    // one window.
    auto take = [] (double rate, double seconds)
    {
        std::vector<float> samples (static_cast<size_t> (rate * seconds));
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double t = static_cast<double> (i) / rate;
            // The phase 2π(180 + 60t)t is a glide whose momentary pitch is 180 + 120t Hz: 180 Hz
            // at the start, 456 Hz after 2.3 s. Its level swings between 0.06 and 0.3, so block
            // edges fall on changing values, not on a steady tone.
            samples[i] = static_cast<float> (0.3 * std::sin (2.0 * M_PI * (180.0 + 60.0 * t) * t) * (0.6 + 0.4 * std::sin (7.0 * t))
                                             + 0.01 * std::sin (double (i) * 1.7));
        }
        return samples;
    };

    struct Case
    {
        double rate, seconds;
        std::vector<size_t> blocks;
    };
    const Case cases[] = { { 44100.0, 2.3, { 1, 7, 50, 6000 } }, { 16000.0, 1.1, { 3, 40 } },
                           { 48000.0, 0.05, { 1, 2 } }, { 44100.0, 0.0, { 1 } } };

    for (const auto& c : cases)
    {
        const auto samples = take (c.rate, c.seconds);
        const auto audio = resampleForAnalysis (samples.data(), samples.size(), c.rate, 16000.0);
        const auto line = makeLine (audio);
        const auto mel = logMel (audio.data(), audio.size(), MelConfig {});
        std::vector<double> times;
        // Onsets are measured at the frame times of the reference line, so the line has to exist
        // first.
        for (const auto& f : line.frames)
            times.push_back (f.time);
        const auto onsets = onsetStrength (audio.data(), static_cast<int> (audio.size()), 16000.0, times.data(),
                                           static_cast<int> (times.size()), line.hop);

        for (const size_t blockFrames : c.blocks)
        {
            const auto label = std::to_string (c.rate) + " Hz, " + std::to_string (c.seconds) + " s in blocks of " + std::to_string (blockFrames);
            const auto front = analysisFrontEnd (samples, c.rate, {}, blockFrames);
            // Ends the test on a length mismatch, since the loop below indexes both lists with the
            // same i.
            ASSERT_EQ (front.line.frames.size(), line.frames.size()) << label;
            EXPECT_EQ (front.line.hop, line.hop) << label;
            for (size_t i = 0; i < line.frames.size(); ++i)
            {
                EXPECT_EQ (front.line.frames[i].time, line.frames[i].time) << label << " frame " << i;
                EXPECT_EQ (front.line.frames[i].rms, line.frames[i].rms) << label << " frame " << i;
            }
            EXPECT_TRUE (front.onsets == onsets) << label;
            EXPECT_TRUE (std::memcmp (front.logMel.data(), mel.data(), mel.size() * sizeof (float)) == 0 && front.logMel.size() == mel.size()) << label;
        }
    }
}
