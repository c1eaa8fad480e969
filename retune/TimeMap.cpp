#include "retune/TimeMap.h"
#include "core/AnalysisResult.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kMovedTolerance = 1.0e-6;
constexpr double kKnotStep = 1.0e-9;

double editedOf (const TimeMap::Knot& k) noexcept { return k.edited; }
double sungOf (const TimeMap::Knot& k) noexcept { return k.sung; }

// Maps x on the segment between knots k-1 and k (k the first knot after x in
// 1 ... n-2, else n-1): slope 1 before the first and after the last knot.
template <typename From, typename To>
double mapOnSegment (const std::vector<TimeMap::Knot>& knots, size_t k, double x, From from, To to) noexcept
{
    const auto& lo = knots[k - 1];
    const auto& hi = knots[k];
    if (x <= from (lo))
        return x - from (lo) + to (lo);
    if (k == knots.size() - 1 && x >= from (hi))
        return x - from (hi) + to (hi);
    return to (lo) + (x - from (lo)) * (to (hi) - to (lo)) / (from (hi) - from (lo));
}

template <typename From, typename To>
double mapThrough (const std::vector<TimeMap::Knot>& knots, double x, From from, To to) noexcept
{
    if (knots.size() < 2)
        return x;
    const auto after = std::upper_bound (knots.begin() + 1, knots.end() - 1, x,
                                         [&] (double value, const TimeMap::Knot& knot) { return value < from (knot); });
    return mapOnSegment (knots, (size_t) (after - knots.begin()), x, from, to);
}
} // namespace

double TimeMap::sungTime (double edited) const noexcept { return mapThrough (knots, edited, editedOf, sungOf); }

double TimeMap::editedTime (double sung) const noexcept { return mapThrough (knots, sung, sungOf, editedOf); }

TimeMap timeMapOf (const AnalysisResult& result)
{
    const auto& notes = result.notes;
    if (notes.empty() || result.sungStarts.size() != notes.size() || result.sungEnds.size() != notes.size())
        return {};

    struct Candidate
    {
        TimeMap::Knot knot;
        bool onset = false; // a note's start
    };
    std::vector<Candidate> all;
    all.reserve (notes.size() * 2 + 1);
    bool moved = false;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const double start = notes[i].start;
        const double end = start + notes[i].duration;
        all.push_back ({ { start, result.sungStarts[i] }, true });
        all.push_back ({ { end, result.sungEnds[i] }, false });
        moved = moved || std::abs (start - result.sungStarts[i]) > kMovedTolerance
             || std::abs (end - result.sungEnds[i]) > kMovedTolerance;
    }
    if (! moved)
        return {};

    // The end of the take stays where it is.
    all.push_back ({ { result.duration, result.duration } });
    std::stable_sort (all.begin(), all.end(), [] (const auto& a, const auto& b) { return a.knot.edited < b.knot.edited; });

    // A knot whose sung time runs back (a note dragged over a neighbour) is
    // dropped. A note's start whose sung time stands still at the knot
    // before (touching notes: the neighbour's end, with the gap a move left
    // between them) is kept just above it, so that the note is moved, not
    // stretched from where the gap begins.
    TimeMap map;
    map.knots.reserve (all.size());
    for (const auto& [knot, onset] : all)
    {
        if (map.knots.empty())
        {
            map.knots.push_back (knot);
            continue;
        }
        const auto& last = map.knots.back();
        if (knot.edited - last.edited <= kKnotStep)
            continue;
        if (knot.sung - last.sung > kKnotStep)
            map.knots.push_back (knot);
        else if (onset && knot.sung - last.sung >= -kMovedTolerance)
            map.knots.push_back ({ knot.edited, last.sung + 2.0 * kKnotStep });
    }
    return map;
}

std::vector<double> sourceTimes (const AnalysisResult& result, int n)
{
    const auto map = timeMapOf (result);
    const auto& knots = map.knots;
    if (knots.size() < 2 || n <= 0)
        return {};

    // One forward walk: k only rises with the frames and picks the segment
    // that the binary search of TimeMap::sungTime would pick.
    std::vector<double> times ((size_t) n);
    const size_t last = knots.size() - 1;
    size_t k = 1;
    for (int j = 0; j < n; ++j)
    {
        const double x = j * 0.01;
        while (k < last && ! (x < knots[k].edited))
            ++k;
        times[(size_t) j] = mapOnSegment (knots, k, x, editedOf, sungOf);
    }
    return times;
}
