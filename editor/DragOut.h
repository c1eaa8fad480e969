#pragma once

#include <juce_core/juce_core.h>

/*  Drag-out: the files the editor's chips hand to another program.

    Every drag writes new files on the spot into the drag folder, "Velmora
    Vocal drags-<user id>" in the system's temporary folder, made with mode
    0700 and used only while it is the user's own private folder (a drag
    into one that is not is refused with a hint): the notes as a MIDI file,
    the singing as edited or the harmonies mixed as one WAV file, or each
    harmony voice as a WAV file in a new folder of its own. A drag never
    overwrites an earlier file (the receiving program may still be reading
    it): each takes the first free name, and nothing deletes them. Files
    dropped from this folder back on the editor are refused there.

    A name is prefix + base + suffix: the prefix is the DAW's name of the
    track made legal, and " - " (nothing without a name); the base is the
    take's name cut at its last "." and made legal ("notes" or "take"
    without an analysis); the suffix says what the file holds. A taken name
    gets a number: "verse2", "take 3_2", and in brackets after a closing
    bracket, "verse (edited)(2)", "vocal (4)".

    The commands themselves are members of VelmoraVocalEditor
    (editor/DragOut.cpp). Message thread only. */

/** The drag folder (not created). */
juce::File dragOutFolder();

/** The first free file of the drag folder for name + extension (extension
    with its dot, or empty for a folder), the folder made first; an empty
    File when the folder is refused (see above). */
juce::File freeDragFile (const juce::String& name, const juce::String& extension);
