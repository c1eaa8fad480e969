#include "noteeditor/NoteView.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

// Strokes of the pen and the retune-speed tool: the drawn points laid on
// the 10 ms frame grid and written into the drawn line of every note they
// cross. A stroke grows a point per pointer step; each step lays only its
// new segment and rewrites only the notes that segment reaches, each from
// its edit before the stroke and every frame drawn on it so far.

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

bool samePoint (const std::pair<double, double>& a, const std::pair<double, double>& b)
{
    const auto same = [] (double x, double y) { return juce::exactlyEqual (x, y) || (std::isnan (x) && std::isnan (y)); };
    return same (a.first, b.first) && same (a.second, b.second);
}

/** Lays point k of a stroke into frames: the first point's frame, else
    every frame on the straight line from point k - 1 (the later segment
    over the earlier ones). Returns the frames written, first > last when
    none was. */
std::pair<int64_t, int64_t> rasteriseStep (const std::vector<std::pair<double, double>>& points, size_t k,
                                           std::map<int64_t, float>& frames)
{
    constexpr std::pair<int64_t, int64_t> none { 1, 0 };
    if (k == 0)
    {
        const auto& first = points.front();
        if (! std::isfinite (first.first))
            return none;
        const auto f = frameOf (first.first);
        frames[f] = (float) first.second;
        return { f, f };
    }
    const auto& a = points[k - 1];
    const auto& b = points[k];
    if (! std::isfinite (a.first) || ! std::isfinite (b.first))
        return none;
    const auto fa = frameOf (a.first), fb = frameOf (b.first);
    if (fa == fb)
    {
        frames[fb] = (float) b.second;
        return { fb, fb };
    }
    for (auto f = std::min (fa, fb); f <= std::max (fa, fb); ++f)
        frames[f] = (float) (a.second + (b.second - a.second) * (double) (f - fa) / (double) (fb - fa));
    return { std::min (fa, fb), std::max (fa, fb) };
}

/** The notes' frame spans, made again only for another analysis. */
void takeNoteFrames (NoteView::NoteFrames& spans, const std::shared_ptr<const AnalysisResult>& analysis)
{
    if (spans.madeFor.lock() == analysis)
        return;
    const auto& notes = analysis->notes;
    spans.from.resize (notes.size());
    spans.to.resize (notes.size());
    spans.reach.resize (notes.size());
    spans.inStartOrder = true;
    int64_t reach = std::numeric_limits<int64_t>::min();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        spans.from[i] = firstFrameFrom (notes[i].start);
        spans.to[i] = firstFrameFrom (notes[i].start + notes[i].duration);
        reach = std::max (reach, spans.to[i]);
        spans.reach[i] = reach;
        if (i > 0 && spans.from[i] < spans.from[i - 1])
            spans.inStartOrder = false;
    }
    spans.madeFor = analysis;
}

/** Appends the notes holding a frame of first ... last (both inclusive). */
void notesInFrames (const NoteView::NoteFrames& spans, int64_t first, int64_t last, std::vector<int>& out)
{
    const auto holds = [&] (size_t i) { return spans.from[i] < spans.to[i] && spans.from[i] <= last && spans.to[i] > first; };
    if (! spans.inStartOrder)
    {
        for (size_t i = 0; i < spans.from.size(); ++i)
            if (holds (i))
                out.push_back ((int) i);
        return;
    }
    // Notes after the last that starts by `last` start too late; walking
    // back, none before the first whose notes all end by `first` reaches it.
    auto i = (size_t) (std::upper_bound (spans.from.begin(), spans.from.end(), last) - spans.from.begin());
    while (i-- > 0 && spans.reach[i] > first)
        if (holds (i))
            out.push_back ((int) i);
}
} // namespace

void NoteView::drawIntoNote (int i, int64_t from, int64_t to)
{
    const auto base = drawBase.find (i);
    NoteEdit edit = base != drawBase.end() ? base->second : NoteEdit {};
    auto& line = stroke.curve == Curve::pitch ? edit.penLine : edit.speedLine;
    auto& lineFirst = stroke.curve == Curve::pitch ? edit.penFirstFrame : edit.speedFirstFrame;
    const auto& drawn = stroke.frames;
    const float nan = std::numeric_limits<float>::quiet_NaN();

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
    for (auto at = drawn.lower_bound (from); at != drawn.end() && at->first < to; ++at)
        buffer[(size_t) (at->first - low)] = stroke.rubbing ? nan : at->second;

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
        edits.erase (i);
    else
        edits[i] = std::move (edit);
}

void NoteView::applyCurve (const std::vector<std::pair<double, double>>& points, bool rubbing, bool commit, Curve curve)
{
    if (points.empty() || analysis == nullptr)
        return;

    if (! drawBaseTaken)
    {
        drawBase = edits;
        drawBaseTaken = true;
        stroke = {};
        stroke.valid = true;
    }

    // The points go on from those drawn so far (the stroke's next pointer
    // step): only the notes under the new segments change. Else the stroke
    // is drawn again on drawBase.
    bool changed = false;
    const bool goesOn = stroke.valid && stroke.rubbing == rubbing && stroke.curve == curve && stroke.points.size() <= points.size()
                        && std::equal (stroke.points.begin(), stroke.points.end(), points.begin(), samePoint);
    if (! goesOn)
    {
        if (! stroke.valid || ! stroke.points.empty())
        {
            edits = drawBase;
            changed = true;
        }
        stroke = {};
        stroke.valid = true;
    }
    stroke.rubbing = rubbing;
    stroke.curve = curve;

    takeNoteFrames (noteFrames, analysis);
    std::vector<int> reached;
    for (size_t k = stroke.points.size(); k < points.size(); ++k)
        if (const auto span = rasteriseStep (points, k, stroke.frames); span.first <= span.second)
            notesInFrames (noteFrames, span.first, span.second, reached);
    stroke.points.assign (points.begin(), points.end());

    std::sort (reached.begin(), reached.end());
    reached.erase (std::unique (reached.begin(), reached.end()), reached.end());
    for (const int i : reached)
        drawIntoNote (i, noteFrames.from[(size_t) i], noteFrames.to[(size_t) i]);
    changed = changed || ! reached.empty();

    // A commit shows what it sends; the edits change then only when it
    // brings points the steps before it did not.
    if (! commit || changed)
    {
        rebuildLines();
        repaint();
    }
    if (onEditsChanged)
        onEditsChanged (edits, commit);
}
