#pragma once

#include "ui/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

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

/** Strokes path with curved joints and rounded ends. */
inline void strokeRound (juce::Graphics& g, const juce::Path& path, float thickness)
{
    g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace rollDrawing
