#include <gtest/gtest.h>

#include "HelperProcess.h"
#include "LinkFixtures.h"
#include "ScopedEnv.h"

#include <algorithm>
#include <thread>

using namespace linktest;

namespace
{
juce::File instancesFolder() { return linkFolder().getChildFile ("instances"); }

juce::File otherInstanceFile (char digit)
{
    return instancesFolder().getChildFile (juce::String::repeatedString (juce::String::charToString (digit), 32) + ".json");
}

std::vector<std::pair<int, juce::String>> listed (const VelmoraVocalProcessor& p)
{
    std::vector<std::pair<int, juce::String>> out;
    for (const auto& e : listLinkInstances (p))
        out.emplace_back (e.scale, e.name);
    std::sort (out.begin(), out.end());
    return out;
}

int countOf (const juce::String& text, const juce::String& part)
{
    int n = 0;
    for (int i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
        ++n;
    return n;
}
} // namespace

TEST (LinkFolder, TheFolderIsTheUsersOwnPrivateOneAndTheLinkStaysOffWithoutIt)
{
    const auto data = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}));
    EXPECT_EQ (linkFolder(), data.getChildFile ("Velmora Vocal/Link"));
    {
        LinkedPlugin plugin;
        EXPECT_TRUE (linkFolder().isDirectory());
        EXPECT_EQ (modeOf (linkFolder()), 0700);
    }
    {
        ScopedEnv xdg ("XDG_DATA_HOME", std::nullopt);
        ScopedEnv home ("HOME", "/home/someone");
        EXPECT_EQ (linkFolder(), juce::File ("/home/someone/.local/share/Velmora Vocal/Link"));
    }

    // Neither an absolute data folder nor an absolute home: no relative path, no link.
    for (const char* given : { "", "relative/home" })
    {
        ScopedEnv xdg ("XDG_DATA_HOME", "relative/data");
        ScopedEnv home ("HOME", given);
        EXPECT_EQ (linkFolder(), juce::File()) << given;
        LinkedPlugin plugin;
        plugin.p.userKey = 4;
        plugin.p.writeLinkInstance();
        EXPECT_EQ (plugin.p.linkId.load(), 0) << given;
        EXPECT_EQ (linkInstanceFile (plugin.p), juce::File());
        EXPECT_FALSE (plugin.p.sendLinkCommand (1, 0.0));
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative").exists());
    }
}

TEST (LinkFolder, TheLinkIdIsDrawnTakenFromTheParameterAndRedrawnOnAClash)
{
    const auto before = logLength();
    {
        LinkedPlugin fresh;
        const int id = fresh.p.linkId.load();
        EXPECT_GE (id, 1);
        EXPECT_LE (id, 99998);
        EXPECT_EQ (fresh.p.linkParameter->get(), (float) id / 100000.0f);
        const auto line = "Velmora Link: this instance is " + juce::String (id) + " ("
                          + linkFolder().getChildFile (juce::String (id) + ".json").getFullPathName() + ")";
        for (int i = 0; i < 3; ++i)
            fresh.p.pollLink();
        EXPECT_EQ (fresh.p.linkId.load(), id);
        EXPECT_EQ (countOf (logSince (before), line), 1);

        // Automation that moves the parameter is undone on the next tick.
        fresh.p.linkParameter->setValueNotifyingHost (0.3f);
        fresh.p.pollLink();
        EXPECT_EQ (fresh.p.linkId.load(), id);
        EXPECT_EQ (linkIdOfParameter (fresh.p.linkParameter->get()), id);
    }

    // A project reload brings the id in the parameter: kept, nothing written.
    const auto reload = logLength();
    LinkedPlugin restored (44100.0, 0.12345f);
    EXPECT_EQ (restored.p.linkId.load(), 12345);
    EXPECT_FALSE (logSince (reload).contains ("this instance is 12345"));

    // A second instance restored with the same value sees the clash and draws anew.
    LinkedPlugin twin (44100.0, 0.12345f);
    EXPECT_NE (twin.p.linkId.load(), 12345);
    EXPECT_EQ (linkIdOfParameter (twin.p.linkParameter->get()), twin.p.linkId.load());
    EXPECT_TRUE (logSince (reload).contains ("this instance is " + juce::String (twin.p.linkId.load())));

    LinkedPlugin full (44100.0, 1.0f);
    EXPECT_EQ (full.p.linkId.load(), 100000);

    // Standalone processors have no link.
    VelmoraVocalProcessor standalone;
    standalone.standalone = true;
    standalone.pollLink();
    EXPECT_EQ (standalone.linkId.load(), 0);

    // Every id survives its trip through the parameter.
    int lost = 0;
    for (int id = 1; id <= 100000; ++id)
        lost += linkIdOfParameter ((float) id / 100000.0f) != id ? 1 : 0;
    EXPECT_EQ (lost, 0);
}

