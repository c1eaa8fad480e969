#include <gtest/gtest.h>

#include "core/AnalysisResult.h"
#include "retune/VoiceTraits.h"

#include <juce_dsp/juce_dsp.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

using namespace voice::retune;

namespace
{
// Sum of harmonics k = 1, 2, ... of f0 with the given amplitudes.
std::vector<float> harmonicTone (double rate, double seconds, double f0, std::vector<double> amplitudes)
{
    std::vector<float> x ((size_t) (seconds * rate));
    for (size_t i = 0; i < x.size(); ++i)
    {
        double v = 0.0;
        for (size_t k = 0; k < amplitudes.size(); ++k)
            v += amplitudes[k] * std::sin (2.0 * std::numbers::pi * f0 * (double) (k + 1) * (double) i / rate);
        x[i] = (float) v;
    }
    return x;
}

std::vector<float> whiteNoise (double rate, double seconds, float amplitude)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> x ((size_t) (seconds * rate));
    for (auto& v : x)
        v = uniform (random);
    return x;
}

// The Retuner fields the traits job touches.
struct TraitsHost
{
    std::atomic<bool> closing { false };
    std::mutex stateMutex;
    Retuner::AnalysisIdentity identity;
    uint64_t storedSequence = 0;
    std::atomic<std::shared_ptr<const Retuner::Traits>> traits;

    TraitsJobTarget target() { return { closing, stateMutex, identity, storedSequence, traits }; }
};

std::shared_ptr<const AnalysisResult> analysisWithId (int64_t id)
{
    auto a = std::make_shared<AnalysisResult>();
    a->id = id;
    return a;
}

