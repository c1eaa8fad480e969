#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The stand-in look of a panel whose own drawing is not there yet: a dark
    card with a thin frame and the panel's name in its middle, in the
    editor's palette. Components that paint this count their paints, so
    tests can tell that a refresh with nothing changed repainted nothing.
    Message thread (paint code). */
void paintPlaceholder (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& name);
