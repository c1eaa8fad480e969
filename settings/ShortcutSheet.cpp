/*
 * Places the card, turns clicks into page switches or a close request, and paints what surrounds
 * the viewports. resized() works out the card and the viewports' common area from the current
 * page, so showPage() and the DAW guide's callback run it by hand before they repaint. tabArea()
 * derives from that card and serves both hit testing and painting, which keeps the two in step.
 * Tab labels, guides, heights and viewports are all indexed by page number.
 */
#include "settings/ShortcutSheet.h"

#include "ui/Typefaces.h"

namespace
{
const char* const tabLabels[ShortcutSheet::numPages] = { "Keys and moves", "Buttons", "In your DAW" };

const juce::Colour cardFill { 0xff2a2a2a }, cardBorder { 0xff404040 }, activeTab { 0xffeeeeee },
    inactiveTab { 0xffa4a4a4 }, hintText { 0xff8a8a8a };

juce::Font tabFont() { return semiBoldFont (15.0f); }

// The button guides' column count: a content width of 946 gives 3, 859 gives 2 and 559 gives 1.
int columnsFor (int contentWidth)
{
    return contentWidth >= 860 ? 3 : contentWidth >= 560 ? 2 : 1;
}
} // namespace

ShortcutSheet::ShortcutSheet (const DawHost& host, bool standalone) : dawGuide (host, standalone)
{
    setAlwaysOnTop (true);
    juce::Component* guides[numPages] = { &keysGuide, &buttonsGuide, &dawGuide };
    for (int i = 0; i < numPages; ++i)
    {
        auto& viewport = viewports[i];
        addChildComponent (viewport);
        viewport.setViewedComponent (guides[i], false);
        viewport.setScrollBarsShown (true, false);
        viewport.setScrollBarThickness (8);
    }
    viewports[0].setVisible (true);
    dawGuide.onLayoutChanged = [this]
    {
        resized();
        repaint();
    };
}

ShortcutSheet::~ShortcutSheet()
{
    // The guides are declared after the viewports and so are destroyed first; detaching them here
    // leaves no viewport holding one.
    for (auto& viewport : viewports)
        viewport.setViewedComponent (nullptr, false);
}

void ShortcutSheet::showPage (int newPage)
{
    page = juce::jlimit (0, numPages - 1, newPage);
    for (int j = 0; j < numPages; ++j)
        viewports[j].setVisible (j == page);
    resized();
    repaint();
}

// The result is in the buttons guide's own coordinates, so it suits scrollTo() only while that
// page is shown.
int ShortcutSheet::sectionTop (int step) const
{
    return buttonsGuide.sectionTop (step);
}

void ShortcutSheet::scrollTo (int y)
{
    viewports[page].setViewPosition (0, juce::jmax (0, y));
}

void ShortcutSheet::resized()
{
    const float width = (float) getWidth(), height = (float) getHeight();
    const float w = juce::jmin (width - 40.0f, 1000.0f);
    // 54 is the 22 pixel margin on both sides, the 8 pixel scroll bar and 2 to spare: an editor
    // 1100 wide gives w 1000 and content 946.
    const int content = juce::jmax (0, (int) (w - 54.0f)); // an editor too small for a card shows an empty one

    int heights[numPages] {};
    ButtonGuide* guides[] = { &keysGuide, &buttonsGuide };
    for (int i = 0; i < 2; ++i)
    {
        auto& guide = *guides[i];
        heights[i] = guide.layOut (columnsFor (content));
        // The guide keeps its position because the viewport scrolls by moving it; placing it at 0
        // would jump to the top on every layout.
        guide.setBounds (guide.getX(), guide.getY(), content, heights[i]);
    }
    heights[2] = juce::roundToInt (dawGuide.layOut (content));

    const float h = juce::jmin ((float) heights[page] + 74.0f, height - 40.0f);
    card = { width / 2.0f - w / 2.0f, height / 2.0f - h / 2.0f, w, h };

    // The view is 74 lower in height than the card, the same 74 added to h above, so a page that
    // fits needs no scrolling.
    const juce::Rectangle<float> view (card.getX() + 22.0f, card.getY() + 56.0f, juce::jmax (w - 44.0f, 0.0f),
                                       juce::jmax (juce::jmax (h - 36.0f, 0.0f) - 38.0f, 0.0f));
    for (auto& viewport : viewports)
        viewport.setBounds (juce::roundToInt (view.getX()), juce::roundToInt (view.getY()),
                            juce::roundToInt (view.getWidth()), juce::roundToInt (view.getHeight()));
}

juce::Rectangle<float> ShortcutSheet::tabArea (int i) const
{
    juce::Rectangle<float> row (card.getX() + 22.0f, card.getY() + 18.0f, juce::jmax (card.getWidth() - 44.0f, 0.0f), 22.0f);
    const auto font = tabFont();
    // A tab advances the row by its text plus 30 but covers only its text plus 8, leaving 22
    // pixels between neighbours.
    for (int j = 0; j < i && j < numPages; ++j)
        row.removeFromLeft (textWidth (font, tabLabels[j]) + 30.0f);
    const int label = juce::jlimit (0, numPages - 1, i);
    return row.withWidth (textWidth (font, tabLabels[label]) + 8.0f);
}

void ShortcutSheet::mouseDown (const juce::MouseEvent& event)
{
    const auto position = event.getEventRelativeTo (this).position;
    for (int i = 0; i < numPages; ++i)
        if (tabArea (i).contains (position))
        {
            showPage (i);
            return;
        }
    // Tested after the tabs, which lie on the card and would otherwise never react.
    if (card.contains (position))
        return;
    if (onClose)
        onClose();
}

void ShortcutSheet::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.45f));
    juce::DropShadow (juce::Colours::black.withAlpha (0.55f), 14, { 0, 6 }).drawForRectangle (g, card.toNearestInt());
    g.setColour (cardFill);
    g.fillRoundedRectangle (card, 8.0f);
    g.setColour (cardBorder);
    // Inset by half the line's width, so the border stays within the card's edge.
    g.drawRoundedRectangle (card.reduced (0.5f), 8.0f, 1.0f);

    g.setFont (tabFont());
    for (int i = 0; i < numPages; ++i)
    {
        const auto tab = tabArea (i);
        g.setColour (i == page ? activeTab : inactiveTab);
        g.drawText (tabLabels[i], tab, juce::Justification::centredLeft, true);
        if (i == page)
            g.fillRect (juce::Rectangle<float> (tab.getX(), tab.getBottom() + 2.0f, tab.getWidth() - 8.0f, 2.0f));
    }

    const auto inner = card.reduced (22.0f, 18.0f);
    g.setColour (hintText);
    g.setFont (regularFont (11.5f));
    g.drawText ("Esc, ? or a click outside to close", inner.withHeight (juce::jmin (inner.getHeight(), 22.0f)),
                juce::Justification::centredRight, true);
}
