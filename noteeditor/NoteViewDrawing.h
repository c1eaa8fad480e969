#pragma once

#include "ui/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <optional>
#include <vector>

/*  What the note view's paint files share: the colours it draws with, by
    their role on the roll, and two small path helpers. Most colours are
    the editor's palette under the roll's own names; the ochre of the play
    range and the light grey of selected notes are the roll's alone. */
namespace rollColours
{
inline const juce::Colour background = palette::windowBackground; // behind everything; stripes; badge fill
inline const juce::Colour ink = palette::white;                   // grid tints, pitch lines, playhead, outlines
inline const juce::Colour paper = palette::bright;                // lasso, headlines
inline const juce::Colour line = palette::outline;                // ruler ticks, card outlines
inline const juce::Colour note = palette::accent;                 // note bodies, ghost notes, badge outline
inline const juce::Colour chip = palette::card;                   // tooltips, hint, cards, speed strip
inline const juce::Colour accent { 0xffb0a287 };                  // the play range when on
inline const juce::Colour warm = palette::noticeAccent;           // out-of-scale and clash outlines
inline const juce::Colour selected { 0xffd8d8d8 };                // selected note body
inline const juce::Colour ruler = palette::band;                  // ruler and keyboard background
inline const juce::Colour rule = palette::divider;                // ruler base line, keyboard edge, beat ticks
inline const juce::Colour hover = palette::selected;              // the hovered note's key
inline const juce::Colour faint = palette::disabledText;          // continuation dash, black-key names
inline const juce::Colour dim = palette::dimText;                 // labels, white-key names
inline const juce::Colour muted = palette::secondaryText;         // empty-roll text, C names
inline const juce::Colour light = palette::text;                  // syllables from the words
} // namespace rollColours

namespace rollDrawing
{
/** Adds the points pointAt (0 ... count - 1) to path as lines, broken
    wherever pointAt gives no point. */
template <typename PointAt>
void addBrokenLine (juce::Path& path, size_t count, PointAt&& pointAt)
{
    bool drawing = false;
    for (size_t k = 0; k < count; ++k)
    {
        const std::optional<juce::Point<float>> p = pointAt (k);
        if (! p.has_value())
        {
            drawing = false;
            continue;
        }
        if (drawing)
            path.lineTo (*p);
        else
            path.startNewSubPath (*p);
        drawing = true;
    }
}

/** True when a line's points stand so close (four or more to a pixel
    column on average, a view zoomed far out) that a line 1 px wide through
    them shows nothing but their extent in each column. */
inline bool denseLine (const std::vector<juce::Point<float>>& points)
{
    return points.size() > 4 && std::abs (points.back().x - points.front().x) * 4.0f < (float) (points.size() - 1);
}

/** Adds what a line 1 px wide through the points covers of each pixel
    column, as a waveform is drawn: one rectangle per column from the
    line's highest to its lowest point there (where the line crosses the
    column's sides included), half a pixel more above and below. For dense
    lines (denseLine), whose strokes would cost a joint per point. */
inline void addColumnSpans (juce::Path& path, const std::vector<juce::Point<float>>& points)
{
    if (points.empty())
        return;
    float column = std::floor (points.front().x);
    float low = points.front().y, high = low;
    const auto emit = [&] { path.addRectangle (column, low - 0.5f, 1.0f, high - low + 1.0f); };
    const auto take = [&] (float y)
    {
        low = std::min (low, y);
        high = std::max (high, y);
    };
    for (size_t k = 1; k < points.size(); ++k)
    {
        const auto a = points[k - 1], b = points[k];
        const float to = std::floor (b.x);
        if (! std::isfinite (to) || ! std::isfinite (b.y))
            continue;
        if (! std::isfinite (column) || ! std::isfinite (low))
        {
            column = to;
            low = high = b.y;
            continue;
        }
        // The columns between a and b, each with the line's height where it leaves it.
        const float step = to > column ? 1.0f : -1.0f;
        for (int guard = 0; ! juce::exactlyEqual (column, to) && guard < 4096; ++guard)
        {
            const float side = step > 0.0f ? column + 1.0f : column;
            const float y = juce::exactlyEqual (b.x, a.x) ? b.y : a.y + (b.y - a.y) * (side - a.x) / (b.x - a.x);
            take (y);
            emit();
            column += step;
            low = high = y;
        }
        if (! juce::exactlyEqual (column, to)) // a jump wider than the guard: start afresh at b
        {
            column = to;
            low = high = b.y;
        }
        take (b.y);
    }
    if (std::isfinite (column) && std::isfinite (low))
        emit();
}

/** Strokes path with curved joints and rounded ends. */
inline void strokeRound (juce::Graphics& g, const juce::Path& path, float thickness)
{
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace rollDrawing
