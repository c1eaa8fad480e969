/*
 * Paints a page of explanatory cards directly, without child components. layOut and paint walk the
 * same sections and add up the same title, introduction, row and gap heights, so a change to one
 * of these steps has to be made in both. layOut keeps the column count for paint and the section
 * tops for sectionTop; it only returns the height, and sizing the component is left to the caller.
 */
#include "settings/ButtonGuide.h"

#include "settings/GuideFigures.h"
#include "ui/Typefaces.h"

namespace
{
const juce::Colour titleColour { 0xffa4a4a4 }, introColour { 0xff8a8a8a }, cardFill { 0xff202020 },
    cardBorder { 0xff2b2b2b }, pictureBox { 0xff111111 }, captionBorder { 0xff404040 }, brightText { 0xffeeeeee },
    explanationColour { 0xffc8c8c8 };

// Rounds up, so a part-filled last row counts: 7 items in 3 columns give (7 + 2) / 3 = 3 rows, no
// items give 0. columns must be at least 1; layOut and paint clamp it before they call this.
int rowsOf (const ButtonGuide::Section& section, int columns)
{
    return ((int) section.items.size() + columns - 1) / columns;
}
} // namespace

ButtonGuide::ButtonGuide (bool keys) : keysPage (keys) {}

const std::vector<ButtonGuide::Section>& ButtonGuide::entries() const
{
    return keysPage ? keysGuideSections() : buttonsGuideSections();
}

int ButtonGuide::layOut (int newColumns)
{
    columns = juce::jmax (1, newColumns);
    sectionTops.clear();
    int y = 0;
    for (const auto& section : entries())
    {
        sectionTops.push_back (y);
        // A section with an introduction and 7 items in 3 columns takes 24 + 16 + 3 * 96 + 14 =
        // 342, so the next title starts 342 lower.
        y += titleHeight + (section.intro != nullptr ? introHeight : 0) + rowsOf (section, columns) * rowHeight + sectionGap;
    }
    return y;
}

int ButtonGuide::sectionTop (int step) const
{
    const auto& sections = entries();
    for (size_t i = 0; i < sections.size() && i < sectionTops.size(); ++i)
        if (sections[i].step == step)
            return sectionTops[i];
    return -1;
}

void ButtonGuide::paint (juce::Graphics& g)
{
    const float width = (float) getWidth();
    const int c = juce::jmax (1, columns);
    // The gaps lie only between cards: 620 wide with 3 columns leaves (620 - 20) / 3 = 200 per
    // card, at x 0, 210 and 420.
    const float d = (width - (float) (c * cardGap - cardGap)) / (float) c;
    const auto clip = g.getClipBounds();
    float y = 0.0f;

    for (const auto& section : entries())
    {
        g.setColour (titleColour);
        g.setFont (semiBoldFont (11.5f));
        g.drawText (juce::String::fromUTF8 (section.title).toUpperCase(), juce::Rectangle<float> (0.0f, y, width, 16.0f),
                    juce::Justification::centredLeft, true);
        y += (float) titleHeight;

        if (section.intro != nullptr)
        {
            // y is already past the 24 of the title, so taking 8 off puts this line right under
            // the title's 16 high text.
            g.setColour (introColour);
            g.setFont (regularFont (11.5f));
            g.drawText (juce::String::fromUTF8 (section.intro), juce::Rectangle<float> (0.0f, y - 8.0f, width, 16.0f),
                        juce::Justification::centredLeft, true);
            y += (float) introHeight;
        }

        for (size_t k = 0; k < section.items.size(); ++k)
        {
            const int column = (int) k % c, row = (int) k / c;
            const juce::Rectangle<float> card ((float) column * (d + (float) cardGap), y + (float) (row * rowHeight), d,
                                               (float) cardHeight);
            if (card.toNearestIntEdges().intersects (clip))
                paintItem (g, section.items[k], card);
        }
        y += (float) (rowsOf (section, c) * rowHeight + sectionGap);
    }
}

void ButtonGuide::paintItem (juce::Graphics& g, const Item& item, juce::Rectangle<float> card) const
{
    const float x = card.getX(), cy = card.getY(), d = card.getWidth();
    g.setColour (cardFill);
    g.fillRoundedRectangle (card, 5.0f);
    g.setColour (cardBorder);
    g.drawRoundedRectangle ({ x + 0.5f, cy + 0.5f, juce::jmax (d - 1.0f, 0.0f), 85.0f }, 5.0f, 1.0f);

    // A 200 wide card has 180 inside its margins: 104 for the picture, 12 for the gap and 64 for
    // the text. At 100 wide the picture takes the whole 80, and the gap and the text width come
    // out as 0.
    const float gap0 = juce::jmax (d - 20.0f, 0.0f), iw = juce::jmin (gap0, 104.0f);
    const juce::Rectangle<float> box (x + 10.0f, cy + 9.0f, iw, 68.0f);
    g.setColour (pictureBox);
    g.fillRoundedRectangle (box, 3.0f);
    {
        // The saved state restores the clip at the end of this block; otherwise the texts below
        // would be cut to the picture box.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (box.toNearestInt());
        paintGuideFigure (g, { x + 16.0f, cy + 15.0f, juce::jmax (iw - 12.0f, 0.0f), 56.0f }, item.figure);
    }

    const float gap = juce::jmin (gap0 - iw, 12.0f);
    const float tx = x + 10.0f + iw + gap, tw = gap0 - iw - gap;
    juce::Rectangle<float> explanation;
    if (item.keys != nullptr)
    {
        const auto caption = juce::String::fromUTF8 (item.keys);
        const auto font = monoFont (11.5f);
        const float kw = juce::jlimit (0.0f, juce::jmax (tw, 0.0f), textWidth (font, caption) + 12.0f);
        const juce::Rectangle<float> captionBox (tx, cy + 9.0f, kw, 19.0f);
        g.setColour (pictureBox);
        g.fillRoundedRectangle (captionBox, 3.0f);
        g.setColour (captionBorder);
        g.drawRoundedRectangle ({ tx + 0.5f, cy + 9.5f, juce::jmax (kw - 1.0f, 0.0f), 18.0f }, 3.0f, 1.0f);
        g.setColour (brightText);
        g.setFont (font);
        g.drawText (caption, captionBox, juce::Justification::centred, true);
        explanation = { tx, cy + 33.0f, tw, 44.0f };
    }
    else
    {
        g.setColour (brightText);
        g.setFont (semiBoldFont (12.5f));
        g.drawText (juce::String::fromUTF8 (item.label != nullptr ? item.label : ""), juce::Rectangle<float> (tx, cy + 9.0f, tw, 17.0f),
                    juce::Justification::centredLeft, true);
        explanation = { tx, cy + 26.0f, tw, 51.0f };
    }

    if (explanation.getWidth() > 0.0f)
    {
        g.setColour (explanationColour);
        g.setFont (regularFont (11.5f));
        g.drawFittedText (juce::String::fromUTF8 (item.text), explanation.toNearestInt(), juce::Justification::topLeft, 4,
                          1.0f);
    }
}
