/*
 * Computes one output sample of a voice on demand. The requested index is first moved back by the
 * wander curve and then by the fixed delay; the result picks the span and its fade envelope, and
 * reads the render's correction plus the dry take. The two cursors carry the last lookup positions
 * from call to call, so playing forwards seldom needs a search.
 */
#include "retune/MixVoice.h"

#include "retune/Retuned.h"

#include <algorithm>
#include <cmath>

namespace
{
// The dry take at sample x, 0 past its end (the stretched and the unstretched
// channel can differ in length).
float dryAt (const std::vector<float>& dry, int64_t x) noexcept
{
    return x >= 0 && x < (int64_t) dry.size() ? dry[(size_t) x] : 0.0f;
}
} // namespace

float MixVoice::sampleAt (int64_t x, size_t& pieceCursor, size_t& spanCursor, bool ignoreSolo) const noexcept
{
    // Wander: a time-varying extra delay; its fraction blends in the previous sample.
    double fraction = 0.0;

    if (wander != nullptr && ! wander->empty() && samplesPerFrame > 0.0)
    {
        const auto& curve = *wander;
        const double u = std::max ((double) x / samplesPerFrame, 0.0);
        const auto j = (uint64_t) u;
        const double w = j + 1 < curve.size() ? curve[j] + (curve[j + 1] - curve[j]) * (u - (double) j)
                                              : curve.back();
        // A delay of 3.25 samples moves x back 3 and blends in a quarter of the sample before.
        // floor keeps the fraction in [0, 1) for negative values too: -0.25 becomes -1 and 0.75.
        const double whole = std::floor (w);
        x -= (int64_t) whole;
        fraction = w - whole;
    }

    if (result == nullptr)
        return 0.0f;

    // The pieces are placed on the stretched timeline, which bounds the voice;
    // their difference is taken against the unstretched take.
    const auto* timeline = result->stretched != nullptr ? result->stretched.get() : result->take.get();

    if (timeline == nullptr)
        return 0.0f;

    const auto& dry = result->take != nullptr ? *result->take : *timeline;

    x -= delay;

    if (x < 0 || x >= (int64_t) timeline->size() || spans.empty())
        return 0.0f;

    const int64_t fadeLength = std::max<int64_t> (fade, 1);
    const auto spanCount = spans.size();

    // The cursor names the first span whose fade-out has not ended at x. A jump backwards or a
    // cursor beyond the list needs the binary search; forward movement is left to the loop below.
    if (spanCursor > spanCount || (spanCursor > 0 && x < spans[spanCursor - 1].end + fadeLength))
    {
        const auto found = std::upper_bound (spans.begin(), spans.end(), x,
                                             [fadeLength] (int64_t i, const Span& s) { return i < s.end + fadeLength; });
        spanCursor = (size_t) (found - spans.begin());
    }

    while (spanCursor < spanCount && x >= spans[spanCursor].end + fadeLength)
        ++spanCursor;

    if (spanCursor >= spanCount)
        return 0.0f;

    const auto& span = spans[spanCursor];

    if (x < span.start - fadeLength)
        return 0.0f;

    double envelope = 1.0;

    if (x < span.start)
        envelope = (double) (x - (span.start - fadeLength)) / (double) fadeLength;
    else if (x >= span.end)
        envelope = 1.0 - (double) (x - span.end) / (double) fadeLength;

    double y = (double) result->pieceAt (x, pieceCursor) + dryAt (dry, x);

    if (fraction > 0.0 && x >= 1)
    {
        // The lookup at x - 1 works on a local cursor started one piece back, so it leaves the
        // caller's cursor where the lookup at x put it.
        auto previousCursor = pieceCursor > 0 ? pieceCursor - 1 : 0;
        const double y0 = (double) result->pieceAt (x - 1, previousCursor) + dryAt (dry, x - 1);
        y += (y0 - y) * fraction;
    }

    return (float) (envelope * (double) (ignoreSolo ? gainIgnoringSolo : gain) * y);
}
