#include "settings/ShortcutSheet.h"

#include "ui/Placeholder.h"

ShortcutSheet::ShortcutSheet()
{
    setAlwaysOnTop (true);
}

void ShortcutSheet::showPage (int newPage)
{
    page = juce::jlimit (0, numPages - 1, newPage);
    repaint();
}

int ShortcutSheet::sectionTop (int step) const
{
    for (const auto& entry : guideEntries)
        if (entry.step == step)
            return entry.top;
    return -1;
}

void ShortcutSheet::scrollTo (int y)
{
    scrollTop = juce::jmax (0, y);
    repaint();
}

void ShortcutSheet::mouseDown (const juce::MouseEvent&)
{
    if (onClose)
        onClose();
}

void ShortcutSheet::paint (juce::Graphics& g)
{
    ++paintCount;
    static const char* const pageNames[numPages] = { "Keys and moves", "Buttons", "In your DAW" };
    paintPlaceholder (g, getLocalBounds(), pageNames[page]);
}
