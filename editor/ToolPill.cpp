/*
 * Draws a row of equal cells, each with one tool's icon, and turns a press into a tool number.
 * That number is the cell's index from the left; it also indexes the text table and picks the
 * icon, so the three orders must agree. Painting reads the current tool and the list of available
 * tools, and works out the hovered cell afresh from the pointer. A press on another cell stores
 * its number, asks for a repaint and then reports the number through onChange.
 */
#include "editor/ToolPill.h"

#include "ui/Palette.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
struct ToolText
{
    const char* name;
    const char* tip;
};

constexpr std::array<ToolText, ToolPill::numTools> tools { {
    { "Pointer (V)", "select and move notes; drag their ends to stretch them" },
    { "Pen (P)", "draw the line the notes sing (shift: on the semitones, alt: rub it out)" },
    { "Vibrato brush (M)", "drag a note up or down for more or less of its vibrato" },
    { "Drift brush (D)", "drag a note up or down for more or less of its slow wandering" },
    { "Retune speed (R)", "draw how fast the notes are pulled onto pitch, along the roll's foot" },
} };

const juce::PathStrokeType iconStroke (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

juce::Path polygon (std::initializer_list<juce::Point<float>> points)
{
    juce::Path p;
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    p.closeSubPath();
    return p;
}

// A sine stroke across the cell: `cycles` periods of amplitude `amplitude`.
juce::Path wave (float cx, float amplitude, float cycles)
{
    juce::Path p;
    // 25 points span cx - 7 to cx + 7 around y = 13. The sine is subtracted because y grows
    // downwards, so the wave first rises. With 2.5 cycles it ends back on the middle line; with
    // 0.75 cycles and amplitude 4.5 it ends in the trough, at y = 17.5.
    for (int k = 0; k <= 24; ++k)
    {
        const float x = cx - 7.0f + 14.0f * (float) k / 24.0f;
        const float y = 13.0f - amplitude * std::sin (juce::MathConstants<float>::twoPi * cycles * (float) k / 24.0f);
        if (k == 0)
            p.startNewSubPath (x, y);
        else
            p.lineTo (x, y);
    }
    return p;
}

void drawIcon (juce::Graphics& g, int tool, float cx)
{
    switch (tool)
    {
        case 0:
            g.fillPath (polygon ({ { cx - 4.0f, 7.0f }, { cx - 4.0f, 18.0f }, { cx - 1.0f, 15.0f }, { cx + 1.5f, 19.5f },
                                   { cx + 3.5f, 18.5f }, { cx + 1.0f, 14.0f }, { cx + 5.0f, 14.0f } }));
            break;
        case 1:
            g.fillPath (polygon ({ { cx - 5.5f, 18.5f }, { cx - 4.0f, 14.0f }, { cx + 3.0f, 7.0f },
                                   { cx + 5.5f, 9.5f }, { cx - 1.5f, 16.5f } }));
            g.fillRect (juce::Rectangle<float> (cx - 6.5f, 20.0f, 13.0f, 1.2f));
            break;
        case 2:
            g.strokePath (wave (cx, 3.2f, 2.5f), iconStroke);
            break;
        case 3:
            g.strokePath (wave (cx, 4.5f, 0.75f), iconStroke);
            break;
        default:
        {
            // A flat lead-in to cx - 3, then an exponential rise: k = 0 gives y = 18, k = 16 gives
            // 18 - 10 (1 - e^-4), about 8.2.
            juce::Path p;
            p.startNewSubPath (cx - 7.0f, 18.0f);
            for (int k = 0; k <= 16; ++k)
                p.lineTo (cx - 3.0f + 10.0f * (float) k / 16.0f,
                          18.0f - 10.0f * (1.0f - std::exp (-4.0f * (float) k / 16.0f)));
            g.strokePath (p, iconStroke);
            break;
        }
    }
}
} // namespace

ToolPill::ToolPill()
{
    setWantsKeyboardFocus (false);
    // Five cells of 30 px give the width; the 20 px high cell rectangles in paint leave 3 px above
    // and below.
    setSize (150, 26);
}

void ToolPill::setAvailableTools (std::vector<int> toolsNow)
{
    availableTools = std::move (toolsNow);
    repaint();
}

int ToolPill::toolAt (int x)
{
    // Integer division: x = 29 gives 0, x = 30 gives 1. The clamp catches positions outside the
    // pill, such as x = 150, which would give 5.
    return juce::jlimit (0, numTools - 1, x / cellWidth);
}

juce::String ToolPill::toolTip (int index)
{
    const auto& t = tools[(size_t) juce::jlimit (0, numTools - 1, index)];
    return juce::String (t.name) + ": " + t.tip;
}

juce::String ToolPill::getTooltip()
{
    return toolTip (toolAt (getMouseXYRelative().x));
}

void ToolPill::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    g.setColour (palette::card.withAlpha ((juce::uint8) 0xf5));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 6.0f);
    g.setColour (palette::outline);
    // Inset by half a pixel so that the 1 px stroke lies wholly inside the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 6.0f, 1.0f);

    const bool hovered = isMouseOver();
    // Not clamped, unlike toolAt: past the last cell it matches no index, and hovered rules out a
    // pointer outside the pill.
    const int hx = getMouseXYRelative().x / cellWidth;

    for (int i = 0; i < numTools; ++i)
    {
        const auto cell = juce::Rectangle<float> ((float) (cellWidth * i) + 3.0f, 3.0f, 24.0f, 20.0f);
        const bool available = availableTools.empty()
                               || std::find (availableTools.begin(), availableTools.end(), i) != availableTools.end();
        juce::Colour icon;
        // The current tool is tested first, so it keeps its selected look under the pointer.
        // Availability colours the icon only when the cell is neither selected nor hovered.
        if (i == tool)
        {
            g.setColour (palette::selected);
            g.fillRoundedRectangle (cell, 4.0f);
            icon = palette::bright;
        }
        else if (hovered && i == hx)
        {
            g.setColour (palette::hover);
            g.fillRoundedRectangle (cell, 4.0f);
            icon = palette::text;
        }
        else
        {
            icon = available ? palette::dimText : palette::disabledText.withAlpha ((juce::uint8) 0xb2);
        }

        g.setColour (icon);
        drawIcon (g, i, (float) (cellWidth * i + 15));
    }

    g.setColour (palette::divider);
    for (int m = 1; m < numTools; ++m)
        g.fillRect (juce::Rectangle<float> ((float) (cellWidth * m) - 0.5f, 5.0f, 1.0f, 16.0f));
}

void ToolPill::mouseMove (const juce::MouseEvent&)
{
    // No hover state is stored, so each move must repaint for the highlight to follow the pointer.
    repaint();
}

void ToolPill::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void ToolPill::mouseDown (const juce::MouseEvent& e)
{
    const int i = toolAt (e.getPosition().x);
    // A press on the current tool ends here, so onChange reports changes only.
    if (i == tool)
        return;

    // Stored before the callback, so that a handler reading tool finds the new value.
    tool = i;
    repaint();
    if (onChange)
        onChange (i);
}
