#include "noteeditor/NoteView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

// Strokes of the pen and the retune-speed tool: the drawn points laid on
// the 10 ms frame grid and written into the drawn line of every note they
// cross.

namespace
{
constexpr double frameSeconds = 0.01;

int64_t frameOf (double t)
{
    return (int64_t) std::llround (t / frameSeconds);
}

/** The first frame of a span starting at t seconds. */
int64_t firstFrameFrom (double t)
{
    return (int64_t) std::ceil (t / frameSeconds - 1e-9);
}

/** Frame -> value of a stroke: each point's frame, and between
    consecutive points every frame on the straight line joining them. */
std::map<int64_t, float> rasterise (const std::vector<std::pair<double, double>>& points)
{
    std::map<int64_t, float> frames;
    const auto& first = points.front();
    if (std::isfinite (first.first))
        frames[frameOf (first.first)] = (float) first.second;
    for (size_t k = 1; k < points.size(); ++k)
    {
        const auto& a = points[k - 1];
        const auto& b = points[k];
        if (! std::isfinite (a.first) || ! std::isfinite (b.first))
            continue;
        const auto fa = frameOf (a.first), fb = frameOf (b.first);
        if (fa == fb)
        {
            frames[fb] = (float) b.second;
            continue;
        }
        for (auto f = std::min (fa, fb); f <= std::max (fa, fb); ++f)
            frames[f] = (float) (a.second + (b.second - a.second) * (double) (f - fa) / (double) (fb - fa));
    }
    return frames;
}
} // namespace

void NoteView::applyCurve (const std::vector<std::pair<double, double>>& points, bool rubbing, bool commit, Curve curve)
{
    if (points.empty() || analysis == nullptr)
        return;

    if (! drawBaseTaken)
    {
        drawBase = edits;
        drawBaseTaken = true;
    }

    const auto drawn = rasterise (points);
    EditMap working = drawBase;
    const auto& notes = analysis->notes;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < (int) notes.size(); ++i)
    {
        const auto from = firstFrameFrom (notes[(size_t) i].start);
        const auto to = firstFrameFrom (notes[(size_t) i].start + notes[(size_t) i].duration);
        const auto hit = drawn.lower_bound (from);
        if (hit == drawn.end() || hit->first >= to)
            continue;

        auto& edit = working[i];
        auto& line = curve == Curve::pitch ? edit.penLine : edit.speedLine;
        auto& lineFirst = curve == Curve::pitch ? edit.penFirstFrame : edit.speedFirstFrame;

        // A buffer over the note's frames and the line it had, the drawn
        // frames over the old ones.
        int64_t low = from, high = to;
        if (! line.empty())
        {
            low = std::min (low, (int64_t) lineFirst);
            high = std::max (high, (int64_t) lineFirst + (int64_t) line.size());
        }
        std::vector<float> buffer ((size_t) (high - low), nan);
        if (! line.empty())
            std::copy (line.begin(), line.end(), buffer.begin() + ((int64_t) lineFirst - low));
        for (auto at = hit; at != drawn.end() && at->first < to; ++at)
            buffer[(size_t) (at->first - low)] = rubbing ? nan : at->second;

        const auto kept = [] (float v) { return ! std::isnan (v); };
        const auto head = std::find_if (buffer.begin(), buffer.end(), kept);
        if (head == buffer.end())
        {
            line.clear();
            lineFirst = 0;
        }
        else
        {
            const auto tail = std::find_if (buffer.rbegin(), buffer.rend(), kept).base();
            lineFirst = (int32_t) (low + (head - buffer.begin()));
            line.assign (head, tail);
        }

        if (edit.isNeutral())
            working.erase (i);
    }

    if (! commit)
    {
        edits = working;
        rebuildLines();
        repaint();
    }
    if (onEditsChanged)
        onEditsChanged (working, commit);
}
