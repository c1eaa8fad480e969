#pragma once

#include "core/DawHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The "In your DAW" page of the shortcut sheet: one card per DAW the
    program knows, with its name, a tag saying how the plug-in gets the
    audio there, numbered steps, a strip of pictures of those steps (shown
    by the card's toggle) and a closing note.

    The host is recognised once, when the guide is built, from the DawHost
    and the standalone flag it is given: that DAW's card comes first, marked
    "you are here", a shade lighter and with its pictures open. The cards
    fill one or two columns like a masonry wall; an opened card spans both.
    layOut sizes the guide; a toggle click lays it out again and calls
    onLayoutChanged, so the sheet can follow the new height.
    Message thread only. */
class DawGuide : public juce::Component
{
public:
    struct Entry
    {
        const char* name;
        const char* how;
        std::vector<const char*> steps;
        const char* note;
        /** Whether the process runs in this DAW (nullptr: never recognised). */
        bool (*detect) (const DawHost& host, bool standalone);
    };

    /** The nine DAWs, in table order. */
    static const std::vector<Entry>& entries();

    DawGuide (const DawHost& host, bool standalone);

    /** After a click changed the layout. */
    std::function<void()> onLayoutChanged;

    int columns = 2;
    /** The recognised entry, -1 none. */
    int here = -1;
    /** The display position whose toggle is under the mouse, -1 none. */
    int hovered = -1;
    /** Per entry: its pictures are shown. */
    std::vector<bool> expanded;
    /** The display order, as entry indices. */
    std::vector<size_t> order;
    /** The cards in display order, from the last layout. */
    std::vector<juce::Rectangle<float>> cards;

    /** Lays the cards out for that width, sizes the guide and returns its height. */
    float layOut (int width);
    bool showsPictures (size_t entry) const;
    /** The toggle of the card at a display position (empty for a card without pictures). */
    juce::Rectangle<float> toggleArea (int position) const;
    /** The display position whose toggle (grown by 4) holds the point, -1 none. */
    int toggleAt (juce::Point<float> point) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DawGuide)
};

/** The tag chip's colour: the note colour for "ARA" and "Velmora Link". */
juce::Colour dawTagColour (const juce::String& how);
/** A chip of the text taken off the row's left (at most what is left of it). */
void drawDawChip (juce::Graphics&, juce::Rectangle<float>& row, const juce::String& text, juce::Colour);
/** The text in that font and colour, wrapped to the width (at least 10). */
juce::TextLayout guideTextLayout (const juce::String& text, float width, const juce::Font&, juce::Colour);
float guideTextHeight (const juce::String& text, float width, const juce::Font&);
void drawGuideText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, const juce::Font&, juce::Colour);
