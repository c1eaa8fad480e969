/*
 * Draws the chips, popup menus and tooltips of the interface and fades button states between
 * paints. A paint call asks animatedValue for a value and names its target; a changed target
 * starts the timer, and timerCallback moves the values and repaints their components, which then
 * ask again. The timer stops once every value has arrived. Values are stored per component and id,
 * where buttons use 0 for the toggle state and 1 for hover.
 */
#include "ui/ChipLook.h"

#include "ui/Typefaces.h"

#include <cmath>

namespace
{
// A rounded rectangle whose corners on a connected side are square.
juce::Path chipShape (juce::Rectangle<float> r, float corner, int connectedEdges)
{
    // A set flag means a neighbour touches that side. The corners are passed as top left, top
    // right, bottom left, bottom right, hence the repeated pair.
    const bool roundLeft = (connectedEdges & juce::Button::ConnectedOnLeft) == 0;
    const bool roundRight = (connectedEdges & juce::Button::ConnectedOnRight) == 0;
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner,
                           roundLeft, roundRight, roundLeft, roundRight);
    return p;
}

// The inset outline rectangle of a box of size w x h.
juce::Rectangle<float> outlineOf (float w, float h)
{
    return { 0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f) };
}

juce::TextLayout tooltipLayout (const juce::String& text, float maxWidth)
{
    juce::AttributedString s;
    s.append (text, regularFont (12.0f), palette::text);
    juce::TextLayout layout;
    // The height is practically unlimited, so long texts wrap and are never cut. getTooltipBounds
    // and drawTooltip both come here, which keeps measuring and drawing alike.
    layout.createLayout (s, maxWidth, 10000000.0f);
    return layout;
}
} // namespace

// A given clock must count in milliseconds, like the default one; an empty function selects the
// default.
ChipLook::ChipLook (Clock c)
    : clock (c ? std::move (c) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); }))
{
}

ChipLook::~ChipLook()
{
    stopTimer();
}

// The first request for a component and id returns the target at once, so a new button appears in
// its final state without a fade. Later requests only set the target and return the value reached
// so far.
float ChipLook::animatedValue (juce::Component& component, int id, float target)
{
    for (auto& a : animations)
    {
        // The reference turns null when its component is deleted, so a new component at the same
        // address can't inherit an old value.
        if (a.component.get() != &component || a.id != id)
            continue;

        if (! juce::exactlyEqual (a.target, target) || std::isnan (a.target) || std::isnan (target))
        {
            a.target = target;
            // The tick time is reset only when the timer was at rest. Otherwise the first step
            // would count the whole idle time and jump to the target; resetting it while running
            // would lose time from fades under way.
            if (! isTimerRunning())
            {
                lastTickMs = clock();
                startTimer (frameMs);
            }
        }
        return a.current;
    }

    animations.push_back ({ &component, id, target, target });
    return target;
}

void ChipLook::timerCallback()
{
    const double now = clock();
    const double dt = now - lastTickMs;
    lastTickMs = now;
    // k is the share of the remaining way covered in dt: about 0.63 when dt equals the time
    // constant. Since it follows the time passed and not the number of ticks, late or uneven ticks
    // don't change the speed of a fade.
    const auto k = (float) (1.0 - std::exp (-dt / timeConstantMs));

    // Must come before the loop, which calls repaint through the reference without a null check.
    std::erase_if (animations, [] (const Animation& a) { return a.component == nullptr; });

    bool moving = false;
    for (auto& a : animations)
    {
        if (juce::exactlyEqual (a.current, a.target))
            continue;

        a.current += (a.target - a.current) * k;
        // An exponential approach gets ever closer without arriving, so the last 0.01 is skipped.
        // Setting the exact target lets the equality test above pass over this value from then on,
        // and the timer can stop.
        if (std::abs (a.target - a.current) < 0.01f || ! std::isfinite (a.current))
            a.current = a.target;
        else
            moving = true;

        // Also needed on the final step, or the component would keep showing the value just short
        // of its target.
        a.component->repaint();
    }

    if (! moving)
        stopTimer();
}

