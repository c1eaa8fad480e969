#pragma once

#include <juce_core/juce_core.h>

/** The program's data folder: "Velmora Vocal" in the user's data folder
    (its "Logs", "Cache", "takes" and "Models" folders, the voice profile and
    the standalone program's "session.bin"). Runs the one-time settings
    migration first; the folder is not created here. Any thread. */
juce::File appDataFolder();
