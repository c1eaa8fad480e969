#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

/*  Generated singing for the analysis tests and benchmarks: harmonic tones
    with vibrato, breaths of filtered noise between phrases, silent
    margins. */
namespace sungtake
{
struct SungNote
{
    double start = 0.0;    // seconds
    double duration = 0.0; // seconds
    double midi = 60.0;
    double amplitude = 0.2; // of the fundamental
};

inline double hzOf (double midi)
{
    return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);
}

/** Adds a note: five harmonics falling 1/k^2, vibrato of 0.3 semitone at
    5.5 Hz, 20 ms fades. */
inline void addNote (std::vector<float>& out, double rate, const SungNote& note)
{
    const auto first = static_cast<int64_t> (note.start * rate);
    const auto count = static_cast<int64_t> (note.duration * rate);
    const double fade = 0.02 * rate;
    double phase = 0.0;

    for (int64_t i = 0; i < count && first + i < static_cast<int64_t> (out.size()); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double hz = hzOf (note.midi + 0.3 * std::sin (2.0 * M_PI * 5.5 * t));
        phase += 2.0 * M_PI * hz / rate;
        const double envelope = std::min ({ 1.0, static_cast<double> (i) / fade, static_cast<double> (count - i) / fade });

        double value = 0.0;
        for (int k = 1; k <= 5; ++k)
            value += std::sin (k * phase) / (k * k);

        out[static_cast<size_t> (first + i)] += static_cast<float> (note.amplitude * envelope * value);
    }
}

/** Adds a breath: white noise under a sine envelope between start and
    start + duration. */
inline void addBreath (std::vector<float>& out, double rate, double start, double duration, double amplitude,
                       uint32_t seed = 7)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto first = static_cast<int64_t> (start * rate);
    const auto count = static_cast<int64_t> (duration * rate);

    for (int64_t i = 0; i < count && first + i < static_cast<int64_t> (out.size()); ++i)
    {
        const double envelope = std::sin (M_PI * static_cast<double> (i) / static_cast<double> (count));
        out[static_cast<size_t> (first + i)] += static_cast<float> (amplitude * envelope) * noise (random);
    }
}

/** The five-note take: 1 s of silence, A3 C4 (breath) E4 D4 G4, 1 s of
    silence. The second and fourth notes are the loudest. */
inline std::vector<SungNote> fiveNotes()
{
    return { { 1.00, 0.60, 57.0, 0.12 }, { 1.75, 0.60, 60.0, 0.20 }, { 2.85, 0.60, 64.0, 0.12 },
             { 3.60, 0.60, 62.0, 0.20 }, { 4.35, 0.60, 67.0, 0.08 } };
}

constexpr double breathStart = 2.42; // seconds: inside the gap after the second note
constexpr double breathLength = 0.36;

inline std::vector<float> fiveNoteTake (double rate, bool withBreath = true)
{
    std::vector<float> out (static_cast<size_t> (6.0 * rate), 0.0f);
    for (const auto& note : fiveNotes())
        addNote (out, rate, note);
    if (withBreath)
        addBreath (out, rate, breathStart, breathLength, 0.1);
    return out;
}

/** The notes of `singing`: phrases of eight notes of 0.35 s on a scale
    walk, one every 0.4 s, 0.5 s more between phrases. */
inline std::vector<SungNote> singingNotes (double seconds)
{
    static const double scale[] = { 57, 59, 60, 62, 64, 65, 67, 69, 67, 65, 64, 62 };
    std::vector<SungNote> notes;
    double t = 0.5;
    int k = 0;

    while (t + 4.0 < seconds)
    {
        for (int n = 0; n < 8; ++n, ++k)
        {
            notes.push_back ({ t, 0.35, scale[k % 12], 0.1 + 0.05 * (k % 3) });
            t += 0.4;
        }
        t += 0.5;
    }
    return notes;
}

/** Minutes of singing: the notes of singingNotes, a breath after each
    phrase. */
inline std::vector<float> singing (double rate, double seconds)
{
    std::vector<float> out (static_cast<size_t> (seconds * rate), 0.0f);
    const auto notes = singingNotes (seconds);
    uint32_t seed = 1;

    for (size_t k = 0; k < notes.size(); ++k)
    {
        addNote (out, rate, notes[k]);
        if (k % 8 == 7)
            addBreath (out, rate, notes[k].start + 0.4 + 0.05, 0.3, 0.06, seed++);
    }
    return out;
}
} // namespace sungtake
