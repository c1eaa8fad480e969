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
/** Singing as a singer sings a line: the notes in one voiced run, each
    starting where the one before ends, the pitch gliding into each note
    over its first 60 ms, a vibrato of 0.25 semitone at 5.5 Hz from 0.15 s
    into each note, a scoop of 80 ms up into the first note and a fall of
    80 ms after the last, eight harmonics falling 1/k and breath noise 40 dB
    under the voice. f0 is the sung pitch in Hz of every 10 ms frame. */
struct LegatoTake
{
    std::vector<float> samples;
    std::vector<float> f0;
    double voicedStart = 0.0, voicedEnd = 0.0; // seconds
};

constexpr double legatoGlide = 0.06, legatoEdge = 0.08;

/** The MIDI pitch of a legato line at time t (notes touching, in order). */
inline double legatoMidiAt (const std::vector<SungNote>& notes, double t)
{
    const auto& first = notes.front();
    const auto& last = notes.back();
    if (t < first.start)
        return first.midi - 2.0 * (first.start - t) / legatoEdge;
    if (t >= last.start + last.duration)
        return last.midi - 3.0 * (t - last.start - last.duration) / legatoEdge;
    size_t k = 0;
    while (k + 1 < notes.size() && t >= notes[k + 1].start)
        ++k;
    const auto& note = notes[k];
    const double into = t - note.start;
    double midi = note.midi;
    if (k > 0 && into < legatoGlide)
    {
        const double x = into / legatoGlide;
        midi = notes[k - 1].midi + (note.midi - notes[k - 1].midi) * (0.5 - 0.5 * std::cos (M_PI * x));
    }
    if (into > 0.15)
        midi += 0.25 * std::sin (2.0 * M_PI * 5.5 * (into - 0.15)) * std::min (1.0, (into - 0.15) / 0.1);
    return midi;
}

inline LegatoTake legatoTake (double rate, const std::vector<SungNote>& notes, double seconds, uint32_t seed = 11)
{
    LegatoTake take;
    take.voicedStart = notes.front().start - legatoEdge;
    take.voicedEnd = notes.back().start + notes.back().duration + legatoEdge;
    take.samples.assign (static_cast<size_t> (seconds * rate), 0.0f);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const auto first = static_cast<int64_t> (take.voicedStart * rate);
    const auto end = std::min (static_cast<int64_t> (take.voicedEnd * rate), static_cast<int64_t> (take.samples.size()));
    const double fade = 0.02 * rate;
    double phase = 0.0;
    for (int64_t i = first; i < end; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double hz = hzOf (legatoMidiAt (notes, t));
        phase += 2.0 * M_PI * hz / rate;
        const double envelope = std::min ({ 1.0, static_cast<double> (i - first) / fade, static_cast<double> (end - i) / fade });
        double value = 0.0;
        for (int k = 1; k <= 8 && k * hz < 0.45 * rate; ++k)
            value += std::sin (k * phase + 0.3 * k) / k;
        take.samples[static_cast<size_t> (i)] = static_cast<float> (0.12 * envelope * value + 0.002 * noise (random));
    }
    take.f0.assign (static_cast<size_t> (seconds * 100.0), 0.0f);
    for (size_t j = 0; j < take.f0.size(); ++j)
    {
        const double t = 0.01 * static_cast<double> (j);
        if (t >= take.voicedStart && t < take.voicedEnd)
            take.f0[j] = static_cast<float> (hzOf (legatoMidiAt (notes, t)));
    }
    return take;
}

/** The eight notes of the legato tryout, 0.4 s each from 0.5 s: C4 E4 G4
    F4 D4 E4 C4 G4. */
inline std::vector<SungNote> legatoMelody()
{
    std::vector<SungNote> notes;
    double t = 0.5;
    for (const double midi : { 60.0, 64.0, 67.0, 65.0, 62.0, 64.0, 60.0, 67.0 })
    {
        notes.push_back ({ t, 0.4, midi, 0.12 });
        t += 0.4;
    }
    return notes;
}
} // namespace sungtake
