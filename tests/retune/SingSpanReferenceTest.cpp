// The re-singing against stored results: the pitch scales chosen for a noisy
// low voice, frame by frame, and a short render of three notes. Both files
// live in tests/retune/golden; VELMORA_REGENERATE_GOLDEN=1 rewrites them
// from the build under test (only do that when a change of the sound is
// meant).

#include "retune/SingSpan.h"

#include "RetuneFixtures.h"
#include "tests/GoldenFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace voice::retune;

namespace
{
constexpr double pi = std::numbers::pi;

bool regenerating()
{
    const char* flag = std::getenv ("VELMORA_REGENERATE_GOLDEN");
    return flag != nullptr && std::string (flag) == "1";
}

std::filesystem::path goldenFile (const char* name)
{
    return goldenFileIn ("tests/retune/golden", name);
}

/** Uniform noise in [-1, 1) from a fixed seed, the same on every machine. */
struct Noise
{
    uint64_t state;
    double next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double> (state >> 11) / 4503599627370496.0 - 1.0;
    }
};

/** A sung note: twelve harmonics falling 1/k through a resonance at 700 Hz,
    vibrato of 0.3 semitone at 5.5 Hz, 30 ms fades, noise of the given level
    (the fundamental's amplitude is fundamental). */
void addNote (std::vector<float>& out, double rate, double start, double seconds, double midi, double fundamental,
              double noise, uint64_t seed)
{
    Noise hiss { seed };
    double phase = 0.0;
    const auto first = static_cast<size_t> (start * rate);
    const auto count = static_cast<size_t> (seconds * rate);
    for (size_t i = 0; i < count && first + i < out.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double hz = retune_fixtures::hzOf (midi + 0.3 * std::sin (2.0 * pi * 5.5 * t));
        phase += 2.0 * pi * hz / rate;
        const double fade = std::min ({ 1.0, t / 0.03, (seconds - t) / 0.03 });
        double value = 0.0;
        for (int k = 1; k <= 12 && k * hz < 0.45 * rate; ++k)
        {
            const double d = (k * hz - 700.0) / 400.0;
            value += (0.3 + std::exp (-0.5 * d * d)) / k * std::sin (k * phase + 0.3 * k);
        }
        out[first + i] += static_cast<float> (fade * (fundamental / 1.3 * value + noise * hiss.next()));
    }
}

/** The sung pitch of every 10 ms frame of a note added by addNote, 0 outside. */
void addNotePitch (std::vector<double>& pitch, double start, double seconds, double midi)
{
    for (size_t f = 0; f < pitch.size(); ++f)
    {
        const double t = 0.01 * static_cast<double> (f) - start;
        if (t >= 0.0 && t < seconds)
            pitch[f] = retune_fixtures::hzOf (midi + 0.3 * std::sin (2.0 * pi * 5.5 * t));
    }
}
} // namespace

TEST (SingSpanReference, TheScalesOfANoisyLowVoiceStayAsStored)
{
    // A note at 110 Hz with rising noise, and a pitch track a little off
    // (7 cents sharp, wobbling 9 cents) so that the frames choose scales
    // across the candidates.
    const double rate = 48000.0;
    const double levels[] = { 0.015, 0.05, 0.15 };
    std::ostringstream chosen;
    for (const double noise : levels)
    {
        std::vector<float> x (static_cast<size_t> (1.0 * rate), 0.0f);
        addNote (x, rate, 0.0, 1.0, 45.0, 0.15, noise, 7);
        std::vector<double> pitch (100, 0.0);
        addNotePitch (pitch, 0.0, 1.0, 45.0);
        for (size_t f = 0; f < pitch.size(); ++f)
            pitch[f] *= std::pow (2.0, (7.0 + 9.0 * std::sin (0.37 * static_cast<double> (f))) / 1200.0);

        const std::vector<double> xs (x.begin(), x.end());
        const std::vector<uint8_t> mask (pitch.size(), 1);
        const auto scales = refineF0Scales (xs.data(), xs.size(), rate, pitch, mask, f0PerSample (pitch, xs.size(), rate), nullptr);
        chosen << noise;
        for (const double scale : scales)
            chosen << ' ' << std::lround (1200.0 * std::log2 (scale));
        chosen << '\n';
    }

    const auto file = goldenFile ("noisy_110hz_scales.txt");
    ASSERT_FALSE (file.empty()) << "the golden folder was not found";
    if (regenerating())
    {
        std::ofstream out (file);
        out << "# noise level, then the chosen pitch scale of every frame in cents: SingSpanReference\n" << chosen.str();
        ASSERT_TRUE (out.good());
        return;
    }

    std::ifstream in (file);
    ASSERT_TRUE (in.good()) << "missing " << file << " (regenerate with VELMORA_REGENERATE_GOLDEN=1)";
    std::istringstream got (chosen.str());
    std::string expectedLine, gotLine;
    int rows = 0;
    while (std::getline (in, expectedLine))
    {
        if (expectedLine.empty() || expectedLine[0] == '#')
            continue;
        ASSERT_TRUE (static_cast<bool> (std::getline (got, gotLine)));
        std::istringstream e (expectedLine), g (gotLine);
        double level = 0.0, gotLevel = 0.0;
        e >> level;
        g >> gotLevel;
        long a = 0, b = 0;
        for (int frame = 0; e >> a; ++frame)
        {
            ASSERT_TRUE (static_cast<bool> (g >> b));
            EXPECT_EQ (b, a) << "noise " << level << ", frame " << frame;
        }
        ++rows;
    }
    EXPECT_EQ (rows, 3);
}

