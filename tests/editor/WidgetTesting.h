#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for driving and looking at widgets without a real pointer.

/** A mouse event at pos in c's coordinates, as the framework would send it. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos,
                                 juce::ModifierKeys mods = {}, std::optional<juce::Point<float>> downAt = {},
                                 int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, downAt.value_or (pos), now, clicks, false);
}

inline juce::ModifierKeys shiftHeld()
{
    return juce::ModifierKeys (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier);
}

/** The component painted on its own into an opaque image over background. */
inline juce::Image snapshotOf (juce::Component& c, juce::Colour background = juce::Colour (0xff111111))
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);
    g.drawImageAt (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), 0, 0);
    return image;
}

/** ARGB of a pixel. */
inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

/** True when some pixel of the area has exactly this colour. */
inline bool areaHolds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) == colour)
                return true;
    return false;
}

/** True when two colours differ by at most tolerance in every channel (blending rounds). */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getAlpha() - b.getAlpha()) <= tolerance && std::abs (a.getRed() - b.getRed()) <= tolerance
           && std::abs (a.getGreen() - b.getGreen()) <= tolerance && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** True when some pixel of the area is near this colour. */
inline bool areaHoldsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                return true;
    return false;
}
