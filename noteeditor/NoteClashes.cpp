#include "noteeditor/NoteView.h"

#include <algorithm>
#include <cmath>

// The clash labels: a note that sounds a minor second, a tritone or a major
// seventh against a note of the track chosen in the ghost-notes menu, for
// long enough to be heard, is labelled with the interval and that track.

namespace
{
constexpr double shortestClash = 0.25; // seconds two notes must overlap
constexpr double shareOfShorter = 0.5; // and at least this share of the shorter note
constexpr double slack = 1.0e-9;       // widens the time window against rounding; the overlap test decides
constexpr double widestPitch = 1.0e6;  // pitches beyond this are no notes

bool usablePitch (double pitch)
{
    return std::abs (pitch) < widestPitch; // false for NaN too
}

/** The text of a clashing interval (semitones modulo 12), or null. */
const char* clashText (int64_t interval)
{
    switch (interval)
    {
        case 1: return "a minor second";
        case 6: return "a tritone";
        case 11: return "a major seventh";
        default: return nullptr;
    }
}
} // namespace

void NoteView::findClashes()
{
    clashLabels.assign (analysis != nullptr ? analysis->notes.size() : 0, {});
    if (analysis == nullptr)
        return;

    // The ghost notes that count, in time order; a note is compared with
    // those that can overlap it by the shortest clash, and of those that
    // clash the first in the list's own order names the label.
    std::vector<size_t> byStart;
    double longest = 0.0;
    for (size_t k = 0; k < otherNotes.size(); ++k)
    {
        const auto& other = otherNotes[k];
        if (other.checkClashes && std::isfinite (other.start) && std::isfinite (other.end) && other.end - other.start >= shortestClash && usablePitch (other.pitch))
        {
            byStart.push_back (k);
            longest = std::max (longest, other.end - other.start);
        }
    }
    if (byStart.empty())
        return;
    std::stable_sort (byStart.begin(), byStart.end(), [this] (size_t a, size_t b) { return otherNotes[a].start < otherNotes[b].start; });
    const auto startOf = [this] (size_t k) { return otherNotes[k].start; };

    const double offset = analysis->startTime;
    for (size_t j = 0; j < analysis->notes.size(); ++j)
    {
        const auto& note = analysis->notes[j];
        const double g = offset + note.start, h = g + note.duration;
        const double pitch = editedPitch ((int) j);
        if (! (note.duration >= shortestClash) || ! std::isfinite (g) || ! usablePitch (pitch))
            continue;
        const auto p = std::llround (pitch);

        // Others starting after h - 0.25 s or ending before g + 0.25 s overlap too little.
        const auto from = std::partition_point (byStart.begin(), byStart.end(),
                                                [&] (size_t k) { return startOf (k) < g + shortestClash - longest - slack; });
        const auto to = std::partition_point (from, byStart.end(), [&] (size_t k) { return startOf (k) <= h - shortestClash + slack; });
        size_t first = otherNotes.size();
        for (auto it = from; it != to; ++it)
        {
            const auto k = *it;
            if (k >= first)
                continue;
            const auto& other = otherNotes[k];
            const double overlap = std::min (other.end, h) - std::max (other.start, g);
            const double shorter = std::min (other.end - other.start, note.duration);
            if (! (overlap >= shortestClash) || ! (overlap >= shareOfShorter * shorter))
                continue;
            if (clashText (std::abs (p - std::llround (other.pitch)) % 12) != nullptr)
                first = k;
        }
        if (first == otherNotes.size())
            continue;

        const auto& other = otherNotes[first];
        clashLabels[j] = juce::String (clashText (std::abs (p - std::llround (other.pitch)) % 12)) + " against "
                         + (other.trackName.isNotEmpty() ? other.trackName : juce::String ("another track"));
    }
}
