#include "processor/StereoReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
// The guide tone's settings (prepareToPlay).
juce::Reverb::Parameters guideSettings()
{
    juce::Reverb::Parameters p;
    p.roomSize = 0.55f;
    p.damping = 0.45f;
    p.wetLevel = 0.18f;
    p.dryLevel = 0.8f;
    p.width = 0.6f;
    p.freezeMode = 0.0f;
    return p;
}

// Notes with silences between them, a little noise, and a click: the tails
// ring into the silences and go through the denormal guard.
void fill (std::vector<float>& left, std::vector<float>& right, double rate)
{
    juce::Random random (7);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const double t = (double) i / rate;
        const bool sounding = std::fmod (t, 0.5) < 0.3;
        const double tone = sounding ? 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t) : 0.0;
        left[i] = (float) tone + (sounding ? 0.02f * (random.nextFloat() - 0.5f) : 0.0f);
        right[i] = (float) (0.8 * tone);
    }
    left[left.size() / 3] += 0.9f;
}

struct Case
{
    double rate;
    std::vector<int> blocks; // block sizes, used in turn
};
} // namespace

TEST (StereoReverb, GivesJuceReverbsBitsAtEveryRateAndBlockSize)
{
    const Case cases[] = {
        { 44100.0, { 1 } },
        { 44100.0, { 64 } },
        { 44100.0, { 2048 } },
        { 44100.0, { 1, 7, 300, 2048, 13, 512, 1000 } },
        { 48000.0, { 512 } },
        { 48000.0, { 3, 2048, 255, 256, 257, 64 } },
        { 96000.0, { 1 } },
        { 96000.0, { 2048 } },
        { 96000.0, { 5, 64, 1999, 512, 2, 1024 } },
        // Lines shorter than a block: stretches of the shortest line's length.
        { 8000.0, { 64, 333, 1 } },
        { 1000.0, { 512, 3 } },
    };

    for (const auto& c : cases)
    {
        // As prepareToPlay does: the new settings glide from the defaults.
        juce::Reverb expected;
        StereoReverb reverb;
        expected.setSampleRate (c.rate);
        expected.setParameters (guideSettings());
        expected.reset();
        reverb.setSampleRate (c.rate);
        reverb.setParameters (guideSettings());
        reverb.reset();

        const auto total = (size_t) (1.6 * c.rate);
        std::vector<float> left (total), right (total);
        fill (left, right, c.rate);
        auto expectedLeft = left, expectedRight = right;

        size_t done = 0;
        bool changed = false;
        for (size_t b = 0; done < total; ++b)
        {
            // Halfway through: a cleared reverb and a glide to other settings.
            if (! changed && done >= total / 2)
            {
                changed = true;
                auto other = guideSettings();
                other.roomSize = 0.8f;
                other.wetLevel = 0.3f;
                expected.reset();
                expected.setParameters (other);
                reverb.reset();
                reverb.setParameters (other);
            }
            const auto n = std::min ((size_t) c.blocks[b % c.blocks.size()], total - done);
            expected.processStereo (expectedLeft.data() + done, expectedRight.data() + done, (int) n);
            reverb.processStereo (left.data() + done, right.data() + done, (int) n);
            done += n;
        }

        EXPECT_EQ (std::memcmp (left.data(), expectedLeft.data(), total * sizeof (float)), 0) << c.rate << " Hz, " << c.blocks[0];
        EXPECT_EQ (std::memcmp (right.data(), expectedRight.data(), total * sizeof (float)), 0) << c.rate << " Hz, " << c.blocks[0];
    }
}
