/*
 * Renders synthetic tones with a known pitch track through singSpan and checks what may change and
 * what must not. The helper tests first pin how 10 ms frames map to samples, since the sample
 * limits in the later tests rest on that mapping. The render tests then pass a sung pitch, a
 * target pitch and a flag per frame: outside the flagged frames the output is compared bit for
 * bit, inside them by measured pitch or spectral envelope. The last tests cover threads, peak
 * memory, formant shift without pitch and errors from the parallel-for.
 */
#include "retune/SingSpan.h"

#include "retune/SignalToolkit.h"
#include "core/AllocationCounter.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <stdexcept>
#include <thread>

using namespace voice::retune;

namespace
{
constexpr double pi = std::numbers::pi;

/** A held note with vibrato (0.3 semitone at 5.5 Hz): eight harmonics
    falling 1/k, or shaped by a resonance when formantHz is given; 30 ms
    fades; the sung pitch of every 10 ms frame. */
struct Tone
{
    std::vector<float> samples;
    std::vector<double> pitch;
};

// A bell curve around the centre, 1.05 at its top. The floor of 0.05 keeps distant harmonics
// present, so each still has a level that can be measured.
double resonance (double hz, double centre)
{
    const double d = (hz - centre) / 250.0;
    return 0.05 + std::exp (-0.5 * d * d);
}

Tone vibratoTone (double rate, double seconds, double midi, double formantHz = 0.0, double vibrato = 0.3)
{
    Tone tone;
    const auto count = static_cast<size_t> (seconds * rate);
    tone.samples.resize (count);
    // The vibrato is added in semitones before the conversion to Hz, so it swings equally far up
    // and down in musical pitch. The samples and the pitch track both use this function and
    // therefore agree exactly.
    const auto pitchAt = [&] (double t) { return 440.0 * std::pow (2.0, (midi + vibrato * std::sin (2.0 * pi * 5.5 * t) - 69.0) / 12.0); };
    // With a resonance the series must reach well past its centre: at 110 Hz thirty harmonics go
    // up to 3300 Hz.
    const int harmonics = formantHz > 0.0 ? 30 : 8;
    double phase = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double t = double (i) / rate;
        const double hz = pitchAt (t);
        // The phase is accumulated because the pitch moves; multiplying the current frequency by t
        // would give a wrong instantaneous pitch under vibrato.
        phase += 2.0 * pi * hz / rate;
        const double fade = std::min ({ 1.0, t / 0.03, (seconds - t) / 0.03 });
        double value = 0.0;
        // Harmonics stop at 0.45 of the rate, short of the Nyquist limit, so nothing folds back as
        // a false partial.
        for (int k = 1; k <= harmonics && k * hz < 0.45 * rate; ++k)
            value += (formantHz > 0.0 ? resonance (k * hz, formantHz) : 1.0 / k) * std::sin (k * phase + 0.4 * k);
        tone.samples[i] = static_cast<float> (0.1 * fade * value);
    }
    // Frame f holds the pitch at exactly f * 10 ms, so 0.5 s gives 50 frames, from 0 to 490 ms.
    for (size_t f = 0; f < static_cast<size_t> (seconds * 100.0); ++f)
        tone.pitch.push_back (pitchAt (0.01 * double (f)));
    return tone;
}

std::vector<uint8_t> allFlagged (size_t frames) { return std::vector<uint8_t> (frames, 1); }

// The shift is a ratio, 2 for 12 semitones, so an unvoiced frame at 0 Hz stays at 0.
std::vector<double> shifted (const std::vector<double>& pitch, double semitones)
{
    std::vector<double> out;
    for (const double hz : pitch)
        out.push_back (hz * std::pow (2.0, semitones / 12.0));
    return out;
}

// Stricter than ==: it tells -0 from +0, and a NaN equals its own copy.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

