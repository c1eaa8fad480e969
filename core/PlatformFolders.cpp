#include "core/PlatformFolders.h"

namespace
{
juce::File xdgFolder (const char* variable, const char* fallbackUnderHome)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    if (juce::File::isAbsolutePath (value))
        return juce::File (value);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackUnderHome);
}
} // namespace

juce::File userConfigFolder() { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }

juce::File userDataFolder() { return xdgFolder ("XDG_DATA_HOME", ".local/share"); }
