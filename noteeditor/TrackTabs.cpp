/*
 * Draws a row of track tabs growing from the left edge and up to three buttons stacked inward from
 * the right edge, and turns clicks on them into callbacks. Painting, hovering and clicking all
 * start with layOut, so what is hit matches the texts held at that moment, even if contents was
 * written directly. A click changes no state here: it asks the owner for a new state, which comes
 * back through setContents and triggers the repaint. The track pointers are only compared and
 * handed on, not dereferenced.
 */
#include "noteeditor/TrackTabs.h"

#include "ui/Typefaces.h"

#include <cmath>

namespace
{
// The three fonts are used both to measure in layOut and to draw in paint, so a size changed here
// moves both together; a different font in one of them alone would clip or misplace text.
juce::Font nameFont() { return mediumFont (12.0f); }
juce::Font stateFont() { return regularFont (10.5f); }
juce::Font buttonFont() { return regularFont (11.5f); }

int widthOf (const juce::Font& font, const juce::String& text)
{
    // Rounded up, since a box even a fraction of a pixel too narrow could cut the text.
    return (int) std::ceil (textWidth (font, text));
}

/** The width a tab's state text takes: its text and 8 px, 0 without one. */
int statePart (const TrackTabs::Tab& tab)
{
    return tab.state.isEmpty() ? 0 : widthOf (stateFont(), tab.state) + 8;
}

juce::String soloText (bool on)
{
    // The two texts differ in length, so switching solo changes the button's width and shifts
    // "Mix" beside it.
    return on ? "Solo on: the others are quiet" : "Solo";
}
} // namespace

bool TrackTabs::setContents (Contents newContents)
{
    if (newContents == contents)
        return false;

    contents = std::move (newContents);
    layOut();
    repaint();
    return true;
}

juce::String TrackTabs::pillText() const
{
    if (contents.hintText.isNotEmpty())
        return contents.hintText;
    return contents.otherTracksShown ? "Other tracks shown" : "Other tracks hidden";
}

void TrackTabs::layOut()
{
    // The 9 px are 4 above the items and 5 below, which include the separator line; a strip lower
    // than that gives height 0 rather than a negative one.
    const int w = getWidth(), h = juce::jmax (0, getHeight() - 9);
    tabAreas.clear();
    int x = 16;
    for (const auto& tab : contents.tabs)
    {
        // The 26 px leave 13 on each side of the centred name; paint takes the state part off
        // again to find the name's place.
        const int width = widthOf (nameFont(), tab.name) + statePart (tab) + 26;
        tabAreas.emplace_back (x, 4, width, h);
        x += width + 4;
    }

    // Each button is placed from the one to its right. In a strip 800 wide with texts of 100, 24
    // and 20 px, the pill is 130 wide at x 654, "Solo" 46 wide at 600 and "Mix" 42 wide at 550.
    const int pillWidth = widthOf (buttonFont(), pillText()) + 30;
    pillArea = { w - 16 - pillWidth, 4, pillWidth, h };
    const int soloWidth = widthOf (buttonFont(), soloText (contents.soloShown)) + 22;
    soloArea = { pillArea.getX() - 8 - soloWidth, 4, soloWidth, h };
    if (contents.standalone)
    {
        const int mixWidth = widthOf (buttonFont(), "Mix") + 22;
        mixArea = { soloArea.getX() - 8 - mixWidth, 4, mixWidth, h };
    }
    else
    {
        // An empty rectangle contains no point, so without "Mix" the hit tests need no extra
        // check, and paint skips it.
        mixArea = {};
    }
}

int TrackTabs::itemAt (juce::Point<int> point) const
{
    int item = -1;
    for (size_t i = 0; i < tabAreas.size(); ++i)
        if (tabAreas[i].contains (point))
            item = (int) i;
    // Tested after the tabs so that a button wins where a long row of tabs runs beneath it in a
    // narrow strip. mouseDown reaches the same result by testing the buttons first.
    if (pillArea.contains (point))
        item = pillHover;
    if (soloArea.contains (point))
        item = soloHover;
    if (mixArea.contains (point))
        item = mixHover;
    return item;
}

void TrackTabs::mouseMove (const juce::MouseEvent& e)
{
    layOut();
    // Repainting only when the item changes keeps pointer moves within one tab free of drawing.
    if (const int item = itemAt (e.getPosition()); item != hover)
    {
        hover = item;
        repaint();
    }
}

void TrackTabs::mouseExit (const juce::MouseEvent&)
{
    hover = -1;
    repaint();
}