/** A parallel-for over a few std::threads taking indices from a counter. */
ParallelFor threadedFor (int threads)
{
    return [threads] (size_t count, const std::function<void (size_t)>& job)
    {
        // The counter and the job are captured by reference, which holds because every worker is
        // joined before this call returns.
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back ([&]
                                  {
                                      // The atomic increment hands each index to exactly one
                                      // worker. Each worker stops at its first index past the end,
                                      // so the counter finishes above count, and a count of 0 runs
                                      // no job.
                                      for (size_t i = next++; i < count; i = next++)
                                          job (i);
                                  });
        for (auto& worker : workers)
            worker.join();
    };
}
} // namespace

TEST (SingSpanHelpers, FramesToSamplesInterpolatesAndHoldsTheEnds)
{
    // 400 Hz: four samples per frame.
    const auto out = framesToSamples ({ 0.0, 4.0, 8.0 }, 12, 400.0);
    // Sample 1 lies a quarter of the way from 0 to 4 and gets 1. The last frame sits at sample 8,
    // so the samples after it hold its value.
    const double expected[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 8, 8, 8 };
    for (size_t j = 0; j < out.size(); ++j)
        EXPECT_NEAR (out[j], expected[j], 1e-12) << j;
    EXPECT_EQ (framesToSamples ({}, 3, 400.0), std::vector<double> (3, 0.0));
}

TEST (SingSpanHelpers, FrameStretchesMatchTheTimeOfEverySample)
{
    // framesToSamples and frameStarts find each frame's samples by its
    // boundaries; every sample must get what its own time gives.
    const struct
    {
        double rate;
        uint64_t samples;
        size_t frames;
    } cases[] = { { 48000.0, 4803, 11 }, { 44100.0, 44100, 101 }, { 22050.5, 900, 3 }, { 96000.0, 5000, 200 },
                  { 100.0, 37, 2 }, { 37.0, 50, 12 }, { 8000.0, 1, 4 }, { 48000.0, 0, 3 } };
    // The cases include a hop that is no whole number of samples (22050.5 Hz), far more frames
    // than the samples reach (96000 Hz), one sample per frame (100 Hz), frames that own no sample
    // (37 Hz), a single sample and none at all.
    for (const auto& c : cases)
    {
        std::vector<double> frames (c.frames);
        for (size_t k = 0; k < frames.size(); ++k)
            frames[k] = std::sin (0.7 * double (k)) * 100.0 + 1.0 / 3.0;
        const auto out = framesToSamples (frames, c.samples, c.rate);
        const auto starts = frameStarts (c.samples, c.rate, c.frames);
        ASSERT_EQ (out.size(), c.samples);
        // One entry more than there are frames: frame k owns the samples from starts[k] up to but
        // not including starts[k + 1].
        ASSERT_EQ (starts.size(), c.frames + 1);
        EXPECT_EQ (starts.front(), 0u);
        EXPECT_EQ (starts.back(), c.samples);
        size_t frame = 0;
        for (uint64_t j = 0; j < c.samples; ++j)
        {
            // The results are compared exactly, so the order of the two divisions matters: another
            // order could round t differently in its last bit.
            const double t = double (j) / c.rate / 0.01;
            const auto k = static_cast<size_t> (t);
            const double expected = t <= 0.0 ? frames.front() : k + 1 < frames.size() ? frames[k] + (frames[k + 1] - frames[k]) * (t - double (k)) : frames.back();
            EXPECT_EQ (out[j], expected) << c.rate << " Hz, sample " << j;

            // A sample belongs to the nearest frame, and halves go to the later one. At 48000 Hz
            // sample 240 gives t = 0.5 and belongs to frame 1, so frame 0 owns only 240 samples.
            // Samples past the last frame stay with it.
            const size_t own = std::min (static_cast<size_t> (std::llround (t)), c.frames - 1);
            // A loop and not a single step, because several frames in a row may own no sample.
            while (starts[frame + 1] <= j)
                ++frame;
            EXPECT_EQ (frame, own) << c.rate << " Hz, sample " << j;
        }
    }
}

