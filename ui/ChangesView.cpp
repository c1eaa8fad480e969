/*
 * Measures and draws the release list in a single walk, in which y moves down past each heading
 * and each wrapped item. Drawing is optional but every step of y is not, which keeps the measured
 * height equal to the painted one.
 */
#include "ui/ChangesView.h"

#include "ui/Typefaces.h"

#include <cmath>

ChangesView::ChangesView (juce::Array<Updater::Change> e) : entries (std::move (e))
{
    // Mouse events pass through to the component behind, as there is nothing to click here.
    setInterceptsMouseClicks (false, false);
}

int ChangesView::layoutOrPaint (int width, juce::Graphics* g) const
{
    const auto W = (float) width;
    // The text is indented by 12 px for the bullet and leaves 2 px free on the right. The minimum
    // of 1 keeps the wrapping width positive in a very narrow view.
    const auto itemWidth = juce::jmax (1.0f, W - 14.0f);
    float y = 0.0f;
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries.getReference (i);
        if (i > 0)
            y += 10.0f;

        if (g != nullptr)
        {
            const auto headingFont = semiBoldFont (12.5f);
            g->setFont (headingFont);
            g->setColour (juce::Colour (0xffeeeeee));
            g->drawText (entry.version, juce::Rectangle<float> (0.0f, y, W, 18.0f), juce::Justification::centredLeft, false);
            if (entry.date.isNotEmpty())
            {
                const auto x = textWidth (headingFont, entry.version) + 8.0f;
                g->setFont (regularFont (11.5f));
                g->setColour (juce::Colour (0xffa4a4a4));
                g->drawText (entry.date, juce::Rectangle<float> (x, y, juce::jmax (0.0f, W - x), 18.0f),
                             juce::Justification::centredLeft, false);
            }
        }
        // This must stay outside the check of g, or measuring would leave out the headings.
        y += 20.0f;

        for (const auto& item : entry.items)
        {
            juce::AttributedString text;
            text.append (item, regularFont (12.5f), juce::Colour (0xffc8c8c8));
            text.setWordWrap (juce::AttributedString::byWord);
            text.setLineSpacing (2.0f);
            juce::TextLayout layout;
            layout.createLayout (text, itemWidth);
            if (g != nullptr)
            {
                layout.draw (*g, { 12.0f, y, itemWidth, layout.getHeight() });
                g->setColour (juce::Colour (0xffd2cab8));
                g->fillEllipse (2.0f, y + 6.5f, 4.0f, 4.0f);
            }
            y += layout.getHeight() + 4.0f;
        }
    }
    // Rounding down would cut the last row of pixels: one release with one item 15.2 px high needs
    // 20 + 15.2 + 4 = 39.2, so 40.
    return (int) std::ceil (y);
}

void ChangesView::paint (juce::Graphics& g)
{
    layoutOrPaint (getWidth(), &g);
}
