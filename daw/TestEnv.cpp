#include "daw/TestEnv.h"

#include <cstdlib>

bool isTestHostName (const juce::String& executableName)
{
    return executableName == "VelmoraVocalAraTest" || executableName == "VelmoraVocalMatchTest";
}

const char* testEnv (const char* name)
{
    // The process's own executable (in a plug-in, the host's, not the module).
    static const bool inTestHost
        = isTestHostName (juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileNameWithoutExtension());
    return inTestHost ? std::getenv (name) : nullptr;
}
