/*
 * Splits a per-frame class array into runs of equal nonzero class and gives each run an owning
 * note by time. noteSegments builds two index orders over the notes, one by start and one by end,
 * then walks the classes once. For a run it searches the start order for a note that follows; only
 * a sibilant without one falls back to the end order. The notes may therefore be in any order, and
 * the stored index still refers to the result's own list.
 */
#include "retune/NoiseSegment.h"
#include "core/AnalysisResult.h"
#include "retune/FrameGrid.h"

#include <algorithm>
#include <numeric>

namespace
{
constexpr char kSibilant = 1;
constexpr double kSibilantReach = 0.12; // s between a sibilant and its note
constexpr double kBreathReach = 0.6;    // s between a breath and the note after it
constexpr double kOverlap = 0.03;       // s a note may reach into the stretch

// Sorts indices rather than notes, and stably, so that among notes with the same key the lowest
// index comes first and is the one the search below finds.
std::vector<size_t> notesSortedBy (const std::vector<Note>& notes, double (*key) (const Note&))
{
    std::vector<size_t> order (notes.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return key (notes[a]) < key (notes[b]); });
    return order;
}

double startOf (const Note& n) { return n.start; }
double endOf (const Note& n) { return n.start + n.duration; }
} // namespace

std::vector<NoiseSegment> noteSegments (const AnalysisResult& result, const std::vector<char>& classes)
{
    const auto& notes = result.notes;
    const auto byStart = notesSortedBy (notes, startOf);
    const auto byEnd = notesSortedBy (notes, endOf);

    std::vector<NoiseSegment> segments;
    for (size_t i = 0; i < classes.size();)
    {
        const char kind = classes[i];
        size_t j = i + 1;
        while (j < classes.size() && classes[j] == kind)
            ++j;
        if (kind == 0)
        {
            i = j;
            continue;
        }

        NoiseSegment segment { (int64_t) i, (int64_t) j, kind, -1 };
        const double begins = (double) i * kFrameSeconds;
        const double ends = (double) j * kFrameSeconds;

        // The search starts 0.03 s before the run's end, so a note that begins slightly inside the
        // run still owns it. With a run ending at 1.12 s the first start at or after 1.09 s is
        // found, and a sibilant accepts it when it lies before 1.24 s.
        const auto following = std::lower_bound (byStart.begin(), byStart.end(), ends - kOverlap,
                                                 [&] (size_t note, double t) { return notes[note].start < t; });
        const double reach = kind == kSibilant ? kSibilantReach : kBreathReach;
        if (following != byStart.end() && notes[*following].start - ends < reach)
            segment.note = (int32_t) *following;
        else if (kind == kSibilant)
        {
            // The notes that ended in (begins - 0.12, begins + 0.03]: the highest index wins.
            auto k = std::upper_bound (byEnd.begin(), byEnd.end(), begins - kSibilantReach,
                                       [&] (double t, size_t note) { return t < endOf (notes[note]); });
            for (; k != byEnd.end() && endOf (notes[*k]) <= begins + kOverlap; ++k)
                segment.note = std::max (segment.note, (int32_t) *k);
        }
        segments.push_back (segment);
        i = j;
    }
    return segments;
}
