#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "../TestHome.h"

// Plug-ins are created and destroyed on this, the host's message thread.
int main (int argc, char** argv)
{
    useTemporaryHome(); // the plug-in writes its settings and log there
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