TEST (SingSpanHelpers, F0PerSampleInterpolatesLogPitchBetweenVoicedFrames)
{
    // Zero and negative pitches both count as unvoiced, and a track without any voiced frame falls
    // back to 200 Hz throughout.
    const auto none = f0PerSample ({ 0.0, -1.0, 0.0 }, 10, 400.0);
    EXPECT_EQ (none, std::vector<double> (10, 200.0));

    // Frames: unvoiced, 100, unvoiced, 400, unvoiced: 200 Hz in the gap (log
    // midway), the end values held outside.
    const auto out = f0PerSample ({ 0.0, 100.0, 0.0, 400.0, 0.0 }, 20, 400.0);
    // At 400 Hz the frames sit at samples 0, 4, 8, 12 and 16. Sample 8 is midway between 100 and
    // 400, where the logarithmic mean is 200 and a linear one would be 250.
    EXPECT_NEAR (out[0], 100.0, 1e-9);
    EXPECT_NEAR (out[4], 100.0, 1e-9);
    EXPECT_NEAR (out[8], 200.0, 1e-9);
    EXPECT_NEAR (out[12], 400.0, 1e-9);
    EXPECT_NEAR (out[19], 400.0, 1e-9);
}

TEST (SingSpanHelpers, RunsAndTheVoicedRunMask)
{
    using Runs = std::vector<std::pair<size_t, size_t>>;
    // Runs are half-open, any nonzero flag counts, and a run still open at the end closes at the
    // size.
    EXPECT_EQ (flagRuns ({ 0, 1, 1, 0, 3, 0, 0, 1 }), (Runs { { 1, 3 }, { 4, 5 }, { 7, 8 } }));
    EXPECT_EQ (flagRuns ({}), Runs {});

    // Pitched runs [1, 4) and [5, 7); only the second holds a flagged pitched
    // frame (frame 3's flag counts, frame 4 is unpitched); flags may be short.
    const std::vector<double> pitch { 0, 100, 100, 100, 0, 120, 120, 0 };
    EXPECT_EQ (voicedRunsMask (pitch, { 0, 0, 0, 0, 1, 0, 1 }), (std::vector<uint8_t> { 0, 0, 0, 0, 0, 1, 1, 0 }));
    // The flags end after frame 2, and the frames beyond count as unflagged. That one flag selects
    // its whole pitched run, frames 1 to 3.
    EXPECT_EQ (voicedRunsMask (pitch, { 0, 0, 1 }), (std::vector<uint8_t> { 0, 1, 1, 1, 0, 0, 0, 0 }));
}

TEST (SingSpan, UnflaggedSpanComesBackBitForBitAndLevelsApplyAlone)
{
    const auto tone = vibratoTone (48000.0, 0.5, 57.0);
    const auto frames = tone.pitch.size();
    const auto up = shifted (tone.pitch, 3.0);
    std::vector<float> out;

    // A level of 0 dB must be as good as no level at all: the target asks for three semitones, but
    // with no frame flagged the input has to come through untouched.
    const std::vector<double> silentLevel (frames, 0.0);
    singSpan (out, tone.samples.data(), tone.samples.size(), 48000.0, tone.pitch, up,
              std::vector<uint8_t> (frames, 0), nullptr, &silentLevel);
    ASSERT_EQ (out.size(), tone.samples.size());
    for (size_t j = 0; j < out.size(); ++j)
        ASSERT_TRUE (sameBits (out[j], tone.samples[j])) << j;

    const std::vector<double> level (frames, -6.0);
    singSpan (out, tone.samples.data(), tone.samples.size(), 48000.0, tone.pitch, up,
              std::vector<uint8_t> (frames, 0), nullptr, &level);
    // Levels are in decibels and apply without any flag: -6 dB is a factor of 10^-0.3, about
    // 0.501.
    for (size_t j = 0; j < out.size(); j += 101)
        EXPECT_FLOAT_EQ (out[j], static_cast<float> (tone.samples[j] * std::pow (10.0, -0.3)));

    // Below 100 Hz a frame's hop holds no sample: flagged frames are left as they are.
    for (const double rate : { 50.0, 0.0 })
    {
        // The buffer still holds the quieter result of the call before, so a match shows that the
        // output was written anew and not left over.
        singSpan (out, tone.samples.data(), tone.samples.size(), rate, tone.pitch, up,
                  std::vector<uint8_t> (frames, 1));
        ASSERT_EQ (out.size(), tone.samples.size());
        for (size_t j = 0; j < out.size(); ++j)
            ASSERT_TRUE (sameBits (out[j], tone.samples[j])) << rate << " " << j;
    }
}

