#pragma once

#include <juce_graphics/juce_graphics.h>

/*  The small pictures of the button guide's cards: a few notes of the roll,
    a pitch line before and after an edit, a pointer with click rings, a
    waveform, a slider. Vector drawings made of a handful of shared
    elements, so they scale with the card; never cached.

    Picture n (1 to 54; numbers without a picture, and any outside that
    range, draw nothing) is drawn into area, the card's picture box reduced
    by 6 on every side. The caller clips to the box and saves and restores
    the graphics state; colour and font are changed freely. Paint code. */
void paintGuideFigure (juce::Graphics& g, juce::Rectangle<float> area, int n);