TEST (SingSpanReference, AShortRenderMatchesTheStoredOne)
{
    // Three notes (low, middle, high) with light noise, each moved by its
    // own interval; the render is compared with the stored one by its
    // signal-to-difference ratio and by the pitch of every note.
    const double rate = 24000.0;
    struct Sung
    {
        double start, seconds, midi, semitones;
    };
    const Sung notes[] = { { 0.02, 0.26, 45.0, 1.0 }, { 0.30, 0.26, 57.0, -2.0 }, { 0.58, 0.26, 64.0, 3.0 } };

    std::vector<float> x (static_cast<size_t> (0.86 * rate), 0.0f);
    std::vector<double> pitch (86, 0.0), target (86, 0.0);
    for (const auto& note : notes)
    {
        addNote (x, rate, note.start, note.seconds, note.midi, 0.12, 0.004, 11);
        std::vector<double> own (86, 0.0);
        addNotePitch (own, note.start, note.seconds, note.midi);
        for (size_t f = 0; f < own.size(); ++f)
            if (own[f] > 0.0)
            {
                pitch[f] = own[f];
                target[f] = own[f] * std::pow (2.0, note.semitones / 12.0);
            }
    }
    std::vector<float> out;
    singSpan (out, x.data(), x.size(), rate, pitch, target, std::vector<uint8_t> (pitch.size(), 1));
    ASSERT_EQ (out.size(), x.size());

    const auto file = goldenFile ("three_notes_render.wav");
    ASSERT_FALSE (file.empty()) << "the golden folder was not found";
    juce::WavAudioFormat wav;
    if (regenerating())
    {
        const juce::File target (file.string());
        target.deleteFile();
        std::unique_ptr<juce::OutputStream> stream = target.createOutputStream();
        ASSERT_NE (stream, nullptr);
        const auto options = juce::AudioFormatWriterOptions{}.withSampleRate (rate).withNumChannels (1).withBitsPerSample (24);
        auto writer = wav.createWriterFor (stream, options);
        ASSERT_NE (writer, nullptr);
        const float* channel = out.data();
        ASSERT_TRUE (writer->writeFromFloatArrays (&channel, 1, static_cast<int> (out.size())));
        return;
    }

    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (file.string())), true));
    ASSERT_NE (reader, nullptr) << "missing " << file << " (regenerate with VELMORA_REGENERATE_GOLDEN=1)";
    ASSERT_EQ (reader->lengthInSamples, static_cast<juce::int64> (out.size()));
    juce::AudioBuffer<float> stored (1, static_cast<int> (out.size()));
    ASSERT_TRUE (reader->read (&stored, 0, static_cast<int> (out.size()), 0, true, false));
    const std::vector<float> reference (stored.getReadPointer (0), stored.getReadPointer (0) + out.size());

    double signal = 0.0, difference = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        signal += static_cast<double> (reference[i]) * reference[i];
        difference += (static_cast<double> (out[i]) - reference[i]) * (static_cast<double> (out[i]) - reference[i]);
    }
    EXPECT_GE (10.0 * std::log10 (signal / std::max (difference, 1e-300)), 60.0);

    for (const auto& note : notes)
    {
        // One vibrato cycle in the middle of the note, around its sung fundamental.
        const auto first = static_cast<size_t> ((note.start + 0.08) * rate);
        const auto count = static_cast<size_t> (rate / 5.5);
        const double hz = retune_fixtures::hzOf (note.midi + note.semitones);
        const double now = retune_fixtures::peakHz (out, rate, first, count, 0.8 * hz, 1.2 * hz);
        const double then = retune_fixtures::peakHz (reference, rate, first, count, 0.8 * hz, 1.2 * hz);
        EXPECT_NEAR (1200.0 * std::log2 (now / then), 0.0, 2.0) << "the note at MIDI " << note.midi;
    }
}
