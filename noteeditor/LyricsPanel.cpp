#include "noteeditor/LyricsPanel.h"

#include "ui/Placeholder.h"

void LyricsPanel::showWord (int word)
{
    if (word >= 0 && word < (int) words.size())
        shownWord = word;
}

void LyricsPanel::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Words");
}
