/*
 * Builds, measures and paints a wall of instruction cards. The constructor picks the host's entry
 * and the display order, layOut turns that order into card rectangles, and paint and the mouse
 * handlers work from those rectangles, so nothing shows until layOut has run. Two kinds of index
 * are in use: cards, hovered and the toggle methods count display positions, while expanded and
 * here count table entries; order translates the first into the second. layOut and paint must use
 * the same fonts, widths and gaps, or text will not fit its card.
 */
#include "settings/DawGuide.h"

#include "settings/DawPictures.h"
#include "ui/Typefaces.h"

namespace
{
const juce::Colour cardFill { 0xff202020 }, hereFill { 0xff3a3a3a }, cardOutline { 0xff2b2b2b }, hereOutline { 0xff5c5c5c },
    brightText { 0xffeeeeee }, secondaryText { 0xffa4a4a4 }, stepText { 0xffc8c8c8 }, noteText { 0xff8a8a8a },
    clay { 0xffd2cab8 };

constexpr float columnGap = 12.0f, padding = 14.0f, headerHeight = 22.0f, numberWidth = 18.0f;
// picturesHeight is what layOut reserves for an open strip: the 122 of pictureStrip plus the 3
// above and 8 below that paint takes off. Change them together.
constexpr float stepGap = 5.0f, picturesHeight = 133.0f, pictureStrip = 122.0f;

bool pathHas (const DawHost& host, const char* text)
{
    return host.path.containsIgnoreCase (text);
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}
} // namespace

// Built on first use and kept, so references into it and its entry indices stay valid. Two strings
// double as keys: name looks up the pictures, and how picks the chip colour in dawTagColour;
// rewording either changes more than the text shown.
const std::vector<DawGuide::Entry>& DawGuide::entries()
{
    using K = DawHost::Kind;
    static const std::vector<Entry> table {
        { "Ableton Live",
          "Velmora Link",
          { "Put Velmora Vocal on the vocal track.",
            "Put Velmora Link on the master track, once a Set (Max for Live: User Library, Max Audio Effect). Every Velmora Vocal in the Set gets its own track's clips: nothing to play.",
            "Click Velmora's ruler: Live's playhead and Play Start go there; play (or space in Velmora) plays Live from there." },
          "Without Max for Live: right-click the track, Freeze Track, then Unfreeze Track, or play it through once. Warped clips are laid as recorded: Warp off, or consolidate them first.",
          [] (const DawHost& h, bool) { return h.kind == K::abletonLive; } },
        { "Cubase",
          "ARA",
          { "Not on an insert: select the vocal event.", "Audio > Extensions > Velmora Vocal.",
            "It opens in the lower zone with the notes, nothing to play; what you edit there is what plays." },
          "On an insert it only hears the track as it plays.",
          [] (const DawHost& h, bool) { return h.kind == K::cubaseOrNuendo; } },
        { "REAPER",
          "ARA",
          { "Not on the track: select the vocal item, then Shift+E (the item's take FX chain).",
            "Add VST3: Velmora Vocal there: nothing to play.",
            "Keep the item's playback rate at 1.0 (Item properties): a stretched item is heard as sung." },
          "On the track or its input FX it does not get the clip.",
          [] (const DawHost& h, bool) { return h.kind == K::reaper; } },
        { "LUNA",
          "ARA",
          { "Not on an insert: on the vocal track, WARP > ARA > Velmora Vocal.", "It opens with the notes, nothing to play." },
          "Not in the ARA menu? LUNA > Settings > Manage Plugins, find Velmora Vocal and rescan it: its format must say VST3.",
          [] (const DawHost& h, bool) { return pathHas (h, "LUNA.app"); } },
        { "Studio One / Studio Pro",
          "ARA",
          { "Drag Velmora Vocal from the browser onto the vocal event.", "It opens with the notes, nothing to play." },
          "On an insert it only hears the track as it plays.",
          [] (const DawHost& h, bool) { return h.kind == K::studioOne || pathHas (h, "Studio Pro"); } },
        { "Logic Pro",
          "Bounce in Place",
          { "Insert Velmora Vocal on the vocal track (no ARA in Logic: Velmora Vocal (ARA) does not connect).",
            "Select the region, Track > Bounce in Place (Ctrl B): the notes come in seconds. Then delete the bounce.",
            "Click Velmora's ruler, then play (or space in Velmora): Velmora plays the take itself, straight to the Mac's output." },
          "Freeze does not reach the plug-in in Logic. Playing the track through once works too.",
          [] (const DawHost& h, bool) { return h.kind == K::logic; } },
        { "FL Studio",
          "play it",
          { "Put Velmora Vocal on the mixer insert the vocal's channel is routed to.", "Play it through once in SONG mode." },
          "No ARA in FL. If Velmora says nothing arrives, check that routing.",
          [] (const DawHost& h, bool) { return h.kind == K::flStudio; } },
        { "Any other DAW",
          "play it",
          { "Put Velmora Vocal on the vocal track, first in the chain.", "Play it through once." },
          "An offline render (bounce in place, export) may be quicker: it depends on the DAW.",
          nullptr },
        { "Velmora Vocal (the app)",
          "a file",
          { "Drop a wav, aiff, flac, mp3 or m4a on it, or Open audio." },
          "Its own transport: space, the ruler, a loop on the ruler.",
          [] (const DawHost& h, bool standalone) { return standalone && h.kind == K::other; } },
    };
    return table;
}

