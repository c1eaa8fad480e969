#pragma once

#include <cstdint>
#include <vector>

struct AnalysisResult;

/*  Small operations on a result's notes that the harmony voices and the
    render share. Pure functions, any thread. */

/** The sung start of note i in whole milliseconds, rounded to even on a
    tie; the key by which a harmony voice names a note. i must be a note
    index. */
int64_t noteStartMs (const AnalysisResult& result, int i) noexcept;

/** For every note, the end of the latest-ending note that starts earlier
    (-1e9 when none) and the start of the next note by start (1e18 when
    none), both on the edited timeline. Notes with equal starts come in no
    defined order. */
void noteNeighbours (const AnalysisResult& result, std::vector<double>& prevEnds, std::vector<double>& nextStarts);
