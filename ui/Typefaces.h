#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/*  The editor's four typefaces and the small text helpers shared by the
    editor, the note editor and the settings sheet.

    Every text of the program is set in one of four typefaces compiled into
    the program: DM Sans Regular, DM Sans Medium, DM Sans SemiBold and Geist
    Mono Regular. Medium and SemiBold are separate font files used as
    typefaces of their own, never as a bold style of DM Sans.

    Each typeface is parsed once per process, on the first call of its getter
    (a thread-safe function-local static), and released at exit. The getters
    may be called from any thread; each call only wraps the shared typeface in
    a light font object, so paint code calls them freely. */

/** A typeface made from the bytes of a font file held in memory. */
juce::Typeface::Ptr typefaceFromData (const void* data, size_t size);

/** A font of a typeface at a pixel height, with nothing else changed. */
juce::Font fontOf (juce::Typeface::Ptr typeface, float height);

juce::Font regularFont (float height);
juce::Font mediumFont (float height);
juce::Font semiBoldFont (float height);
juce::Font monoFont (float height);

/** Width in pixels of text set on one line in font (0 for an empty text). */
float textWidth (const juce::Font& font, const juce::String& text);

/** "C4" for 60, "A#3" for 58, "B-1" for -1: sharps, octave -1 at MIDI 0. */
juce::String noteName (int midi);

/** "m:ss" of whole seconds; negative times show as 0:00. */
juce::String timeText (double seconds);

/** The colour of harmony voice `voice` (any integer; the four colours repeat). */
juce::Colour harmonyColour (int voice);
