#pragma once

#include "ScopedEnv.h"

#include <juce_core/juce_core.h>

#include <string>

/*  A test that needs a second process runs this test executable again as its
    helper: the helper runs only the one test named, and the environment
    variable tells that test it is the helper (run on its own, the helper's
    test finds the variable unset and skips itself). The helper inherits the
    tests' temporary home (VELMORA_TEST_HOME), so both processes see the same
    files. */

/** Starts the helper running the test `test` ("Suite.Name") with
    `variable` set to `value` in its environment. False when it did not start. */
inline bool startHelperProcess (juce::ChildProcess& helper, const juce::String& test, const char* variable,
                                const std::string& value = "1")
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ScopedEnv asHelper (variable, value);
    return helper.start (juce::StringArray { self, "--gtest_filter=" + test });
}

