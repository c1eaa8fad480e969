#include "noteeditor/TrackTabs.h"

#include "ui/Placeholder.h"

bool TrackTabs::setContents (Contents newContents)
{
    if (newContents == contents)
        return false;

    contents = std::move (newContents);
    repaint();
    return true;
}

void TrackTabs::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Tracks");
}
