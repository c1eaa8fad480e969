#include "core/AllocationCounter.h"
#include "processor/Audition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

// The audio thread's side of the audition, driven with hand-made clips on an
// Audition whose thread never starts. Output rate 48 kHz throughout: the
// gate rises over 192 samples, falls over 1440, clips cross-fade over 720
// and the sustained tone takes over in 3840.

namespace
{
constexpr double kRate = 48000.0;

std::unique_ptr<AuditionClip> clipOf (std::vector<float> samples, int serial, double holdPoint = 1.0e9,
                                      double pitchHz = 0.0, std::vector<float> harmonics = {})
{
    auto clip = std::make_unique<AuditionClip>();
    clip->samples = std::move (samples);
    clip->rate = kRate;
    clip->serial = serial;
    clip->holdPoint = holdPoint;
    clip->pitchHz = pitchHz;
    clip->harmonics = std::move (harmonics);
    return clip;
}

std::vector<float> constant (float value, size_t length = 48000) { return std::vector<float> (length, value); }

/** n samples of the audition added to two channels that hold 0.25: what
    was added (the channels must agree). */
std::vector<float> render (Audition& audition, int n)
{
    std::vector<float> left ((size_t) n, 0.25f), right ((size_t) n, 0.25f);
    float* channels[] = { left.data(), right.data() };
    audition.mix (channels, 2, n, kRate);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ (left[(size_t) i], right[(size_t) i]) << i;
        left[(size_t) i] -= 0.25f;
    }
    return left;
}

bool silent (const std::vector<float>& out)
{
    return std::all_of (out.begin(), out.end(), [] (float x) { return juce::exactlyEqual (x, 0.0f); });
}

/** The amplitude of the partial at hz over the whole of out (a whole
    number of its periods). */
double amplitudeAt (const std::vector<float>& out, double hz)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double w = 2.0 * std::numbers::pi * hz * (double) i / kRate;
        re += out[i] * std::cos (w);
        im += out[i] * std::sin (w);
    }
    return 2.0 * std::hypot (re, im) / (double) out.size();
}
} // namespace

