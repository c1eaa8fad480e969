#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/*  The DAW guide's pictures: small schematic scenes of a DAW's window, one
    per set-up step, made of the elements below (track headers, clips,
    buttons, menus, key captions, a pointer, arrows and a miniature of this
    program's editor). Every element draws with the given context and
    changes its colour and font freely. Sizes clamp at 0, so a scene too
    small to show draws nothing wrong. Paint code. */

/** White at that alpha (clamped to 0..1). */
juce::Colour dawWhite (float alpha);
/** The text in the regular face at that height, without ellipsis. */
void dawLabel (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, juce::Justification,
               juce::Colour, float fontHeight);
/** The highlight ring around the control to click. */
void dawRing (juce::Graphics&, juce::Rectangle<float> area);
void dawWaveform (juce::Graphics&, juce::Rectangle<float> area, juce::Colour);
void dawClip (juce::Graphics&, juce::Rectangle<float> area, bool selected);
/** A track's header with its name; returns the track's lane. */
juce::Rectangle<float> dawTrackHeader (juce::Graphics&, juce::Rectangle<float> area, const juce::String& name);
void dawButton (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, bool highlighted);
/** A key caption centred on the point, ringed. */
void dawKeyCap (juce::Graphics&, juce::Point<float> centre, const juce::String& text);
/** A menu from the area's top left (its height is the items'; an empty item
    is a row without text); returns the menu's height. */
float dawMenu (juce::Graphics&, juce::Rectangle<float> area, const std::vector<juce::String>& items, int highlighted);
/** A mouse pointer with its tip at the point. */
void dawPointer (juce::Graphics&, juce::Point<float> tip);
void dawArrow (juce::Graphics&, juce::Point<float> from, juce::Point<float> to, juce::Colour, bool dashed);
/** A miniature of the editor window; returns its title strip. */
juce::Rectangle<float> dawEditorWindow (juce::Graphics&, juce::Rectangle<float> area);

/** The number of pictures of a DAW guide entry (0: it has none). */
int dawPictureCount (const juce::String& entryName);
/** The plug-in's box at the right end of a lane; returns it. */
juce::Rectangle<float> dawPluginBox (juce::Graphics&, juce::Rectangle<float> lane);
/** An entry's numbered picture panels across the strip. */
void paintDawPictures (juce::Graphics&, const juce::String& entryName, juce::Rectangle<float> strip);
/** Scene `panel` (0-based) of an entry; nothing for a name it does not know. */
void paintDawScene (juce::Graphics&, const juce::String& entryName, int panel, juce::Rectangle<float> scene);
