#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Plug-ins are created and destroyed on this, the host's message thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