TEST (SingSpan, SamplesOutsideTheAffectedRunsKeepTheInput)
{
    const auto tone = vibratoTone (44100.0, 0.8, 55.0);
    const auto frames = tone.pitch.size();
    // The whole tone is voiced but only its middle is flagged, so the edges of the change fall
    // inside a sounding note, where a spill to either side would show.
    std::vector<uint8_t> flags (frames, 0);
    for (size_t f = 30; f < 50; ++f)
        flags[f] = 1;

    for (const double semitones : { -7.0, 0.5, 12.0 })
    {
        std::vector<float> out;
        singSpan (out, tone.samples.data(), tone.samples.size(), 44100.0, tone.pitch, shifted (tone.pitch, semitones),
                  flags);
        // Frames 30..49 cover the samples from lround (29.5 * 441) to lround (49.5 * 441).
        size_t changed = 0;
        for (size_t j = 0; j < out.size(); ++j)
        {
            // 29.5 * 441 = 13009.5 rounds to 13010 and 49.5 * 441 = 21829.5 to 21830, with the end
            // excluded: 8820 samples in all.
            const bool inside = j >= 13010 && j < 21830;
            if (! inside)
                ASSERT_TRUE (sameBits (out[j], tone.samples[j])) << j << " at " << semitones;
            else if (! sameBits (out[j], tone.samples[j]))
                ++changed;
        }
        // Not all 8820 need to differ, as a new sample may happen to equal the old one, but an
        // output that is mostly a copy fails.
        EXPECT_GT (changed, 8000u) << semitones;
    }
}

TEST (SingSpan, ASemitoneUpOrDownMeasuresASemitoneAway)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const double semitones : { 1.0, -1.0 })
        {
            const auto tone = vibratoTone (rate, 0.9, 57.0);
            std::vector<float> out;
            singSpan (out, tone.samples.data(), tone.samples.size(), rate, tone.pitch,
                      shifted (tone.pitch, semitones), allFlagged (tone.pitch.size()));

            // One vibrato cycle in the middle of the note.
            const auto first = static_cast<size_t> (0.36 * rate);
            // A full cycle lets the vibrato's rise and fall balance out, leaving the note's centre
            // as the peak.
            const auto count = static_cast<size_t> (rate / 5.5);
            const double in = retune_fixtures::peakHz (tone.samples, rate, first, count, 150.0, 300.0);
            const double sung = retune_fixtures::peakHz (out, rate, first, count, 150.0, 300.0);
            // The output is measured against the input by the same method, so a bias common to
            // both cancels. The tolerance of 0.01 semitone is one cent.
            EXPECT_NEAR (12.0 * std::log2 (sung / in), semitones, 0.01) << rate << " Hz, " << semitones;
        }
}

