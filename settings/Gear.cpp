#include "settings/Gear.h"

#include "ui/Palette.h"
#include "ui/Placeholder.h"

namespace settingsui
{
Gear::Gear()
{
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);
}

void Gear::mouseUp (const juce::MouseEvent& e)
{
    if (getLocalBounds().contains (e.getPosition()) && onClick)
        onClick();
}

void Gear::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Gear");
    if (active)
    {
        g.setColour (palette::accent);
        g.drawRect (getLocalBounds(), 1);
    }
}
} // namespace settingsui