double median (std::vector<float> v)
{
    std::erase_if (v, [] (float x) { return std::isnan (x); });
    std::sort (v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

constexpr double rate = 44100.0;
const double binHz = rate / 4096.0; // the spectral traits' bin width at 44.1 kHz
} // namespace

TEST (VoiceTraits, JuceRealFftIsUnscaledForwardAndOneOverNInverse)
{
    for (const int order : { 11, 12 })
    {
        const int n = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<float> buffer ((size_t) (2 * n), 0.0f);
        buffer[0] = 1.0f; // an impulse has a flat, unit spectrum when unscaled
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        for (int j = 0; j <= n / 2; ++j)
            ASSERT_NEAR (std::hypot (buffer[(size_t) (2 * j)], buffer[(size_t) (2 * j + 1)]), 1.0, 1.0e-6) << j;

        std::vector<float> x ((size_t) n);
        std::mt19937 random (3);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        for (auto& v : x)
            v = uniform (random);
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        std::copy (x.begin(), x.end(), buffer.begin());
        fft.performRealOnlyForwardTransform (buffer.data(), true);
        std::fill (buffer.begin() + n + 2, buffer.end(), 0.0f); // only bins 0 ... N/2 go in
        fft.performRealOnlyInverseTransform (buffer.data());
        for (int j = 0; j < n; ++j)
            ASSERT_NEAR (buffer[(size_t) j], x[(size_t) j], 1.0e-4) << j;
    }
}

TEST (VoiceTraits, VectorsHaveTheFrameCountWithNaNWhereNotMeasured)
{
    // 0.5 s at 44.1 kHz: 51 frames. Frames 0, 1, 49 and 50 have windows
    // outside the audio; 0.2 ... 0.3 s is silence; 0.35 ... 0.4 s unvoiced.
    auto x = harmonicTone (rate, 0.5, 200.0, { 0.5, 0.25, 0.12 });
    std::fill (x.begin() + (size_t) (0.2 * rate), x.begin() + (size_t) (0.3 * rate), 0.0f);
    std::vector<double> pitch (51, 200.0);
    std::fill (pitch.begin() + 35, pitch.begin() + 41, 0.0);

    TraitsHost host;
    const auto analysis = analysisWithId (4);
    EXPECT_EQ (traitsFrameCount (22050, rate), 51);
    traitsJobBody (host.target(), analysis, x, rate, 1, pitch);
    const auto traits = host.traits.load();
    ASSERT_NE (traits, nullptr);
    EXPECT_TRUE (traits->isFor (analysis));

    // Frame i's window covers 0.01 i - 0.02 ... 0.01 i + 0.02 s. The spectral
    // traits measure the even frames and fill an odd one between two measured.
    const auto measurable = [&] (int i) { return i >= 2 && i <= 48 && (i < 22 || i > 28) && pitch[(size_t) i] > 0.0; };
    const auto spectral = [&] (int i) { return i % 2 == 0 ? measurable (i) : measurable (i - 1) && measurable (i + 1) && measurable (i); };
    ASSERT_EQ (traits->hnrDb.size(), 51u);
    for (int i = 0; i < 51; ++i)
        EXPECT_EQ (std::isnan (traits->hnrDb[(size_t) i]), ! measurable (i)) << i;
    for (const auto* values : { &traits->cppDb, &traits->ringDb, &traits->brightness, &traits->tiltDb })
    {
        ASSERT_EQ (values->size(), 51u);
        for (int i = 0; i < 51; ++i)
            EXPECT_EQ (std::isnan ((*values)[(size_t) i]), ! spectral (i)) << i;
    }

    // A fully unvoiced take, and one the pitch series is too short for.
    TraitsHost unvoiced;
    traitsJobBody (unvoiced.target(), analysis, x, rate, 1, std::vector<double> (51, 0.0));
    traitsJobBody (host.target(), analysis, x, rate, 2, std::vector<double> {});
    for (const auto& t : { unvoiced.traits.load(), host.traits.load() })
        for (const auto* values : { &t->hnrDb, &t->cppDb, &t->ringDb, &t->brightness, &t->tiltDb })
        {
            ASSERT_EQ (values->size(), 51u);
            EXPECT_TRUE (std::all_of (values->begin(), values->end(), [] (float v) { return std::isnan (v); }));
        }
}

TEST (VoiceTraits, PeriodicFrameReachesTheClampAndNoiseStaysLow)
{
    const std::vector<double> pitch (30, 210.0); // a period of exactly 210 samples
    const auto tone = harmonicTone (rate, 0.3, 210.0, { 0.5, 0.3, 0.2, 0.1 });
    const auto noise = whiteNoise (rate, 0.3, 0.5f);

    const auto periodic = harmonicsToNoise (tone.data(), (int64_t) tone.size(), rate, pitch);
    for (size_t i = 2; i < 28; ++i)
        EXPECT_NEAR (periodic[i], 10.0 * std::log10 (0.9999 / 0.0001), 1.0e-3) << i;
    EXPECT_LT (median (harmonicsToNoise (noise.data(), (int64_t) noise.size(), rate, pitch)), 0.0);

    // The cepstral peak stands out for a voice rich in harmonics only.
    std::vector<double> rich (60);
    for (size_t k = 0; k < rich.size(); ++k)
        rich[k] = 0.3 / (double) (k + 1);
    const auto voice = harmonicTone (rate, 0.3, 210.0, rich);
    EXPECT_GT (median (traitsFrame (voice.data(), (int64_t) voice.size(), rate, pitch)),
               median (traitsFrame (noise.data(), (int64_t) noise.size(), rate, pitch)) + 10.0);
}

TEST (VoiceTraits, SpectralTraitsOfKnownSpectra)
{
    // Harmonics on exact bins: 1/k amplitudes give the tilt of -20 log10 k averaged over k = 2 ... 5.
    const double f0 = 20.0 * binHz;
    const std::vector<double> pitch (20, f0);
    const auto falling = harmonicTone (rate, 0.2, f0, { 1.0, 0.5, 1.0 / 3.0, 0.25, 0.2 });
    const auto t = voiceTraitsOf (falling.data(), (int64_t) falling.size(), rate, pitch);
    const double expectedTilt = -20.0 * (std::log10 (2.0) + std::log10 (3.0) + std::log10 (4.0) + std::log10 (5.0)) / 4.0;
    EXPECT_NEAR (median (t.tiltDb), expectedTilt, 0.2);

    const auto sine = harmonicTone (rate, 0.2, f0, { 0.5 });
    EXPECT_NEAR (median (voiceTraitsOf (sine.data(), (int64_t) sine.size(), rate, pitch).brightness), 0.0, 0.05);

    // Ring: all the energy inside 2.5-4 kHz, or almost none.
    const auto ringing = harmonicTone (rate, 0.2, 3000.0, { 0.5 });
    EXPECT_NEAR (median (voiceTraitsOf (ringing.data(), (int64_t) ringing.size(), rate, pitch).ringDb), 0.0, 0.1);
    EXPECT_LT (median (t.ringDb), -40.0);

    // The fifth harmonic of 4400 Hz (22 kHz) lies above Nyquist - 100 Hz: no tilt.
    const auto high = harmonicTone (rate, 0.2, 4400.0, { 0.5 });
    const auto h = voiceTraitsOf (high.data(), (int64_t) high.size(), rate, std::vector<double> (20, 4400.0));
    EXPECT_TRUE (std::all_of (h.tiltDb.begin(), h.tiltDb.end(), [] (float v) { return std::isnan (v); }));
    EXPECT_FALSE (std::isnan (median (h.ringDb)));
}

TEST (VoiceTraits, OddFramesAreFilledOnlyBetweenMeasuredVoicedNeighbours)
{
    const auto x = harmonicTone (rate, 0.3, 200.0, { 0.5, 0.2 });
    std::vector<double> pitch (30, 200.0);
    pitch[13] = 0.0; // unvoiced between measured neighbours: stays NaN
    pitch[16] = 0.0; // frame 15 lies between a measured and an unvoiced frame: stays NaN
    const auto t = voiceTraitsOf (x.data(), (int64_t) x.size(), rate, pitch);

    for (const auto* values : { &t.cppDb, &t.ringDb, &t.brightness, &t.tiltDb })
    {
        const auto& v = *values;
        for (const size_t odd : { 3u, 5u, 11u, 19u, 25u })
            EXPECT_EQ (v[odd], (v[odd - 1] + v[odd + 1]) * 0.5f) << odd;
        EXPECT_TRUE (std::isnan (v[13]));
        EXPECT_TRUE (std::isnan (v[15]));
        EXPECT_TRUE (std::isnan (v[16]));
        EXPECT_TRUE (std::isnan (v[1])); // its left neighbour's window starts before the audio
    }
}

TEST (VoiceTraits, BlocksWithContextGiveTheWholeTakeMeasures)
{
    // At 4 kHz frames fall on whole samples, so every block's frames are the
    // whole take's frames and the block walk must reproduce them exactly.
    const double lowRate = 4000.0;
    const auto x = harmonicTone (lowRate, 25.0, 190.0, { 0.5, 0.3, 0.1 });
    const auto n = traitsFrameCount ((int64_t) x.size(), lowRate);
    std::vector<double> pitch ((size_t) n);
    for (int64_t i = 0; i < n; ++i)
        pitch[(size_t) i] = i % 700 < 600 ? 190.0 : 0.0;

    TraitsHost host;
    traitsJobBody (host.target(), analysisWithId (1), x, lowRate, 1, pitch);
    const auto traits = host.traits.load();
    ASSERT_NE (traits, nullptr);

    const auto hnr = harmonicsToNoise (x.data(), (int64_t) x.size(), lowRate, pitch);
    const auto whole = voiceTraitsOf (x.data(), (int64_t) x.size(), lowRate, pitch);
    const auto same = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size()
               && std::equal (a.begin(), a.end(), b.begin(), [] (float u, float v) { return std::bit_cast<uint32_t> (u) == std::bit_cast<uint32_t> (v); });
    };
    EXPECT_TRUE (same (traits->hnrDb, hnr));
    EXPECT_TRUE (same (traits->cppDb, whole.cppDb));
    EXPECT_TRUE (same (traits->ringDb, whole.ringDb));
    EXPECT_TRUE (same (traits->brightness, whole.brightness));
    EXPECT_TRUE (same (traits->tiltDb, whole.tiltDb));
}