TEST (AuditionMix, NewAuditionSilencesAtOnceAndFadesItsClipIn)
{
    Audition a;
    a.hold = false;
    a.startNote (0, {});
    EXPECT_TRUE (silent (render (a, 256))); // no clip yet

    a.publish (clipOf (constant (0.5f), a.serial.load()));
    auto out = render (a, 480);
    for (int i = 0; i < 192; ++i)
        ASSERT_NEAR (out[(size_t) i], 0.45f * (float) (i + 1) / 192.0f, 1e-5f) << i;
    EXPECT_FLOAT_EQ (out[300], 0.45f);

    // Another note: the first one's clip is dropped at once ...
    a.startNote (1, {});
    EXPECT_TRUE (silent (render (a, 256)));
    // ... and the new one fades in from nothing.
    a.publish (clipOf (constant (0.25f), a.serial.load()));
    out = render (a, 480);
    EXPECT_NEAR (out[0], 0.225f / 192.0f, 1e-6f);
    EXPECT_NEAR (out[95], 0.225f * 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ (out[400], 0.225f);

    // No output rate or no channels: nothing is touched.
    std::vector<float> left (64, 0.5f);
    float* channels[] = { left.data() };
    a.mix (channels, 1, 64, 0.0);
    a.mix (channels, 0, 64, kRate);
    EXPECT_EQ (left, std::vector<float> (64, 0.5f));
}

TEST (AuditionMix, NewClipOfTheSameAuditionCrossfadesFromTheSamePosition)
{
    Audition a;
    a.hold = false;
    std::vector<float> first (48000), second (48000);
    for (size_t i = 0; i < first.size(); ++i)
    {
        first[i] = (float) i * 1.0e-5f;
        second[i] = 0.5f + (float) i * 1.0e-5f;
    }
    a.startNote (3, {});
    a.publish (clipOf (first, a.serial.load()));
    render (a, 1000);

    // The held note's edit changes: same audition, new clip.
    NoteEdit edit;
    edit.cents = 50.0;
    const int serial = a.serial.load();
    a.startNote (3, edit);
    EXPECT_EQ (a.serial.load(), serial);
    a.publish (clipOf (second, serial));

    const auto out = render (a, 1000);
    float crossfade = 0.0f;
    for (size_t k = 0; k < out.size(); ++k)
    {
        const size_t p = 1000 + k;
        const float expected = 0.9f * (first[p] * (1.0f - crossfade) + crossfade * second[p]);
        ASSERT_NEAR (out[k], expected, 1e-5f) << k;
        crossfade = std::min (1.0f, crossfade + 1.0f / 720.0f);
    }
    EXPECT_NEAR (out[720], 0.9f * second[1720], 1e-5f); // over after 15 ms
}

TEST (AuditionMix, HeldNoteTurnsIntoTheSustainedToneFromItsHoldPoint)
{
    Audition a;
    a.startNote (0, {});
    a.publish (clipOf (constant (0.3f), a.serial.load(), 2400.0, 480.0, { 0.5f, 0.25f }));

    // Up to the hold point the clip plays alone.
    const auto before = render (a, 2400);
    for (size_t i = 192; i < before.size(); ++i)
        ASSERT_NEAR (before[i], 0.27f, 1e-6f) << i;

    // 80 ms later the tone has taken over: no trace of the clip's level,
    // harmonics 1 and 2 of 480 Hz at the clip's amplitudes.
    render (a, 3840);
    const auto tone = render (a, 1000); // ten periods
    double mean = 0.0;
    for (const float x : tone)
        mean += x / 1000.0;
    EXPECT_NEAR (mean, 0.0, 1e-3);
    EXPECT_NEAR (amplitudeAt (tone, 480.0), 0.9 * 0.5, 2e-3);
    EXPECT_NEAR (amplitudeAt (tone, 960.0), 0.9 * 0.25, 2e-3);
    EXPECT_NEAR (amplitudeAt (tone, 1440.0), 0.0, 1e-3);
}

TEST (AuditionMix, SustainedToneGlidesToTheNewClipOfTheHeldNote)
{
    Audition a;
    a.startNote (0, {});
    a.publish (clipOf (constant (0.0f), a.serial.load(), 0.0, 480.0, { 0.5f }));
    render (a, 9600);

    NoteEdit edit;
    edit.cents = 386.0; // 480 Hz to 600 Hz, with another harmonic balance
    a.startNote (0, edit);
    a.publish (clipOf (constant (0.0f), a.serial.load(), 0.0, 600.0, { 0.0f, 0.3f }));
    const auto gliding = render (a, 2400);
    EXPECT_GT (amplitudeAt (gliding, 480.0), 0.05); // no jump to the new clip

    render (a, 48000); // 25 time constants
    const auto settled = render (a, 2400);
    EXPECT_NEAR (amplitudeAt (settled, 1200.0), 0.9 * 0.3, 2e-3);
    EXPECT_LT (amplitudeAt (settled, 600.0), 1e-3);
    EXPECT_LT (amplitudeAt (settled, 480.0), 1e-3);
}

TEST (AuditionMix, WithoutHoldTheClipPlaysOnceWhileTheNoteIsHeld)
{
    Audition a;
    a.hold = false;
    a.startNote (0, {});
    a.publish (clipOf (constant (0.3f, 4800), a.serial.load(), 1000.0, 480.0, { 0.5f }));
    const auto out = render (a, 6000);
    EXPECT_NEAR (out[2000], 0.27f, 1e-6f); // past the hold point: still the clip
    EXPECT_TRUE (silent ({ out.begin() + 4799, out.end() })); // the clip has ended
    EXPECT_TRUE (a.playing.load());
}

TEST (AuditionMix, FullSustainStopsByItselfAfterEightSeconds)
{
    Audition a;
    a.startNote (0, {});
    a.publish (clipOf (constant (0.0f), a.serial.load(), 0.0, 480.0, { 0.5f }));

    // Blocks of five periods: 8 of them until the tone is full, then 8 s
    // (768 blocks) of it.
    int blocks = 0;
    std::vector<float> held, last;
    while (a.playing.load() && blocks < 2000)
    {
        held = std::exchange (last, render (a, 500));
        ++blocks;
    }
    EXPECT_GE (blocks, 776);
    EXPECT_LE (blocks, 778);
    EXPECT_NEAR (amplitudeAt (held, 480.0), 0.45, 2e-3); // at full level up to the stop

    // The stop releases the note: it fades out within 30 ms.
    EXPECT_LT (amplitudeAt (last, 480.0), 0.44);
    EXPECT_GT (amplitudeAt (last, 480.0), 0.3);
    render (a, 1000);
    EXPECT_TRUE (silent (render (a, 480)));
}

TEST (AuditionMix, ReleaseFadesOverThirtyMilliseconds)
{
    Audition a;
    a.hold = false;
    a.gain = 0.5f;
    a.startNote (0, {});
    a.publish (clipOf (constant (0.5f), a.serial.load()));
    render (a, 480);

    a.endNote();
    const auto out = render (a, 2000);
    for (int i = 0; i < 1439; ++i)
        ASSERT_NEAR (out[(size_t) i], 0.225f * (1.0f - (float) (i + 1) / 1440.0f), 2e-5f) << i;
    EXPECT_TRUE (silent ({ out.begin() + 1440, out.end() }));
    EXPECT_TRUE (silent (render (a, 256)));
}

TEST (AuditionMix, MixAllocatesNothing)
{
    Audition a;
    std::vector<float> harmonics (64);
    for (size_t h = 0; h < harmonics.size(); ++h)
        harmonics[h] = 0.3f / (float) (h + 1);
    std::vector<float> left (512), right (512);
    float* channels[] = { left.data(), right.data() };

    std::size_t allocations = 0, deallocations = 0;
    const auto mixFor = [&] (int blocks)
    {
        AllocationCounter::Scope scope;
        for (int b = 0; b < blocks; ++b)
            a.mix (channels, 2, 1 + (b * 37) % 512, kRate);
        allocations += scope.allocations();
        deallocations += scope.deallocations();
    };

    a.startNote (0, {});
    a.publish (clipOf (constant (0.2f), a.serial.load(), 2000.0, 100.0, harmonics));
    mixFor (100); // fade-in, clip, hold point, sustained tone
    a.startNote (0, {});
    a.publish (clipOf (constant (0.1f), a.serial.load(), 2000.0, 110.0, harmonics));
    mixFor (100); // cross-fade, gliding tone
    a.endNote();
    mixFor (20); // release
    a.startNote (1, {});
    mixFor (10); // a new audition waiting for its clip
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (deallocations, 0u);
}
