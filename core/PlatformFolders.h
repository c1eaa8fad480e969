#pragma once

#include <juce_core/juce_core.h>

/*  The user's folders on Linux, in place of the Windows application-data
    folders: the roaming one is the configuration folder, the local one the
    data folder. Any thread. */

/** $XDG_CONFIG_HOME when set and absolute, else ~/.config. */
juce::File userConfigFolder();

/** $XDG_DATA_HOME when set and absolute, else ~/.local/share. */
juce::File userDataFolder();

/** The user's data folder as userDataFolder gives it, but only when it can
    be known: $XDG_DATA_HOME when absolute, else an absolute $HOME (or, with
    HOME unset, the account's home folder) and ".local/share" in it; an
    empty File otherwise, never a path relative to the working folder. */
juce::File userDataFolderIfKnown();
