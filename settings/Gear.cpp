#include "settings/Gear.h"

#include "editor/Placeholder.h"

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
    paintPlaceholder (g, getLocalBounds(), active ? "(*)" : "*");
}
} // namespace settingsui