// The first entry whose detect accepts the host wins, so table order settles a double match. With
// here = 2 the display order is 2, 0, 1, 3 and so on; with no match it is the table order. No
// cards exist until layOut is called.
DawGuide::DawGuide (const DawHost& host, bool standalone)
{
    const auto& table = entries();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].detect != nullptr && table[i].detect (host, standalone))
        {
            here = (int) i;
            break;
        }

    expanded.assign (table.size(), false);
    if (here >= 0)
    {
        order.push_back ((size_t) here);
        expanded[(size_t) here] = true;
    }
    for (size_t i = 0; i < table.size(); ++i)
        if ((int) i != here)
            order.push_back (i);
}

// Needs both the open flag and at least one picture. The constructor sets the flag for the host's
// entry without looking for pictures, so the flag alone does not mean a strip is shown.
bool DawGuide::showsPictures (size_t entry) const
{
    return entry < expanded.size() && expanded[entry] && dawPictureCount (utf8 (entries()[entry].name)) > 0;
}

// Places the cards greedily in display order. At 800 wide there are two columns of (800 - 12) / 2
// = 394, and a card's text gets 394 - 28 = 366. heights holds, per column, the y at which its next
// card would start.
float DawGuide::layOut (int width)
{
    const float w = (float) width;
    columns = width < 640 ? 1 : 2;
    cards.clear();
    std::vector<float> heights ((size_t) columns, 0.0f);

    if (! order.empty())
    {
        const float c = (w - (float) (columns - 1) * columnGap) / (float) columns;
        for (const size_t e : order)
        {
            const auto& entry = entries()[e];
            const bool wide = showsPictures (e);
            const bool full = wide && columns > 1;
            const float cardWidth = full ? w : c;
            const float t = cardWidth - 2.0f * padding;

            // The fixed part is 14 + 22 + 6 + 14 = 56. The terms added below follow the order in
            // which paint takes strips off the card.
            float height = padding + headerHeight + 6.0f + padding;
            for (const char* step : entry.steps)
                height += guideTextHeight (utf8 (step), t - numberWidth, regularFont (12.5f)) + stepGap;
            if (wide)
                height += picturesHeight;
            height += guideTextHeight (utf8 (entry.note), t, regularFont (11.5f)) + 3.0f;

            float x = 0.0f, y = 0.0f;
            size_t column = 0;
            // A full-width card must clear the longest column: with heights 100 and 160 it starts
            // at 160, and both columns go on below it.
            if (full)
                y = *std::max_element (heights.begin(), heights.end());
            else
            {
                // min_element returns the first of equal columns, so a tie goes to the left one.
                column = (size_t) std::distance (heights.begin(), std::min_element (heights.begin(), heights.end()));
                x = (float) column * (c + columnGap);
                y = heights[column];
            }
            cards.emplace_back (x, y, cardWidth, height);
            if (full)
                std::fill (heights.begin(), heights.end(), y + height + columnGap);
            else
                heights[column] = y + height + columnGap;
        }
    }

    // The result includes the columnGap added after the last card, so 12 stay free at the bottom.
    const float result = cards.empty() ? 0.0f : *std::max_element (heights.begin(), heights.end());
    setSize (width, juce::roundToInt (result));
    return result;
}

