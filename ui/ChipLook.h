#pragma once

#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The editor's look-and-feel: dark and flat, with rounded chips whose hover
    and toggle states fade in and out.

    The editor owns one ChipLook and sets it on itself, so every framework
    button, tooltip and popup menu below it is drawn here, and the editor's
    own widgets ask it for animated values.

    Animation engine. Any component may ask, from its paint code, for a value
    keyed by (component, id) that moves toward a target: animatedValue returns
    the value shown now and sets the target. A value seen for the first time
    shows at once. While some value moves, an 8 ms timer steps every entry by
    1 - exp(-dt / 45) of its distance (dt in ms of wall time, whatever the
    timer's real rate), snaps it when within 0.01, repaints its component and
    stops once nothing moves. Entries hold weak references; the entry of a
    deleted component goes at the next step. The look itself uses id 0 for a
    button's toggle amount and id 1 for its hover amount.

    Message thread only: paint code and the timer both run there. */
class ChipLook : public juce::LookAndFeel_V4,
                 public juce::Timer
{
public:
    /** A clock in milliseconds with sub-millisecond resolution. */
    using Clock = std::function<double()>;

    /** The clock defaults to juce::Time::getMillisecondCounterHiRes; tests pass their own. */
    explicit ChipLook (Clock clock = {});
    ~ChipLook() override;

    /** The value of (component, id) shown now; makes target its target. Paint code only. */
    float animatedValue (juce::Component& component, int id, float target);

    /** The chip behind a button: a hover fill, and an outline when it is connected
        on a side (bit 1 left, bit 2 right; connected sides get square corners). */
    void drawChip (juce::Graphics&, juce::Rectangle<float> bounds, int connectedEdges, float hoverAmount);

    /** Moves every animated value one step; the 8 ms timer runs it while a value moves. */
    void timerCallback() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** The animation period in milliseconds. */
    static constexpr int frameMs = 8;
    /** The fade's time constant in milliseconds. */
    static constexpr double timeConstantMs = 45.0;

private:
    struct Animation
    {
        juce::WeakReference<juce::Component> component;
        int id = 0;
        float current = 0.0f;
        float target = 0.0f;
    };

    Clock clock;
    std::vector<Animation> animations;
    double lastTickMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChipLook)
};