void ChipLook::drawChip (juce::Graphics& g, juce::Rectangle<float> bounds, int connectedEdges, float hoverAmount)
{
    if (hoverAmount > 0.0f)
    {
        // Full hover reaches 70 % opacity; half hover gives 0.35 * 255 = 89.
        const auto alpha = (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, hoverAmount * 0.7f) * 255.0f);
        g.setColour (palette::hover.withAlpha (alpha));
        g.fillPath (chipShape (bounds, 4.0f, connectedEdges));
    }

    // Only chips joined to a neighbour get an outline here. The mitred joints keep the square
    // corners sharp where two chips meet.
    if (connectedEdges != 0)
    {
        const juce::Rectangle<float> r (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                        juce::jmax (bounds.getWidth() - 1.0f, 0.0f),
                                        juce::jmax (bounds.getHeight() - 1.0f, 0.0f));
        g.setColour (palette::outline);
        g.strokePath (chipShape (r, 4.0f, connectedEdges), juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered));
    }
}

void ChipLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                     bool highlighted, bool)
{
    const bool enabled = button.isEnabled();
    // Sets the toggle target under id 0; drawButtonText asks for the same id and uses the value
    // for the text colour and underline.
    animatedValue (button, 0, button.getToggleState() ? 1.0f : 0.0f);
    const float hover = animatedValue (button, 1, enabled && highlighted ? 1.0f : 0.0f);

    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    drawChip (g, { 0.0f, 0.0f, w, h }, button.getConnectedEdgeFlags(), hover);

    // A button opts in through this property; one that never set it reads as false.
    if ((bool) button.getProperties()["outlined"])
    {
        g.setColour (palette::outline.withMultipliedAlpha (enabled ? 1.0f : 0.5f));
        g.drawRoundedRectangle (outlineOf (w, h), 4.0f, 1.0f);
    }
}

void ChipLook::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool toggles = button.getClickingTogglesState();
    // Buttons that don't toggle count as fully on, so their text is bright; the others fade from
    // dim to bright.
    const float amount = toggles ? animatedValue (button, 0, button.getToggleState() ? 1.0f : 0.0f) : 1.0f;

    g.setColour (button.isEnabled() ? palette::dimText.interpolatedWith (palette::bright, amount)
                                    : palette::disabledText);
    const auto font = mediumFont (13.0f);
    g.setFont (font);
    const auto text = button.getButtonText();
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    g.drawText (text, juce::Rectangle<float> (w, h), juce::Justification::centred, true);

    if (toggles && amount > 0.0f)
    {
        const float tw = textWidth (font, text);
        g.setColour (palette::accent.withAlpha (amount >= 1.0f ? (juce::uint8) 255
                                                               : (juce::uint8) juce::roundToInt (amount * 255.0f)));
        // The underline is as wide as the text and centred like it: a 60 px text on a 100 px
        // button is underlined from 20 to 80.
        g.fillRoundedRectangle (w / 2.0f - tw / 2.0f, h / 2.0f + 10.0f, tw, 2.0f, 1.0f);
    }
}

void ChipLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;
    g.setColour (palette::card);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (palette::outline);
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void ChipLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                  bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool,
                                  const juce::String& text, const juce::String&,
                                  const juce::Drawable*, const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (palette::outline);
        // Centres the 1 px line: in a separator 9 px high, 4 px stay free above and below.
        g.fillRect (area.getX() + 8, area.getY() + (area.getHeight() - 1) / 2, area.getWidth() - 16, 1);
        return;
    }

    const juce::Rectangle<float> r ((float) area.getX() + 3.0f, (float) area.getY() + 1.0f,
                                    (float) juce::jmax (area.getWidth() - 6, 0),
                                    (float) juce::jmax (area.getHeight() - 2, 0));
    if (isHighlighted && isActive)
    {
        g.setColour (palette::selected);
        g.fillRoundedRectangle (r, 3.0f);
    }

    // The tick column is kept in items without a tick too, so that all texts start at the same x.
    const float tc = juce::jmin (r.getWidth(), 26.0f);
    if (isTicked)
    {
        const float u = r.getX() + (tc - 10.0f) / 2.0f;
        const float v = r.getY() + (r.getHeight() - 10.0f) / 2.0f;
        juce::Path tick;
        tick.startNewSubPath (u + 1.0f, v + 5.0f);
        tick.lineTo (u + 4.0f, v + 8.5f);
        tick.lineTo (u + 9.5f, v + 1.5f);
        g.setColour (palette::bright);
        g.strokePath (tick, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setFont (regularFont (13.0f));
    g.setColour (! isActive ? palette::disabledText : isHighlighted ? palette::white : palette::text);
    g.drawText (text, juce::Rectangle<float> (r.getX() + tc, r.getY(), juce::jmax (r.getWidth() - tc - 12.0f, 0.0f), r.getHeight()),
                juce::Justification::centredLeft, true);
}

void ChipLook::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                           const juce::String& sectionName)
{
    g.setFont (mediumFont (11.0f).withExtraKerningFactor (0.04f));
    g.setColour (palette::disabledText);
    // 29 is the item inset of 3 plus the tick column of 26, so headers line up with the item
    // texts.
    g.drawText (sectionName.toUpperCase(),
                juce::Rectangle<int> (area.getX() + 29, area.getY() + 4,
                                      juce::jmax (area.getWidth() - 29, 0), juce::jmax (area.getHeight() - 4, 0)),
                juce::Justification::centredLeft, true);
}

juce::Font ChipLook::getPopupMenuFont()
{
    return regularFont (13.0f);
}

void ChipLook::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                          int& idealWidth, int& idealHeight)
{
    idealHeight = isSeparator ? 9 : 28;
    // Has to use the font that drawPopupMenuItem draws with. Of the 50 px, 6 go to the insets, 26
    // to the tick column and 12 to the right margin; the remaining 6 also cover the fraction
    // dropped by the cast.
    idealWidth = (int) textWidth (regularFont (13.0f), text) + 50;
}

int ChipLook::getPopupMenuBorderSize()
{
    return 5;
}

void ChipLook::drawCornerResizer (juce::Graphics&, int, int, bool, bool)
{
}

juce::Rectangle<int> ChipLook::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                 juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText, 300.0f);
    // Rounded up because drawTooltip wraps again at the box width less 20; a width cut by a
    // fraction could push a word onto another line, for which the box has no room.
    const int tw = (int) std::ceil (layout.getWidth());
    const int th = (int) std::ceil (layout.getHeight());

    // The box is th + 14 high and goes 20 px below the pointer, or ends 10 px above it if it would
    // come within 4 px of the bottom. With th = 16, a bottom of 600 and the pointer at 560, 610
    // exceeds 596, so y = 520 and the box ends at 550.
    int y = screenPos.y + th + 34 > parentArea.getBottom() - 4 ? screenPos.y - th - 24 : screenPos.y + 20;
    if (y < parentArea.getY() + 4)
        y = parentArea.getY() + 4;
    else
        y = juce::jmin (y, juce::jmax (parentArea.getY() + 4, parentArea.getBottom() - (th + 14) - 4));

    // The right limit leaves room for the box (tw + 20) and a 4 px margin. The inner jmax keeps it
    // from falling below the left limit when the tooltip is wider than the area; the box then
    // starts at the left margin.
    const int x = juce::jlimit (parentArea.getX() + 4,
                                juce::jmax (parentArea.getX() + 4, parentArea.getRight() - tw - 24),
                                screenPos.x + 12);
    return { x, y, tw + 20, th + 14 };
}

void ChipLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;
    g.setColour (palette::card);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);
    g.setColour (palette::outline);
    g.drawRoundedRectangle (outlineOf (w, h), 5.0f, 1.0f);

    // The insets of 10 and 7 are half of the 20 and 14 that getTooltipBounds adds.
    tooltipLayout (text, w - 20.0f).draw (g, { 10.0f, 7.0f, juce::jmax (w - 20.0f, 0.0f), juce::jmax (h - 14.0f, 0.0f) });
}
