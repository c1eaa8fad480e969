/*
 * Paints back to front, fill, frame, then name, so the frame stays visible; a name too long for
 * the inset area ends in an ellipsis.
 */
#include "ui/Placeholder.h"

#include "ui/Palette.h"
#include "ui/Typefaces.h"

void paintPlaceholder (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& name)
{
    g.setColour (palette::band);
    g.fillRect (area);
    g.setColour (palette::outline);
    g.drawRect (area, 1);
    g.setColour (palette::dimText);
    g.setFont (regularFont (12.0f));
    g.drawText (name, area.reduced (4), juce::Justification::centred, true);
}
