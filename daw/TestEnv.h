#pragma once

#include <juce_core/juce_core.h>

/** True for the executable names of the project's two test hosts,
    "VelmoraVocalAraTest" and "VelmoraVocalMatchTest" (case-sensitive; the
    name without folder and extension). */
bool isTestHostName (const juce::String& executableName);

/** The environment variable's value (an empty one too) in the test hosts;
    null when it is not set and, in every other process, always null. The
    first call decides once for the process from the name of its executable.
    Any thread. */
const char* testEnv (const char* name);