TEST (SingSpan, AFixedFormantKeepsItsPeakWhenThePitchMoves)
{
    // A low voice through a resonance at 1200 Hz, sung two semitones up
    // without vibrato: the envelope of the new harmonics still peaks there,
    // where moving it with the pitch would put it at 1347 Hz.
    const double rate = 48000.0, formant = 1200.0;
    const auto tone = vibratoTone (rate, 0.6, 45.0, formant, 0.0);
    std::vector<float> out;
    singSpan (out, tone.samples.data(), tone.samples.size(), rate, tone.pitch, shifted (tone.pitch, 2.0),
              allFlagged (tone.pitch.size()));

    const double f0 = 110.0 * std::pow (2.0, 2.0 / 12.0);
    const auto first = static_cast<size_t> (0.2 * rate);
    const size_t count = 9600;
    std::vector<double> hz, level;
    // The new fundamental is about 123.5 Hz, so these partials run from about 741 to 1975 Hz and
    // enclose both the fixed peak and the place it would move to.
    for (int k = 6; k <= 16; ++k)
    {
        hz.push_back (k * f0);
        // The search stays within 0.3 of the spacing on either side, so it cannot land on a
        // neighbouring partial.
        const double at = retune_fixtures::peakHz (out, rate, first, count, (k - 0.3) * f0, (k + 0.3) * f0);
        // Level of the partial: a single-bin projection at its frequency.
        std::complex<double> sum;
        // Only the magnitude is kept, so it does not matter that the time here starts at 0 and not
        // at the window's place in the output.
        for (size_t i = 0; i < count; ++i)
            sum += double (out[first + i]) * std::polar (1.0, -2.0 * pi * at * double (i) / rate);
        level.push_back (std::abs (sum));
    }
    const auto best = static_cast<size_t> (std::max_element (level.begin(), level.end()) - level.begin());
    // The parabola below needs a neighbour on both sides, so a strongest partial at either edge
    // ends the test.
    ASSERT_GT (best, 0u);
    ASSERT_LT (best, level.size() - 1);
    const double a = std::log (level[best - 1]), b = std::log (level[best]), c = std::log (level[best + 1]);
    // The top of a parabola through three log levels, one fundamental apart. The logarithm of a
    // bell curve is itself a parabola, so this finds the centre between partials. The first
    // maximum is strictly above its left neighbour, which keeps the divisor below zero.
    const double peak = hz[best] + 0.5 * (a - c) / (a - 2.0 * b + c) * f0;
    // 30 Hz leaves room for the estimate and is still far from the 147 Hz that a moving envelope
    // would shift the peak.
    EXPECT_NEAR (peak, formant, 30.0);
}

TEST (SingSpan, AParallelForGivesTheSameSamplesAsOneThread)
{
    // A short span, and one of several blocks of frames.
    for (const auto [rate, seconds] : { std::pair { 48000.0, 0.7 }, std::pair { 16000.0, 12.0 } })
    {
        const auto tone = vibratoTone (rate, seconds, 50.0);
        const auto target = shifted (tone.pitch, 4.0);
        const auto flags = allFlagged (tone.pitch.size());
        std::vector<float> alone, shared;
        singSpan (alone, tone.samples.data(), tone.samples.size(), rate, tone.pitch, target, flags);
        const auto parallel = threadedFor (4);
        singSpan (shared, tone.samples.data(), tone.samples.size(), rate, tone.pitch, target, flags, nullptr, nullptr,
                  nullptr, nullptr, &parallel);
        ASSERT_EQ (alone.size(), shared.size()) << seconds;
        // Floating-point sums depend on their order, so equal bits require that the frames are
        // mixed in an order that does not depend on which worker finishes first.
        for (size_t j = 0; j < alone.size(); ++j)
            ASSERT_TRUE (sameBits (alone[j], shared[j])) << seconds << " s, sample " << j;
    }
}

