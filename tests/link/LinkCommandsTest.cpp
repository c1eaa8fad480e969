#include <gtest/gtest.h>

#include "daw/AraFakeHost.h"
#include "LinkFixtures.h"

using namespace linktest;

namespace
{
juce::File commandFile (const VelmoraVocalProcessor& p)
{
    return linkFolder().getChildFile (juce::String (p.linkId.load()) + ".cmd");
}

// The command part of the file ("play", "seek 1.000000", ...), after its time.
juce::String commandIn (const VelmoraVocalProcessor& p)
{
    return commandFile (p).loadFileAsString().fromFirstOccurrenceOf (" ", false, false);
}
} // namespace

TEST (LinkCommands, TheDeviceHearsCommandsWhileItsHeartbeatIsFresh)
{
    LinkedPlugin plugin;
    auto& p = plugin.p;
    FakeDevice device;

    device.beat (2900);
    const auto before = juce::Time::currentTimeMillis();
    EXPECT_TRUE (p.sendLinkCommand (1, 0.0));
    const auto text = commandFile (p).loadFileAsString();
    const auto time = text.upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
    EXPECT_GE (time, before);
    EXPECT_LE (time, juce::Time::currentTimeMillis());
    EXPECT_EQ (text, juce::String (time) + " play");

    // The commands' texts, each sent on a fresh heartbeat so that a slow
    // machine cannot age the one above past the limit between sends.
    struct Case
    {
        int kind;
        double seconds;
        const char* command;
    };
    for (const auto& c : { Case { 0, 12.5, "seek 12.500000" }, Case { 0, 0.0, "seek 0.000000" }, Case { 2, 3.0, "stop" },
                           Case { 7, 0.0, "stop" } })
    {
        device.beat (0);
        ASSERT_TRUE (p.sendLinkCommand (c.kind, c.seconds)) << c.command;
        EXPECT_EQ (commandIn (p), c.command);
    }

    // A heartbeat 3 s old: the device is not there.
    device.beat (3000);
    commandFile (p).deleteFile();
    EXPECT_FALSE (p.sendLinkCommand (1, 0.0));
    EXPECT_FALSE (commandFile (p).exists());
    device.folder.getChildFile ("alive").deleteFile();
    EXPECT_FALSE (p.sendLinkCommand (1, 0.0));
}

TEST (LinkCommands, NothingIsSentWithoutALinkIdStandaloneOrWhenTheWriteFails)
{
    FakeDevice device;
    device.beat (0);
    for (const auto& earlier : device.folder.findChildFiles (juce::File::findFiles, false, "*.cmd"))
        earlier.deleteFile();

    // Before the first tick there is no link id: the processor plays by itself.
    VelmoraVocalProcessor unpaired;
    {
        auto take = std::make_shared<AnalysisResult>();
        take->duration = 5.0;
        const std::lock_guard<std::mutex> lock (unpaired.analysis.mutex);
        unpaired.analysis.currentResult = take;
    }
    EXPECT_FALSE (unpaired.sendLinkCommand (1, 0.0));
    unpaired.playOrStop();
    EXPECT_TRUE (unpaired.ownPlaying.load());
    EXPECT_TRUE (device.folder.findChildFiles (juce::File::findFiles, false, "*.cmd").isEmpty());

    LinkedPlugin standalone;
    standalone.p.standalone = true;
    EXPECT_FALSE (standalone.p.sendLinkCommand (1, 0.0));

    // The command file's name is taken by a folder: the write fails and says so.
    LinkedPlugin blocked;
    commandFile (blocked.p).createDirectory();
    EXPECT_FALSE (blocked.p.sendLinkCommand (1, 0.0));
    EXPECT_TRUE (commandFile (blocked.p).isDirectory());
    commandFile (blocked.p).deleteRecursively();

    // A symlink there is replaced, never written through.
    const auto outside = scratch ("command-outside").getChildFile ("precious.txt");
    outside.replaceWithText ("keep me");
    makeSymlink (commandFile (blocked.p), outside);
    EXPECT_TRUE (blocked.p.sendLinkCommand (2, 0.0));
    EXPECT_EQ (outside.loadFileAsString(), "keep me");
    EXPECT_TRUE (linkfiles::isPlainRegularFile (commandFile (blocked.p)));
}

TEST (LinkCommands, TheTransportAsksTheDeviceAfterTheDawDeclines)
{
    FakeDevice device;
    device.beat (0);
    LinkedPlugin plugin;
    auto& p = plugin.p;
    p.hostPlaying = false;
    p.playOrStop();
    EXPECT_EQ (commandIn (p), "play");
    EXPECT_FALSE (p.ownPlaying.load());
    p.hostPlaying = true;
    p.playOrStop();
    EXPECT_EQ (commandIn (p), "stop");
    p.goTo (0.0);
    EXPECT_EQ (commandIn (p), "seek 0.000000");

    // When the DAW takes the request through ARA, the device hears nothing.
    fakehost::FakeDaw daw;
    LinkedPlugin bound;
    commandFile (bound.p).deleteFile();
    daw.bind (bound.p, ara::playbackRendererRole);
    bound.p.playOrStop();
    bound.p.goTo (2.0);
    EXPECT_FALSE (commandFile (bound.p).exists());
}
