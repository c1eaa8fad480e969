#include "noteeditor/NotesCard.h"

#include "ui/Placeholder.h"

NotesCard::NotesCard()
{
    setSize (cardWidth, cardHeight);
}

void NotesCard::visibilityChanged()
{
    if (onShownChanged)
        onShownChanged (isVisible());
}

void NotesCard::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Notes");
}
