#pragma once

#include <juce_core/juce_core.h>

/*  The names the export and drag-out commands give their files. Pure
    (except desktopFolder, which asks the system); any thread. */

/** The user's desktop folder (the XDG one), else the home folder. */
juce::File desktopFolder();

/** A take's name up to its last "." (the whole name without one), made a
    legal file name. */
juce::String takeBaseName (const juce::String& takeName);
