/*
 * Paints the card from back to front: shadow, fill, outline, then whatever text the layout field
 * holds at that moment.
 */
#include "settings/HelpCard.h"

#include "ui/Palette.h"

HelpCard::HelpCard()
{
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
}

void HelpCard::paint (juce::Graphics& g)
{
    ++paintCount;
    const float w = (float) getWidth();
    const float h = (float) getHeight();
    const juce::Rectangle<float> card (12.0f, 12.0f, juce::jmax (0.0f, w - 24.0f), juce::jmax (0.0f, h - 24.0f));

    juce::Path shape;
    shape.addRoundedRectangle (card, 6.0f);
    juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 12, { 0, 4 }).drawForPath (g, shape);

    g.setColour (palette::card);
    g.fillPath (shape);
    g.setColour (palette::outline);
    g.drawRoundedRectangle ({ 12.5f, 12.5f, juce::jmax (0.0f, card.getWidth() - 1.0f), juce::jmax (0.0f, card.getHeight() - 1.0f) },
                            6.0f, 1.0f);
    // The text sits 12 px inside the card: bounds 300 wide give a card of 276 and text of 252.
    layout.draw (g, { 24.0f, 24.0f, juce::jmax (0.0f, w - 48.0f), juce::jmax (0.0f, h - 48.0f) });
}
