#pragma once

#include "analysis/AnalysisResult.h"
#include "../analysis/SungTake.h"

#include <cmath>
#include <initializer_list>
#include <vector>

namespace retune_fixtures
{
struct NoteSpec
{
    double start, duration, pitch = 60.0;
};

/** A result of these notes (pitch as sung), `duration` s long, no pitch line. */
inline AnalysisResult resultWithNotes (std::initializer_list<NoteSpec> notes, double duration = 10.0)
{
    AnalysisResult r;
    r.duration = duration;
    for (const auto& n : notes)
    {
        Note note;
        note.start = n.start;
        note.duration = n.duration;
        note.pitch = n.pitch;
        note.midiNote = (int32_t) std::lround (n.pitch);
        r.notes.push_back (note);
    }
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
    r.f0.assign ((size_t) (duration * 100.0), 0.0f);
    for (const auto& s : sung)
    {
        Note note;
        note.start = s.start;
        note.duration = s.duration;
        note.pitch = s.midi;
        note.midiNote = (int32_t) std::lround (s.midi);
        r.notes.push_back (note);
        for (auto j = (size_t) std::ceil (s.start * 100.0); j < r.f0.size() && j * 0.01 < s.start + s.duration; ++j)
            r.f0[j] = (float) sungtake::hzOf (s.midi);
    }
    return r;
}

inline double hzOf (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }
inline double midiOf (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }
} // namespace retune_fixtures