TEST (LinkFolder, AFolderThatIsNotTheUsersPrivateOneKeepsTheLinkOff)
{
    const auto folder = linkFolder();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    ::chmod (folder.getFullPathName().toRawUTF8(), 0775); // others of the group may write into it

    const auto before = logLength();
    {
        LinkedPlugin plugin;
        EXPECT_EQ (plugin.p.linkId.load(), 0);
        EXPECT_EQ (modeOf (folder), 0775); // left as it is
        EXPECT_FALSE (plugin.p.sendLinkCommand (1, 0.0));
        EXPECT_EQ (countOf (logSince (before), "Velmora Link: off; " + folder.getFullPathName() + " is not a private folder"), 1);
    }

    // Once only the user may write into it, it is made private and the link starts.
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    LinkedPlugin plugin;
    EXPECT_GE (plugin.p.linkId.load(), 1);
    EXPECT_EQ (modeOf (folder), 0700);
}

TEST (LinkFolder, AnInstanceTornDownOnAHostThreadIsNeverReadByTheIdCheck)
{
    LinkedPlugin checking (44100.0, 0.12345f);
    auto other = std::make_unique<VelmoraVocalProcessor>();
    other->linkId = 777;

    // This (the message) thread keeps checking its id while a host thread
    // tears the other instance down; the teardown goes on after its 2 s
    // wait for the message thread.
    std::atomic<bool> gone { false };
    std::thread host ([&] { other.reset(); gone = true; });
    int checks = 0;
    while (! gone.load())
    {
        checking.p.linkId = 0;
        checking.p.pollLink();
        ++checks;
    }
    host.join();
    EXPECT_GT (checks, 0);
    EXPECT_EQ (checking.p.linkId.load(), 12345);
}

// Runs only as the helper process of the test below, in the same home: an
// instance that advertises its scale until the test releases it.
TEST (LinkHelperProcess, AdvertisesItsScaleUntilReleased)
{
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_LINK_HELPER", {}) != "1")
        GTEST_SKIP() << "only as a helper process";
    {
        VelmoraVocalProcessor helper;
        helper.userKey = 7;
        helper.trackName = "Helper";
        helper.writeLinkInstance();
        const auto release = linkFolder().getChildFile ("release-helper");
        ASSERT_TRUE (pumpUntil ([&] { return release.exists(); }, 20000));
    }
}

