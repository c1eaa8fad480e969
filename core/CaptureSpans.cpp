/*
 * Picks the stretch of a take worth analysing and tests whether a time span was fully captured.
 * The first query walks the map of seconds, joins them across short gaps into runs and turns the
 * chosen run back into samples. The second walks the finer map of cells and stops at the first
 * hole.
 */
#include "core/CaptureSpans.h"

#include "core/TakeCapture.h"

#include <algorithm>
#include <cmath>

namespace capturespans
{
namespace
{
struct Run
{
    // A negative first marks an empty run. The length counts bridged gaps too: seconds 10 and 71
    // alone make a run of 62.
    int64_t first = -1, last = -1;

    bool exists() const noexcept { return first >= 0; }
    int64_t length() const noexcept { return last - first + 1; }
    bool holds (int64_t second) const noexcept { return exists() && first <= second && second <= last; }
};
} // namespace

SampleSpan keptSpan (const TakeCapture& capture) noexcept
{
    const auto a = capture.heardFrom();
    const auto b = capture.heardTo();
    const auto c = capture.captureRate();
    const SampleSpan heard { a, b };

    if (a < 0 || b <= a || c <= 0.0 || (double) (b - a) / c <= wholeCaptureSeconds)
        return heard;

    const auto lastSecond = TakeCapture::maxSeconds - 1;
    const auto s0 = std::clamp ((int64_t) ((double) a / c), (int64_t) 0, lastSecond);
    // b is exclusive, so b - 1 is the last heard sample.
    const auto s1 = std::clamp ((int64_t) ((double) (b - 1) / c), (int64_t) 0, lastSecond);
    const auto lastKept = capture.lastKeptSecond();

    Run current, longest, holdingLast;

    const auto closeRun = [&]
    {
        if (! current.exists())
            return;
        if (! longest.exists() || current.length() >= longest.length())
            longest = current;
        if (current.holds (lastKept))
            holdingLast = current;
    };

    for (auto s = s0; s <= s1; ++s)
    {
        if (! capture.isSecondKept (s))
            continue;

        if (current.exists() && s - current.last > runBridgeSeconds)
        {
            closeRun();
            current = {};
        }

        if (! current.exists())
            current.first = s;
        current.last = s;
    }
    // No gap follows the last run, so it is closed here.
    closeRun();

    const auto run = holdingLast.exists() ? holdingLast : longest;
    if (! run.exists())
        return heard;

    // Rounds outward to whole samples, then stays within the heard span, whose first and last
    // seconds may be heard only in part.
    const auto from = std::max (a, (int64_t) std::floor ((double) run.first * c));
    const auto to = std::min (b, (int64_t) std::ceil ((double) (run.last + 1) * c));
    if (to <= from)
        return heard;
    return { from, to };
}

bool capturedSpan (const TakeCapture& capture, double start, double end) noexcept
{
    // The negated comparisons also turn away NaN.
    if (! (capture.captureRate() > 0.0) || ! (start < end))
        return false;

    // Cell bounds in doubles first, so that far-off or infinite times never
    // reach an integer conversion.
    const auto perSecond = (double) TakeCapture::cellsPerSecond;
    const auto storeCells = (double) (TakeCapture::maxSeconds * TakeCapture::cellsPerSecond);
    // The 0.001 absorbs rounding: 0.29 * 100 falls just under 29 and would floor to 28, and 0.07 *
    // 100 lands just over 7 and would round up to 8.
    const auto firstCell = std::max (std::floor (start * perSecond + 0.001), 0.0);
    const auto endCell = std::ceil (end * perSecond - 0.001);

    if (firstCell >= endCell)
        return true; // no whole cell lies inside the span
    if (endCell > storeCells)
        return false;

    const auto first = (int64_t) firstCell;
    const auto last = (int64_t) endCell;

    for (auto cell = first; cell < last; ++cell)
        if (! capture.isCellCaptured (cell))
            return false;
    return true;
}
} // namespace capturespans
