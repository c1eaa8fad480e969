#pragma once

#include "../analysis/SungTake.h"
#include "core/AnalysisResult.h"
#include "retune/SignalToolkit.h"

#include <cmath>
#include <complex>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace retune_fixtures
{
struct NoteSpec
{
    double start, duration, pitch = 60.0;
};

/** A note at start for duration seconds, sung at pitch (MIDI). */
inline Note noteAt (double start, double duration, double pitch)
{
    Note note;
    note.start = start;
    note.duration = duration;
    note.pitch = pitch;
    note.midiNote = (int32_t) std::lround (pitch);
    return note;
}

/** A result of these notes (pitch as sung), `duration` s long, no pitch line. */
inline AnalysisResult resultWithNotes (std::initializer_list<NoteSpec> notes, double duration = 10.0)
{
    AnalysisResult r;
    r.duration = duration;
    for (const auto& n : notes)
        r.notes.push_back (noteAt (n.start, n.duration, n.pitch));
    return r;
}

/** Marks every note as sung where it stands now. */
inline void sungWhereTheyStand (AnalysisResult& r)
{
    r.sungStarts.clear();
    r.sungEnds.clear();
    for (const auto& n : r.notes)
    {
        r.sungStarts.push_back (n.start);
        r.sungEnds.push_back (n.start + n.duration);
    }
}

/** The analysis of generated singing (sungtake): its notes, and their
    pitch without the vibrato on the 10 ms frame grid, duration s long. */
inline AnalysisResult analysisOfSinging (const std::vector<sungtake::SungNote>& sung, double duration)
{
    AnalysisResult r;
    r.duration = duration;
    r.f0.write().assign ((size_t) (duration * 100.0), 0.0f);
    for (const auto& s : sung)
    {
        r.notes.push_back (noteAt (s.start, s.duration, s.midi));
        for (auto j = (size_t) std::ceil (s.start * 100.0); j < r.f0.size() && j * 0.01 < s.start + s.duration; ++j)
            r.f0.write()[j] = (float) sungtake::hzOf (s.midi);
    }
    return r;
}

/** The frequency of the strongest partial between lo and hi Hz of a
    Hann-windowed stretch (zero-padded FFT, parabolic peak). */
inline double peakHz (const std::vector<float>& x, double rate, size_t first, size_t count, double lo, double hi)
{
    const size_t n = 1 << 18;
    std::vector<std::complex<double>> data (n);
    for (size_t i = 0; i < count; ++i)
        data[i] = { x[first + i] * (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * double (i) / double (count - 1))), 0.0 };
    voice::retune::fftInPlace (data, false);
    const auto bin = [&] (double hz) { return static_cast<size_t> (hz / rate * double (n)); };
    size_t best = bin (lo);
    for (size_t k = bin (lo); k <= bin (hi); ++k)
        if (std::abs (data[k]) > std::abs (data[best]))
            best = k;
    const double a = std::log (std::abs (data[best - 1])), b = std::log (std::abs (data[best])),
                 c = std::log (std::abs (data[best + 1]));
    return (double (best) + 0.5 * (a - c) / (a - 2.0 * b + c)) * rate / double (n);
}

inline double hzOf (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }
inline double midiOf (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }
} // namespace retune_fixtures