TEST (VoiceTraits, NewestJobWinsAndAClosingRetunerStoresNothing)
{
    const auto x = harmonicTone (rate, 0.3, 200.0, { 0.5, 0.2 });
    const std::vector<double> pitch (31, 200.0);
    const auto older = analysisWithId (5), newer = analysisWithId (6);

    TraitsHost host;
    traitsJobBody (host.target(), newer, x, rate, 2, pitch);
    const auto stored = host.traits.load();
    traitsJobBody (host.target(), older, x, rate, 1, pitch); // queued first, finished last
    EXPECT_EQ (host.traits.load(), stored);
    EXPECT_TRUE (host.traits.load()->isFor (newer));
    EXPECT_EQ (host.storedSequence, 2u);

    // Jobs that run at the same time: whichever ends last, the newest stays.
    for (int round = 0; round < 3; ++round)
    {
        TraitsHost racing;
        std::thread first ([&] { traitsJobBody (racing.target(), older, x, rate, 1, pitch); });
        std::thread second ([&] { traitsJobBody (racing.target(), newer, x, rate, 2, pitch); });
        first.join();
        second.join();
        EXPECT_TRUE (racing.traits.load()->isFor (newer));
    }

    TraitsHost closing;
    closing.closing = true;
    traitsJobBody (closing.target(), newer, x, rate, 1, pitch);
    EXPECT_EQ (closing.traits.load(), nullptr);
    EXPECT_EQ (closing.storedSequence, 0u);
}

TEST (VoiceTraits, TraitsBelongToTheAnalysisObjectPublishedNow)
{
    const auto x = harmonicTone (rate, 0.2, 200.0, { 0.5 });
    const std::vector<double> pitch (21, 200.0);
    const auto measured = analysisWithId (9);
    const auto republished = analysisWithId (9); // the same analysis as a new object

    TraitsHost host;
    host.identity = { republished, 9 };
    traitsJobBody (host.target(), measured, x, rate, 1, pitch);
    EXPECT_TRUE (host.traits.load()->isFor (republished));
    EXPECT_FALSE (host.traits.load()->isFor (measured));

    // Another id, or no id: the traits stay with the analysis they measured.
    for (const int64_t id : { int64_t { 3 }, int64_t { 0 } })
    {
        TraitsHost other;
        other.identity = { republished, 9 };
        const auto analysis = analysisWithId (id);
        traitsJobBody (other.target(), analysis, x, rate, 1, pitch);
        EXPECT_TRUE (other.traits.load()->isFor (analysis)) << id;
    }

    // Identity is by owner: an object at the same address with another
    // owner (as a new result at a freed one's address) is not the one measured.
    const auto otherOwner = std::make_shared<int> (0);
    const std::shared_ptr<const AnalysisResult> sameAddress (otherOwner, republished.get());
    EXPECT_FALSE (host.traits.load()->isFor (sameAddress));
    EXPECT_FALSE (host.traits.load()->isFor (nullptr));
}
