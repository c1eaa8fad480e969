#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VelmoraVocalEditor;

/*  The question a save asks before it writes over a file its chooser did
    not name. The save choosers ask before they replace the file chosen, but
    a command that sets the extension of the name typed ("Song" saved as
    "Song.velmora", "song.aiff" exported as "song.wav") writes another file
    than the one the chooser asked about: that file is only replaced once
    the user says so here.

    Message thread. */

/** True when writing file (the chooser's answer chosen with the command's
    extension) would replace something the chooser did not ask about: file
    is not chosen, and its folder holds a file or a link of that name. */
bool replacesUnasked (const juce::File& chosen, const juce::File& file);

/** Calls write at once unless replacesUnasked; else asks over the editor
    whether to replace file with what (a phrase such as "the mix"), and calls
    write when the answer is "Replace" and the editor still exists. */
void askBeforeReplacing (VelmoraVocalEditor& editor, const juce::File& chosen, const juce::File& file, const juce::String& what,
                         std::function<void (VelmoraVocalEditor&)> write);
