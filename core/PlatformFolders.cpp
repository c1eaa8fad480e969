/*
 * Works out the per-user folders from the XDG variables, with a path under the home folder as
 * fallback. Nothing is created or looked up on disk for the result.
 */
#include "core/PlatformFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace
{
juce::File xdgFolder (const char* variable, const char* fallbackUnderHome)
{
    // An unset variable reads as empty, which is not absolute, so it takes the fallback just as a
    // relative value does.
    const auto value = juce::SystemStats::getEnvironmentVariable (variable, {});
    if (juce::File::isAbsolutePath (value))
        return juce::File (value);
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackUnderHome);
}
} // namespace

juce::File userConfigFolder() { return xdgFolder ("XDG_CONFIG_HOME", ".config"); }

juce::File userDataFolder() { return xdgFolder ("XDG_DATA_HOME", ".local/share"); }

juce::File userDataFolderIfKnown()
{
    // Only a path from the root counts ("~" would be expanded from HOME).
    const auto absolute = [] (const juce::String& path) { return path.startsWithChar ('/'); };
    const auto data = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    if (absolute (data))
        return juce::File (data);

    juce::String home;
    // A HOME that is set but empty or relative still keeps the account from being asked, and ends
    // in an empty File.
    if (const char* given = std::getenv ("HOME"))
        home = juce::String::fromUTF8 (given);
    else if (const auto* account = ::getpwuid (::getuid()); account != nullptr && account->pw_dir != nullptr)
        home = juce::String::fromUTF8 (account->pw_dir);
    if (! absolute (home))
        return {};
    return juce::File (home).getChildFile (".local/share");
}