// The box fills the right end of the header row: on a 394 wide card at x 0 it runs from 318 to
// 380. paint and toggleAt both take it from here, which keeps the label and its click area
// together.
juce::Rectangle<float> DawGuide::toggleArea (int position) const
{
    if (position < 0 || (size_t) position >= cards.size() || (size_t) position >= order.size()
        || dawPictureCount (utf8 (entries()[order[(size_t) position]].name)) == 0)
        return {};
    const auto& card = cards[(size_t) position];
    return { card.getRight() - padding - 62.0f, card.getY() + padding, 62.0f, 22.0f };
}

int DawGuide::toggleAt (juce::Point<float> point) const
{
    // The empty test has to come before the growth: an empty rectangle grown by 4 would become an
    // 8 by 8 area around the origin and catch points there.
    for (int p = 0; p < (int) cards.size(); ++p)
        if (const auto area = toggleArea (p); ! area.isEmpty() && area.expanded (4.0f).contains (point))
            return p;
    return -1;
}

void DawGuide::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    for (size_t p = 0; p < cards.size() && p < order.size(); ++p)
    {
        const auto card = cards[p];
        if (! card.toNearestIntEdges().intersects (clip))
            continue;
        const size_t e = order[p];
        const auto& entry = entries()[e];
        const bool isHere = (int) e == here;
        const auto name = utf8 (entry.name);

        g.setColour (isHere ? hereFill : cardFill);
        g.fillRoundedRectangle (card, 6.0f);
        g.setColour (isHere ? hereOutline : cardOutline);
        g.drawRoundedRectangle (card.reduced (0.5f), 6.0f, 1.0f);

        // content shrinks from the top as parts are drawn, so the order of the removals below is
        // the vertical layout of the card.
        auto content = card.reduced (padding);
        auto header = content.removeFromTop (headerHeight);

        const auto nameFont = semiBoldFont (14.5f);
        const float nameWidth = textWidth (nameFont, name) + 2.0f;
        g.setColour (brightText);
        g.setFont (nameFont);
        g.drawText (name, header.removeFromLeft (nameWidth), juce::Justification::centredLeft, true);
        header.removeFromLeft (10.0f);

        const auto how = utf8 (entry.how);
        drawDawChip (g, header, how, dawTagColour (how));
        if (isHere)
            drawDawChip (g, header, "you are here", brightText);

        if (const auto toggle = toggleArea ((int) p); ! toggle.isEmpty())
        {
            g.setColour (hovered == (int) p ? brightText : secondaryText);
            g.setFont (mediumFont (11.5f));
            g.drawText (showsPictures (e) ? "Hide" : "Show how", toggle, juce::Justification::centredRight, false);
        }

        content.removeFromTop (6.0f);
        const auto stepFont = regularFont (12.5f);
        for (size_t i = 0; i < entry.steps.size(); ++i)
        {
            const auto step = utf8 (entry.steps[i]);
            const float h = guideTextHeight (step, content.getWidth() - numberWidth, stepFont);
            auto row = content.removeFromTop (juce::jmin (h, content.getHeight()));
            g.setColour (secondaryText);
            g.setFont (monoFont (11.5f));
            // Held to 16 high so that the number stands beside the first line of a step that
            // wraps.
            g.drawText (juce::String ((int) i + 1), row.withWidth (juce::jmin (numberWidth, row.getWidth())).withHeight (16.0f),
                        juce::Justification::centredLeft, true);
            row.removeFromLeft (numberWidth);
            drawGuideText (g, step, row, stepFont, stepText);
            content.removeFromTop (stepGap);
        }

        if (showsPictures (e))
        {
            content.removeFromTop (3.0f);
            paintDawPictures (g, name, content.removeFromTop (pictureStrip));
            content.removeFromTop (8.0f);
        }

        content.removeFromTop (3.0f);
        const auto note = utf8 (entry.note);
        const auto noteFont = regularFont (11.5f);
        drawGuideText (g, note, content.removeFromTop (guideTextHeight (note, content.getWidth(), noteFont)), noteFont, noteText);
    }
}

