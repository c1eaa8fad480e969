#include "noteeditor/NoteOps.h"

#include <algorithm>
#include <cmath>

namespace noteops
{
namespace
{
constexpr double shortestWarped = 0.03; // a warped note shorter than this stays where it is
constexpr double movedBy = 1e-4;

// The warp at take time t, continued with slope 1 before its start and past its end.
double warpedTime (const std::vector<double>& warp, double step, double t) noexcept
{
    const double x = t / step;
    if (x <= 0.0)
        return t + warp.front();
    const auto last = warp.size() - 1;
    if (x < (double) last)
    {
        const auto i = (size_t) x;
        return warp[i] + (x - (double) i) * (warp[i + 1] - warp[i]);
    }
    return t - (double) last * step + warp.back();
}
} // namespace

void dropShort (std::vector<Entry>& entries)
{
    std::erase_if (entries, [] (const Entry& e) { return e.note.duration < shortestDuration; });
}

bool applyWarp (std::vector<Entry>& entries, double offset, const std::vector<double>& warp, double step,
                double strength)
{
    if (warp.empty() || entries.empty() || ! (step > 0.0))
        return false;

    bool moved = false;
    for (auto& entry : entries)
    {
        const double s = entry.sungStart, e = entry.sungEnd;
        const double start = s + strength * (warpedTime (warp, step, s) - offset - s);
        const double end = e + strength * (warpedTime (warp, step, e) - offset - e);
        const double duration = end - start;
        // A note that would get too short (or a time that is not a number) stays.
        if (! (duration >= shortestWarped) || ! std::isfinite (start) || ! std::isfinite (duration))
            continue;
        if (std::abs (start - entry.note.start) > movedBy || std::abs (duration - entry.note.duration) > movedBy)
            moved = true;
        entry.note.start = start;
        entry.note.duration = duration;
    }
    if (! moved)
        return false;

    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return a.note.start < b.note.start; });
    for (size_t i = 1; i < entries.size(); ++i)
    {
        auto& previous = entries[i - 1].note;
        const double overlap = previous.start + previous.duration - entries[i].note.start;
        if (overlap > 0.0)
            previous.duration = std::max (previous.duration - overlap, 0.0);
    }
    dropShort (entries);
    return true;
}
} // namespace noteops
