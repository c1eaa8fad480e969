/*
 * Builds the data folder's path after running the settings migration.
 */
#include "core/AppDataFolder.h"
#include "core/PlatformFolders.h"
#include "core/Settings.h"

juce::File appDataFolder()
{
    migrateOldSettings();
    return userDataFolder().getChildFile ("Velmora Vocal");
}
