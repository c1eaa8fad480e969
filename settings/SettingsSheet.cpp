#include "settings/SettingsSheet.h"

#include "ui/Placeholder.h"

SettingsSheet::SettingsSheet (Callbacks callbacksToUse) : callbacks (std::move (callbacksToUse)) {}

void SettingsSheet::refresh()
{
    if (callbacks.barsFrom)
        barsFrom = callbacks.barsFrom();
    if (callbacks.tempo)
        tempo = callbacks.tempo();
    if (callbacks.beatsPerBar)
        beatsPerBar = callbacks.beatsPerBar();
    if (callbacks.followPlayhead)
        followPlayhead = callbacks.followPlayhead();
    singingTempo = callbacks.singingTempo ? callbacks.singingTempo() : juce::String();
    takesLearnt = callbacks.takesLearnt ? callbacks.takesLearnt() : 0;
    repaint();
}

void SettingsSheet::paint (juce::Graphics& g)
{
    ++paintCount;
    paintPlaceholder (g, getLocalBounds(), "Settings");
}