// Repaints only when the toggle under the mouse changes, not on each movement.
void DawGuide::mouseMove (const juce::MouseEvent& event)
{
    const int p = toggleAt (event.position);
    if (p != hovered)
    {
        hovered = p;
        repaint();
    }
    setMouseCursor (p >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void DawGuide::mouseExit (const juce::MouseEvent&)
{
    if (hovered >= 0)
    {
        hovered = -1;
        repaint();
    }
}

// Flips the clicked card's pictures and lays the whole wall out again, since a card that opens or
// closes can move the ones after it.
void DawGuide::mouseDown (const juce::MouseEvent& event)
{
    const int p = toggleAt (event.position);
    if (p < 0)
        return;
    const size_t e = order[(size_t) p];
    expanded[e] = ! expanded[e];
    // The card positions are about to change, so the old hover may point at another card; the next
    // mouse move finds it anew.
    hovered = -1;
    layOut (getWidth());
    // Asked for explicitly, because setSize does not repaint when the new size equals the old one.
    repaint();
    // Called last, so that the listener finds the new cards and size in place; the test is needed
    // because calling an empty std::function throws.
    if (onLayoutChanged)
        onLayoutChanged();
}

// Compares the whole tag, case included; other tags get the secondary colour.
juce::Colour dawTagColour (const juce::String& how)
{
    return how == "ARA" || how == "Velmora Link" ? clay : secondaryText;
}

// Advances row past the chip, so successive calls set chips side by side. With 100 left, a chip of
// 60 takes 60 plus a gap of 6 and leaves 34. A following chip of 80 gets those 34 and no gap: its
// shape starts 23 left of the row and is clipped to the 34.
void drawDawChip (juce::Graphics& g, juce::Rectangle<float>& row, const juce::String& text, juce::Colour colour)
{
    const auto font = mediumFont (11.0f);
    const float k = textWidth (font, text) + 14.0f;
    const float used = juce::jmax (juce::jmin (row.getWidth(), k), 0.0f);
    const float gap = juce::jmax (juce::jmin (row.getWidth() - used, 6.0f), 0.0f);
    const float x = row.getX();
    row.removeFromLeft (used + gap);
    // The chip keeps its full width, centred on what is left; the clip cuts it.
    const juce::Rectangle<float> chip (x + (used - k) / 2.0f, row.getY() + (row.getHeight() - 18.0f) / 2.0f, k, 18.0f);
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (juce::Rectangle<float> (x, chip.getY(), used, 18.0f).toNearestIntEdges());
    // The cast selects the 0 to 255 overload of withAlpha; 0x24 is 36 of 255, about 14 % opaque.
    g.setColour (colour.withAlpha ((juce::uint8) 0x24));
    g.fillRoundedRectangle (chip, 9.0f);
    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (x, chip.getY(), used, 18.0f), juce::Justification::centred, true);
}

// Measuring and drawing both go through this function, so a text measured at some width wraps the
// same way when drawn at that width.
juce::TextLayout guideTextLayout (const juce::String& text, float width, const juce::Font& font, juce::Colour colour)
{
    juce::AttributedString attributed;
    attributed.append (text, font, colour);
    juce::TextLayout layout;
    layout.createLayout (attributed, juce::jmax (width, 10.0f));
    return layout;
}

float guideTextHeight (const juce::String& text, float width, const juce::Font& font)
{
    // The colour has no effect on the height; white only fills the parameter.
    return guideTextLayout (text, width, font, juce::Colours::white).getHeight();
}

// Lays the text out afresh at the area's width, so the area must be as wide as the width its
// height was measured with.
void drawGuideText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
                    juce::Colour colour)
{
    guideTextLayout (text, area.getWidth(), font, colour).draw (g, area);
}
