/*
 * Places the words as chips on wrapped lines inside a scrolled child component, under a heading
 * that stays put. Resizing fills the list of chip rectangles, and painting, hit testing and
 * scrolling to a word all read it by word index. After the word list changes, the layout has to
 * run before these agree again; until then they stay within the shorter list or ignore the index.
 * A click passes from the child's callback to the panel's own.
 */
#include "noteeditor/LyricsPanel.h"

#include "ui/Palette.h"
#include "ui/Typefaces.h"

#include <algorithm>

namespace
{
constexpr int headingHeight = 42;
constexpr int margin = 16;
constexpr float chipHeight = 22.0f;
constexpr int lineStep = 26;
} // namespace

LyricsPanel::LyricsPanel() : wordFont (regularFont (14.0f))
{
    setOpaque (true);
    // The flow is a member of the panel, so false keeps the viewport from deleting it.
    viewport.setViewedComponent (&flow, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (6);
    addAndMakeVisible (viewport);
    // The panel's callback is looked up at each click, so it can be set or replaced after
    // construction.
    flow.onWordClicked = [this] (int word)
    {
        if (onWordClicked)
            onWordClicked (word);
    };
}

int LyricsPanel::layOutChips (int width)
{
    flow.chipAreas.clear();
    float x = (float) margin, y = 12.0f;
    for (const auto& word : words)
    {
        const float w = textWidth (wordFont, word.text) + 10.0f;
        // A chip that would cross the right margin wraps, unless it is first on its line: a word
        // wider than the panel overhangs instead of leaving an empty line. At width 300 the limit
        // is 284, so a 40 px chip at x = 250 wraps to x = 16, one line lower.
        if (x + w > (float) (width - margin) && x > (float) margin)
        {
            x = (float) margin;
            y += (float) lineStep;
        }
        flow.chipAreas.push_back ({ x, y, w, chipHeight });
        x += w + 2.0f;
    }
    // The last line's top plus 22 px of chip and 16 px below it; one line, or no words, gives 50.
    return (int) y + 38;
}

void LyricsPanel::resized()
{
    viewport.setBounds (0, headingHeight, getWidth(), std::max (0, getHeight() - headingHeight));
    // The scroll bar may come or go with the flow's height: lay out again for the width left.
    for (int pass = 0; pass < 2; ++pass)
    {
        const int width = viewport.getMaximumVisibleWidth();
        flow.setSize (width, layOutChips (width));
        // An unchanged width means the chips already fit. Two passes at most, so a scroll bar that
        // comes and goes with the height cannot loop forever.
        if (viewport.getMaximumVisibleWidth() == width)
            break;
    }
}

void LyricsPanel::showWord (int word)
{
    if (word < 0 || word >= (int) words.size() || word >= (int) flow.chipAreas.size())
        return;

    shownWord = word;
    const auto chip = flow.chipAreas[(size_t) word];
    const int top = viewport.getViewPositionY(), height = viewport.getViewHeight();
    // Scrolls only when less than 8 px is spare, then leaves 12. With 240 px in view from 0, a
    // chip ending at 242 moves the view to 14.
    if (chip.getY() < top + 8)
        viewport.setViewPosition (viewport.getViewPositionX(), chip.getY() < 13.0f ? 0 : (int) std::max (chip.getY() - 12.0f, 0.0f));
    else if (chip.getBottom() > top + height - 8)
        viewport.setViewPosition (viewport.getViewPositionX(), (int) (chip.getBottom() - height + 12.0f));
}

void LyricsPanel::paint (juce::Graphics& g)
{
    ++paintCount;
    const int W = getWidth();
    g.fillAll (palette::band);
    g.setColour (palette::divider);
    g.fillRect (0, 0, 1, getHeight());

    const juce::Rectangle<int> heading (margin, 0, W - 2 * margin, headingHeight);
    g.setColour (palette::bright);
    g.setFont (semiBoldFont (13.0f));
    g.drawText ("Words", heading, juce::Justification::centredLeft, true);
    if (language.isNotEmpty())
    {
        g.setColour (palette::dimText);
        g.setFont (monoFont (11.0f));
        g.drawText (language, heading, juce::Justification::centredRight, true);
    }
    g.setColour (palette::divider);
    g.fillRect (margin, headingHeight - 1, W - 2 * margin, 1);

    if (words.empty())
    {
        g.setColour (palette::secondaryText);
        g.setFont (regularFont (12.5f));
        g.drawFittedText (wordsStatus, margin, headingHeight, W - 2 * margin, 80, juce::Justification::centredLeft, 4, 1.0f);
    }
}

//==============================================================================
int LyricsPanel::Flow::wordAt (juce::Point<float> p) const
{
    // Points in the gaps, 2 px between chips and 4 px between lines, belong to no word.
    for (size_t i = 0; i < chipAreas.size(); ++i)
        if (chipAreas[i].contains (p))
            return (int) i;
    return -1;
}

void LyricsPanel::Flow::paint (juce::Graphics& g)
{
    g.setFont (panel.wordFont);
    const auto clip = g.getClipBounds().toFloat();
    // The words may already be replaced while the chips still await layout, so only indices
    // present in both are drawn.
    const size_t count = std::min (panel.words.size(), chipAreas.size());
    for (size_t i = 0; i < count; ++i)
    {
        const auto area = chipAreas[i];
        if (! area.intersects (clip))
            continue;
        const int word = (int) i;
        const bool found = std::binary_search (panel.foundWords.begin(), panel.foundWords.end(), word);
        juce::Colour text = palette::text;
        // Playing wins over found, and found over hovered; a search match being sung is drawn as
        // playing only.
        if (word == panel.playingWord)
        {
            g.setColour (palette::bright);
            g.fillRoundedRectangle (area, 3.0f);
            text = palette::windowBackground;
        }
        else if (found)
        {
            const bool current = word == panel.currentWord;
            g.setColour (current ? palette::selected : palette::field);
            g.fillRoundedRectangle (area, 3.0f);
            g.setColour (current ? palette::outline : palette::divider);
            g.drawRoundedRectangle (area.reduced (0.5f), 3.0f, 1.0f);
            text = palette::bright;
        }
        else if (word == panel.hoveredWord)
        {
            text = palette::bright;
        }
        g.setColour (text);
        g.drawText (panel.words[i].text, area, juce::Justification::centred, true);
    }
}

void LyricsPanel::Flow::mouseMove (const juce::MouseEvent& e)
{
    const int word = wordAt (e.position);
    setMouseCursor (word >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Repaints only when the hovered word changes, not on every mouse move.
    if (word != panel.hoveredWord)
    {
        panel.hoveredWord = word;
        repaint();
    }
}

void LyricsPanel::Flow::mouseExit (const juce::MouseEvent&)
{
    if (panel.hoveredWord == -1)
        return;
    panel.hoveredWord = -1;
    repaint();
}

void LyricsPanel::Flow::mouseDown (const juce::MouseEvent& e)
{
    if (const int word = wordAt (e.position); word >= 0 && onWordClicked)
        onWordClicked (word);
}
