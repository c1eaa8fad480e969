/*
 * Holds a title and a body and paints them on a rounded card, cutting each measure off at zero so
 * that a card too small for its text still draws.
 */
#include "editor/Notice.h"

#include "ui/Palette.h"
#include "ui/Typefaces.h"

void Notice::setText (const juce::String& newTitle, const juce::String& newBody)
{
    if (newTitle == title && newBody == body)
        return;

    title = newTitle;
    body = newBody;
    repaint();
}

void Notice::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const juce::Rectangle<float> card (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f));

    g.setColour (palette::card.withAlpha ((juce::uint8) 0xf7));
    g.fillRoundedRectangle (card, 6.0f);
    g.setColour (palette::noticeAccent);
    g.drawRoundedRectangle (card, 6.0f, 1.2f);
    g.fillRoundedRectangle (6.5f, 6.5f, 4.0f, juce::jmax (h - 13.0f, 0.0f), 2.0f);

    // 24 pixels on the left and 10 on the right. showNotice measures the body at this same width.
    const float cw = juce::jmax (w - 34.0f, 0.0f);
    const float ch = juce::jmax (h - 20.0f, 0.0f);
    const float th = juce::jmin (ch, 16.0f);
    if (cw <= 0.0f)
        return;

    g.setFont (semiBoldFont (12.5f));
    g.setColour (palette::bright);
    g.drawText (title, juce::Rectangle<float> (24.0f, 10.0f, cw, th), juce::Justification::centredLeft, true);

    // The title is served first and the body gets what is left: a height of 60 leaves 40, of which
    // 16 go to the title, 2 to the gap and 22 to the body.
    const float rest = ch - th;
    const float gap = juce::jmin (rest, 2.0f);
    juce::AttributedString s;
    s.append (body, regularFont (12.0f), palette::text);
    juce::TextLayout layout;
    layout.createLayout (s, cw, 10000000.0f);
    layout.draw (g, { 24.0f, 10.0f + th + gap, cw, rest - gap });
}
