#include "noteeditor/LaneStrip.h"

#include "editor/Placeholder.h"

LaneStrip::LaneStrip (NoteView& view) : noteView (view) {}

void LaneStrip::setCompare (int mode)
{
    profile.compare = juce::jlimit (0, 2, mode);
    if (onChanged)
        onChanged();
}

void LaneStrip::takeAsReference() {}

void LaneStrip::refreshCompare() {}

void LaneStrip::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Lanes");
}
