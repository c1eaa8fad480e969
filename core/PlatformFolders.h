#pragma once

#include <juce_core/juce_core.h>

/*  The user's folders on Linux, in place of the Windows application-data
    folders: the roaming one is the configuration folder, the local one the
    data folder. Any thread. */

/** $XDG_CONFIG_HOME when set and absolute, else ~/.config. */
juce::File userConfigFolder();

/** $XDG_DATA_HOME when set and absolute, else ~/.local/share. */
juce::File userDataFolder();