void TrackTabs::mouseDown (const juce::MouseEvent& e)
{
    layOut();
    const auto at = e.getPosition();
    if (pillArea.contains (at))
    {
        if (onOtherTracks)
            onOtherTracks (! contents.otherTracksShown);
        return;
    }
    if (soloArea.contains (at))
    {
        if (onSolo)
            onSolo (! contents.soloShown);
        return;
    }
    if (mixArea.contains (at))
    {
        if (onMix)
            onMix (mixArea);
        return;
    }
    // layOut has just made one area per tab, in the same order, so one index serves both lists.
    for (size_t i = 0; i < tabAreas.size() && i < contents.tabs.size(); ++i)
    {
        if (! tabAreas[i].contains (at))
            continue;
        // Copied out before any callback, which may replace contents while it runs; nothing here
        // reads the tabs afterwards.
        auto* track = contents.tabs[i].track;
        // The menu is checked first, so it also opens on the tab already shown, where a left click
        // does nothing.
        if (e.mods.isPopupMenu())
        {
            if (onTrackMenu)
                onTrackMenu (track);
        }
        else if (track != contents.shown && onSelectTrack)
        {
            onSelectTrack (track);
        }
        return;
    }
}

void TrackTabs::paint (juce::Graphics& g)
{
    ++paintCount;
    // Must precede the tab loop, which indexes tabAreas by tab without a bounds check.
    layOut();
    g.fillAll (juce::Colour (0xff181818));
    g.setColour (juce::Colour (0xff2b2b2b));
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    for (size_t i = 0; i < contents.tabs.size(); ++i)
    {
        const auto& tab = contents.tabs[i];
        const auto area = tabAreas[i];
        const bool current = tab.track == contents.shown;
        const bool hovered = hover == (int) i;
        if (current || hovered)
        {
            g.setColour (juce::Colour (current ? 0xff3a3a3a : 0xff282828));
            g.fillRoundedRectangle (area.toFloat(), 4.0f);
        }
        if (current)
        {
            g.setColour (juce::Colour (0xffeeeeee));
            g.fillRect (area.getX() + 10, area.getBottom() - 2, area.getWidth() - 20, 2);
        }

        // With a state text 30 px wide the state part is 38, so the text gets a box from 8 px left
        // of the name area's end to 28 px right of it: 36 px, enough for the text.
        const auto nameArea = area.withTrimmedRight (statePart (tab));
        g.setFont (nameFont());
        g.setColour (juce::Colour (current ? 0xffeeeeee : hovered ? 0xffc8c8c8 : 0xffa4a4a4));
        g.drawText (tab.name, nameArea, juce::Justification::centred, true);
        if (tab.state.isNotEmpty())
        {
            g.setFont (stateFont());
            g.setColour (juce::Colour (0xff8a8a8a));
            g.drawText (tab.state, juce::Rectangle<int>::leftTopRightBottom (nameArea.getRight() - 8, area.getY(),
                                                                             area.getRight() - 10, area.getBottom()),
                        juce::Justification::centredLeft, false);
        }
    }

    // The pill and its dot.
    const bool shownBehind = contents.otherTracksShown;
    if (hover == pillHover)
    {
        g.setColour (juce::Colour (0xff282828));
        g.fillRoundedRectangle (pillArea.toFloat(), 4.0f);
    }
    const juce::Rectangle<float> dot ((float) pillArea.getX() + 10.0f, (float) pillArea.getCentreY() - 4.0f, 8.0f, 8.0f);
    if (shownBehind)
    {
        g.setColour (juce::Colour (0xffd2cab8).withAlpha (0.8f));
        g.fillRoundedRectangle (dot, 2.0f);
    }
    else
    {
        g.setColour (juce::Colour (0xff666666));
        g.drawRoundedRectangle (dot, 2.0f, 1.0f);
    }
    // This font also serves "Solo" and "Mix" below, since paintButton sets none itself.
    g.setFont (buttonFont());
    g.setColour (juce::Colour (shownBehind ? 0xffc8c8c8 : 0xff8a8a8a));
    // The 24 px clear the dot, which covers 10 to 18 px from the pill's left edge; 6 of the 30
    // extra px remain on the right.
    g.drawText (pillText(), pillArea.withTrimmedLeft (24), juce::Justification::centredLeft, false);

    // "Solo" and "Mix".
    const auto paintButton = [&g] (juce::Rectangle<int> area, const juce::String& text, bool on, bool hovered) {
        const auto box = area.toFloat();
        if (on || hovered)
        {
            g.setColour (juce::Colour (on ? 0xffeeeeee : 0xff282828));
            g.fillRoundedRectangle (box, 4.0f);
        }
        // A button that is on has a bright fill and dark text without an outline, and hovering
        // does not change it.
        if (! on)
        {
            g.setColour (juce::Colour (0xff404040));
            // Half a pixel inward puts the 1 px stroke wholly inside the area.
            g.drawRoundedRectangle (box.reduced (0.5f), 4.0f, 1.0f);
        }
        g.setColour (juce::Colour (on ? 0xff111111 : 0xffa4a4a4));
        g.drawText (text, area, juce::Justification::centred, false);
    };
    paintButton (soloArea, soloText (contents.soloShown), contents.soloShown, hover == soloHover);
    if (! mixArea.isEmpty())
        paintButton (mixArea, "Mix", false, hover == mixHover);
}
