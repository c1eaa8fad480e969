#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "TestHome.h"
#include "UpdaterFakes.h"

// The tests run on the process's message thread, as the host would run them,
// with a home and XDG folders of their own, never the real user's, and an
// updater that talks to a fake download host, never the network.
int main (int argc, char** argv)
{
    useTemporaryHome();
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    keepUpdaterOffline();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
