/*
 * Gives a note's start as whole milliseconds and finds each note's neighbours in time.
 * noteNeighbours visits the notes by start through an index order, so its outputs line up with the
 * result's list even when that is unsorted.
 */
#include "retune/NoteTimes.h"
#include "core/AnalysisResult.h"

#include <algorithm>
#include <cmath>
#include <numeric>

int64_t noteStartMs (const AnalysisResult& result, int i) noexcept
{
    const double ms = std::nearbyint (result.sungStart ((size_t) i) * 1000.0);
    return std::abs (ms) < 9.0e18 ? (int64_t) ms : 0; // no time fits outside int64
}

void noteNeighbours (const AnalysisResult& result, std::vector<double>& prevEnds, std::vector<double>& nextStarts)
{
    const auto& notes = result.notes;
    const size_t n = notes.size();
    std::vector<size_t> order (n);
    std::iota (order.begin(), order.end(), size_t { 0 });
    const auto byStart = [&] (size_t a, size_t b) { return notes[a].start < notes[b].start; };
    if (! std::is_sorted (order.begin(), order.end(), byStart)) // notes are kept in start order as a rule
        std::sort (order.begin(), order.end(), byStart);

    prevEnds.assign (n, -1.0e9);
    nextStarts.assign (n, 1.0e18);
    double latestEnd = -1.0e9;
    for (size_t k = 0; k < n; ++k)
    {
        const auto& note = notes[order[k]];
        // Stored before latestEnd takes in this note, so a note never sees its own end. For notes
        // at 0-5, 1-2 and 3-4 s the third gets 5, not 2.
        prevEnds[order[k]] = latestEnd;
        if (k + 1 < n)
            nextStarts[order[k]] = notes[order[k + 1]].start;
        latestEnd = std::max (latestEnd, note.start + note.duration);
    }
}
