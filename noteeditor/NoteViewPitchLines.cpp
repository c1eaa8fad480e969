#include "noteeditor/NoteView.h"
#include "noteeditor/NoteViewDrawing.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The pitch lines over the notes: the sung line (shifted by the retune
// wherever the edits move it, as a smooth curve), the sung line where the
// retune moves it away, and the lines drawn with the pen.

namespace
{
using namespace rollColours;
using rollDrawing::strokeRound;

constexpr float movedPixels = 0.75f; // a retune moving the line less than this leaves no second line

/** A smooth curve through the points: cubic spans with Catmull-Rom control
    points, ends clamped. Spans within a pixel (a zoomed-out view) are
    straight: no curve would show there. */
void addCatmullRom (juce::Path& path, const std::vector<juce::Point<float>>& p)
{
    if (p.empty())
        return;
    path.startNewSubPath (p.front());
    const size_t last = p.size() - 1;
    for (size_t k = 0; k < last; ++k)
    {
        if (std::abs (p[k + 1].x - p[k].x) < 1.0f && std::abs (p[k + 1].y - p[k].y) < 1.0f)
        {
            path.lineTo (p[k + 1]);
            continue;
        }
        const auto before = p[k == 0 ? 0 : k - 1];
        const auto after = p[std::min (k + 2, last)];
        path.cubicTo (p[k] + (p[k + 1] - before) / 6.0f, p[k + 1] - (after - p[k]) / 6.0f, p[k + 1]);
    }
}
} // namespace

juce::Point<float> NoteView::linePoint (const std::vector<double>& segment, size_t k, bool shifted) const
{
    const double time = segment[2 * k];
    double value = segment[2 * k + 1];
    const double edited = timeMap.knots.empty() ? time : timeMap.editedTime (time);
    if (shifted && linesBuilt)
    {
        // The lines are kept per frame of edited time.
        const double frame = std::round (edited / 0.01);
        if (frame >= 0.0 && frame < (double) retunedLine.size() && frame < (double) sungHz.size())
        {
            const double retuned = retunedLine[(size_t) frame], hz = sungHz[(size_t) frame];
            if (retuned > 0.0 && hz > 0.0)
                value += retuned - (12.0 * std::log2 (hz / 440.0) + 69.0);
        }
    }
    const double offset = analysis != nullptr ? analysis->startTime : 0.0;
    return { (float) timeToX (offset + edited), (float) pitchToY (value + 0.5) };
}

void NoteView::paintPitchLines (juce::Graphics& g, float left, float right)
{
    const bool shifting = ! edits.empty() || dragMode == 3;
    juce::Path main, moved, pen;
    std::vector<juce::Point<float>> points, movedPoints;
    juce::Path mainColumns, movedColumns; // the lines where their points stand too close to stroke
    const auto addMovedRun = [&]
    {
        if (rollDrawing::denseLine (movedPoints))
            rollDrawing::addColumnSpans (movedColumns, movedPoints);
        else
            rollDrawing::addBrokenLine (moved, movedPoints.size(), [&] (size_t k) { return std::optional (movedPoints[k]); });
        movedPoints.clear();
    };

    // The segments that may reach into left ... right (a pixel more on each side), in sung time.
    const double offset = analysis->startTime;
    const auto sungAt = [&] (double x)
    {
        const double edited = xToTime (x) - offset;
        return timeMap.knots.empty() ? edited : timeMap.sungTime (edited);
    };

    // The points in view of each segment, with one more on each side so that the curve leaves the view
    // smoothly (the points' x rise along the segment).
    struct Shown
    {
        const std::vector<double>* segment;
        size_t first, end;
    };
    std::vector<Shown> inView;
    double earliestEdited = std::numeric_limits<double>::max(), latestEdited = std::numeric_limits<double>::lowest();
    const auto [firstSegment, endSegment] = voicedSegmentsAcross (sungAt (left - 1.0), sungAt (right + 1.0));
    for (size_t s = firstSegment; s < endSegment; ++s)
    {
        const auto& segment = analysis->voicedSegments[s];
        const size_t count = segment.size() / 2;
        if (count == 0)
            continue;
        if (linePoint (segment, count - 1, false).x < left || linePoint (segment, 0, false).x > right)
            continue;

        const auto firstNotMatching = [&] (size_t lo, size_t hi, auto&& matches)
        {
            while (lo < hi)
            {
                const size_t mid = lo + (hi - lo) / 2;
                if (matches (linePoint (segment, mid, false).x))
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo;
        };
        const size_t first = firstNotMatching (1, count, [&] (float x) { return x < left; }) - 1;
        const size_t end = firstNotMatching (first, count - 1, [&] (float x) { return ! (x > right); }) + 1;
        inView.push_back ({ &segment, first, end });
        for (const size_t k : { first, end - 1 })
        {
            const double edited = timeMap.knots.empty() ? segment[2 * k] : timeMap.editedTime (segment[2 * k]);
            earliestEdited = std::min (earliestEdited, edited);
            latestEdited = std::max (latestEdited, edited);
        }
    }

    // The retuned line's frames those points read (linePoint rounds to the frame).
    const auto frameOf = [] (double seconds) { return (int64_t) std::clamp (std::round (seconds / 0.01), -1.0, 1.0e12); };
    if (shifting && linesBuilt && ! inView.empty())
        retunedLineFor (frameOf (earliestEdited) - 1, frameOf (latestEdited) + 2);

    for (const auto& [segmentIn, first, end] : inView)
    {
        const auto& segment = *segmentIn;
        points.clear();
        for (size_t k = first; k < end; ++k)
        {
            const auto sung = linePoint (segment, k, false);
            const auto shown = shifting ? linePoint (segment, k, true) : sung;
            points.push_back (shown);
            if (shifting && std::abs (shown.y - sung.y) > movedPixels)
                movedPoints.push_back (sung);
            else
                addMovedRun();
        }
        addMovedRun();
        if (rollDrawing::denseLine (points))
            rollDrawing::addColumnSpans (mainColumns, points);
        else
            addCatmullRom (main, points);
    }

    const double earliest = xToTime (keyboardWidth) - 0.1, latest = xToTime (getWidth()) + 0.1;
    for (const auto& entry : edits)
    {
        const auto& line = entry.second.penLine;
        const int firstFrame = entry.second.penFirstFrame;
        rollDrawing::addBrokenLine (pen, line.size(), [&] (size_t k) -> std::optional<juce::Point<float>>
        {
            const double t = offset + (firstFrame + (double) k) * 0.01;
            if (std::isnan (line[k]) || t < earliest || t > latest)
                return {};
            return juce::Point<float> ((float) timeToX (t), (float) pitchToY (line[k] + 0.5));
        });
    }

    g.setColour (ink.withAlpha (0.28f));
    strokeRound (g, moved, 1.0f);
    g.fillPath (movedColumns);
    g.setColour (ink.withAlpha (0.35f));
    strokeRound (g, pen, 4.0f);
    g.setColour (ink.withAlpha (0.9f));
    strokeRound (g, main, 1.0f);
    g.fillPath (mainColumns);
}