TEST (LinkFolder, InstancesListEachOtherByAgeOwnScaleAndDuplicates)
{
    instancesFolder().deleteRecursively();
    linkFolder().getChildFile ("release-helper").deleteFile();
    VelmoraVocalProcessor a;
    auto b = std::make_unique<VelmoraVocalProcessor>();
    a.userKey = 3;
    b->userKey = 5;
    b->trackName = "Bass";
    a.writeLinkInstance();
    b->writeLinkInstance();

    juce::ChildProcess helper;
    ASSERT_TRUE (startHelperProcess (helper, "LinkHelperProcess.AdvertisesItsScaleUntilReleased", "VELMORA_LINK_HELPER"));
    const auto fileCount = [] { return instancesFolder().getNumberOfChildFiles (juce::File::findFiles, "*.json"); };
    ASSERT_TRUE (pumpUntil ([&] { return fileCount() == 3; }, 20000));

    const std::vector<std::pair<int, juce::String>> both { { 5, "Bass" }, { 7, "Helper" } };
    EXPECT_EQ (listed (a), both);

    // Another file with b's scale, one with a's own scale, one written 7 s
    // ago and one 5 s ago.
    otherInstanceFile ('1').replaceWithText ("{\"name\": \"Also five\", \"scale\": 5}");
    otherInstanceFile ('2').replaceWithText ("{\"name\": \"Like a\", \"scale\": 3}");
    otherInstanceFile ('3').replaceWithText ("{\"name\": \"Gone\", \"scale\": 9}");
    otherInstanceFile ('4').replaceWithText ("{\"scale\": 10}");
    age (otherInstanceFile ('3'), 7000);
    age (otherInstanceFile ('4'), 5000);
    const auto all = listed (a);
    ASSERT_EQ (all.size(), 3u);
    EXPECT_EQ (all[0].first, 5); // one entry per scale, whichever file came first
    EXPECT_EQ (all[1], (std::pair<int, juce::String> { 7, "Helper" }));
    EXPECT_EQ (all[2], (std::pair<int, juce::String> { 10, "" }));
    for (char c : { '1', '2', '3', '4' })
        otherInstanceFile (c).deleteFile();

    // The helper ends: its file goes with it.
    linkFolder().getChildFile ("release-helper").replaceWithText ("");
    ASSERT_TRUE (helper.waitForProcessToFinish (20000));
    EXPECT_EQ (helper.getExitCode(), 0u) << helper.readAllProcessOutput();
    EXPECT_EQ (listed (a), (std::vector<std::pair<int, juce::String>> { { 5, "Bass" } }));

    // No scale chosen and no key: b's file goes; so does it with b.
    b->userKey = -1;
    b->writeLinkInstance();
    EXPECT_FALSE (linkInstanceFile (*b).exists());
    b->userKey = 5;
    b->writeLinkInstance();
    EXPECT_TRUE (linkInstanceFile (*b).existsAsFile());
    const auto bFile = linkInstanceFile (*b);
    b.reset();
    EXPECT_FALSE (bFile.exists());
    EXPECT_TRUE (listed (a).empty());
    linkFolder().getChildFile ("release-helper").deleteFile();
}

TEST (LinkFolder, HostileInstanceFilesAreSkippedWithoutBlockingAndNeverWrittenThrough)
{
    instancesFolder().deleteRecursively();
    instancesFolder().createDirectory();
    VelmoraVocalProcessor p;
    p.userKey = 2;

    makeFifo (otherInstanceFile ('a'));
    const auto someFolder = scratch ("instance-folder");
    makeSymlink (otherInstanceFile ('b'), someFolder);
    otherInstanceFile ('c').replaceWithText ("\x01\x02 not json at all");
    otherInstanceFile ('d').replaceWithText (juce::String::repeatedString ("[", 100000));
    otherInstanceFile ('e').replaceWithText ("{\"scale\": 6, \"name\": \"" + juce::String::repeatedString ("x", 70000) + "\"}");
    otherInstanceFile ('f').replaceWithText ("[6]");
    instancesFolder().getChildFile ("short.json").replaceWithText ("{\"scale\": 8}");
    otherInstanceFile ('9').replaceWithText ("{\"name\": \"Good\", \"scale\": 4}");
    const auto list = listed (p);
    EXPECT_EQ (list, (std::vector<std::pair<int, juce::String>> { { 4, "Good" } }));

    // A symlink at the instance's own name is replaced, not written through.
    const auto outside = scratch ("instance-outside").getChildFile ("precious.txt");
    outside.replaceWithText ("keep me");
    makeSymlink (linkInstanceFile (p), outside);
    p.writeLinkInstance();
    EXPECT_EQ (outside.loadFileAsString(), "keep me");
    EXPECT_TRUE (linkfiles::isPlainRegularFile (linkInstanceFile (p)));
    EXPECT_EQ (juce::JSON::parse (linkInstanceFile (p).loadFileAsString()).getProperty ("scale", -1), juce::var (2));
    instancesFolder().deleteRecursively();
}