TEST (SingSpan, WorkingMemoryGrowsByFiveSeriesASampleOfTheSpan)
{
    // What a render holds at its peak beyond a short span's, per sample of
    // a longer one: five per-sample series of doubles at most, the output
    // and the frames' harmonics (under 8 bytes a sample here), while the
    // frame work holds only a block of frames' grains and buffers, however
    // long the span. Each render runs on a thread of its own, whose pool of
    // working series starts empty.
    const double rate = 16000.0;
    const auto peakBytes = [rate] (double seconds)
    {
        const auto tone = vibratoTone (rate, seconds, 57.0);
        const auto target = shifted (tone.pitch, 1.0);
        const auto flags = allFlagged (tone.pitch.size());
        const std::vector<double> scales (tone.pitch.size(), 1.0);
        size_t peak = 0;
        std::thread ([&] {
            std::vector<float> out;
            // Counting starts once the inputs and the empty output exist, so the peak includes the
            // growth of out but not the tone, target, flags and scales.
            const AllocationCounter::Scope scope;
            singSpan (out, tone.samples.data(), tone.samples.size(), rate, tone.pitch, target, flags, nullptr,
                      nullptr, &scales);
            // Written from the other thread and read only after the join, so the plain variable
            // needs no lock.
            peak = scope.peakBytes();
        }).join();
        return static_cast<double> (peak);
    };
    // Subtracting the short render removes costs that do not grow with length. The 18 s between
    // them are 288000 samples.
    const double perSample = (peakBytes (24.0) - peakBytes (6.0)) / (18.0 * rate);
    // The limit comes to 40 + 4 + 8 = 52 bytes a sample where a double has 8 bytes and a float 4.
    EXPECT_LE (perSample, 5.0 * sizeof (double) + sizeof (float) + 8.0);
}

TEST (SingSpan, FlaggedFormantShiftAloneReshapesTheSpan)
{
    // No pitch anywhere: only the residual is formant-shifted, inside the
    // flagged frames.
    const double rate = 48000.0;
    std::vector<float> noise (24000);
    uint32_t state = 1;
    for (auto& v : noise)
    {
        // The unsigned product wraps, so the noise is the same on each run. The upper 24 bits
        // become a value in [-0.05, 0.05).
        state = state * 1664525u + 1013904223u;
        v = 0.1f * (static_cast<float> (state >> 8) / 16777216.0f - 0.5f);
    }
    const size_t frames = 50;
    std::vector<uint8_t> flags (frames, 0);
    std::vector<double> shift (frames, 0.0);
    for (size_t f = 20; f < 30; ++f)
    {
        flags[f] = 1;
        shift[f] = 3.0;
    }
    std::vector<float> out;
    // The target is empty and no frame is voiced, so any change must come from the formant shift.
    singSpan (out, noise.data(), noise.size(), rate, std::vector<double> (frames, 0.0), {}, flags, &shift);
    size_t changed = 0;
    for (size_t j = 0; j < out.size(); ++j)
    {
        // With a hop of 480 samples, frame 20 starts at 19.5 * 480 = 9360 and frame 29 ends before
        // 29.5 * 480 = 14160.
        const bool inside = j >= 9360 && j < 14160; // frames 20..29
        if (! inside)
            ASSERT_TRUE (sameBits (out[j], noise[j])) << j;
        else if (! sameBits (out[j], noise[j]))
            ++changed;
    }
    EXPECT_GT (changed, 4000u);
}

TEST (SingSpan, AFailingFrameJobReachesTheCaller)
{
    const auto tone = vibratoTone (48000.0, 0.3, 57.0);
    // This parallel-for runs no job and throws at once on the calling thread. The error must leave
    // singSpan with its type intact; what the output holds afterwards is not checked.
    const ParallelFor failing = [] (size_t, const std::function<void (size_t)>&) { throw std::runtime_error ("worker"); };
    std::vector<float> out;
    EXPECT_THROW (singSpan (out, tone.samples.data(), tone.samples.size(), 48000.0, tone.pitch,
                            shifted (tone.pitch, 1.0), allFlagged (tone.pitch.size()), nullptr, nullptr, nullptr,
                            nullptr, &failing),
                  std::runtime_error);
}
