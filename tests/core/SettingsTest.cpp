/*
 * Checks Settings, the process-wide store of preferences, by what it leaves on disk, and the move
 * of an earlier settings folder to the current one. The tests write through Settings::set and then
 * parse the XML file themselves, so the stored format is checked apart from the class's own
 * reader. Change messages arrive while the message loop runs, so the notification test alternates
 * pollFile and pumpMessages. The singleton and its file outlast a single test, and the first test
 * demands that no file exists yet, so it must run before anything else writes to the same home
 * folder.
 */
#include <gtest/gtest.h>

#include "HelperProcess.h"
#include "core/AppDataFolder.h"
#include "core/AraLog.h"
#include "core/PlatformFolders.h"
#include "core/Settings.h"

namespace
{
juce::File scratchFolder (const char* name)
{
    // The random suffix keeps a folder left behind by an aborted run from being taken for this
    // run's.
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-settings-" + juce::String (name) + "-" + juce::String (juce::Random::getSystemRandom().nextInt()));
    f.createDirectory();
    return f;
}

struct ChangeCounter final : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// ChangeBroadcaster delivers its messages asynchronously on the message thread, so a listener's
// count stays unchanged until this has run the loop.
void pumpMessages (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

TEST (Settings, DefaultsWithoutAFileAndNothingWrittenUntilTheFirstSet)
{
    auto& s = Settings::instance();
    const auto file = s.settingsFile();
    EXPECT_EQ (file, userConfigFolder().getChildFile ("Velmora Vocal/Velmora Vocal.xml"));
    EXPECT_FALSE (file.exists());

    // A new key fails here until the number is raised, a reminder to look at its default as well.
    ASSERT_EQ (Settings::keys().size(), 19u);
    // Reading the underlying file with a fallback of its own tells a stored value from a default:
    // a default copied into the store would come back instead of "unset".
    for (const auto& key : Settings::keys())
        EXPECT_EQ (s.file().getValue (key.name, "unset"), "unset") << key.name;

    EXPECT_TRUE (s.getBool ("words"));
    EXPECT_FALSE (s.getBool ("midiSnap"));
    EXPECT_EQ (s.language(), "auto");
    EXPECT_EQ (s.getDouble ("auditionDb"), 0.0);
    EXPECT_EQ (s.getString ("outputDevice"), "");
    EXPECT_FALSE (file.exists());

    s.set ("midiSnap", true);
    ASSERT_TRUE (file.existsAsFile());
    auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    auto* value = xml->getChildByAttribute ("name", "midiSnap");
    ASSERT_NE (value, nullptr);
    EXPECT_EQ (value->getTagName(), "VALUE");
    EXPECT_EQ (value->getStringAttribute ("val"), "1");
    EXPECT_TRUE (s.getBool ("midiSnap"));
}

TEST (Settings, OwnWritesSendOneMessageAndPollSeesOtherWriters)
{
    auto& s = Settings::instance();
    ChangeCounter counter;
    s.addChangeListener (&counter);

    s.setMidiDefaults (true, true, false);
    pumpMessages (50);
    EXPECT_GE (counter.count, 1);
    EXPECT_FALSE (s.getBool ("midiVelocity"));

    // This process's own poll sees the text it wrote: no second message.
    counter.count = 0;
    s.pollFile();
    pumpMessages (50);
    EXPECT_EQ (counter.count, 0);

    // Another process writes the file: the next poll reloads and notifies.
    juce::ChildProcess child;
    ASSERT_TRUE (startHelperProcess (child, "SettingsChildProcess.WritesLanguage", "VELMORA_SETTINGS_CHILD"));
    // Returns once the child has closed its output at its end, so the exit code read next is
    // final.
    const auto output = child.readAllProcessOutput();
    ASSERT_EQ (child.getExitCode(), 0u) << output;

    const auto deadline = juce::Time::getMillisecondCounter() + 2000;
    // Polls until the first message arrives or two seconds have passed; the count of 1 checked
    // below then belongs to the child's write alone, as it was set back to 0 before.
    while (counter.count == 0 && juce::Time::getMillisecondCounter() < deadline)
    {
        s.pollFile();
        pumpMessages (100);
    }
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (s.language(), "de");
    EXPECT_TRUE (s.getBool ("midiSnap")); // kept from this process's write

    // The counter lives on this test's stack while the singleton lives on, so it must be taken off
    // the list before the test returns.
    s.removeChangeListener (&counter);
}

// Runs only as the child process of the test above, in the same temporary home.
TEST (SettingsChildProcess, WritesLanguage)
{
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_SETTINGS_CHILD", {}) != "1")
        GTEST_SKIP() << "only as a child process";
    Settings::instance().set ("language", "de");
}

TEST (Settings, AFileThatHoldsNoSettingsIsKeptBesideTheNewOne)
{
    auto& s = Settings::instance();
    const auto file = s.settingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // The third nests deep enough to exhaust the stack of a recursive reader.
    const juce::String deep = "<PROPERTIES>" + juce::String::repeatedString ("<a>", 200000) + "</PROPERTIES>";
    // Three ways to hold no settings: not XML at all, well-formed XML under the wrong root tag,
    // and 200,000 tags that are opened and never closed. The second carries a midiSnap value that
    // must not be taken over.
    const juce::String garbage[] = { "\x01\x02 not a settings file <<<", "<OTHER><VALUE name=\"midiSnap\" val=\"1\"/></OTHER>", deep };
    const juce::File aside[] = { file.getSiblingFile ("Velmora Vocal unreadable.xml"), file.getSiblingFile ("Velmora Vocal unreadable(2).xml"),
                                 file.getSiblingFile ("Velmora Vocal unreadable(3).xml") };
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (file.replaceWithText (garbage[i]));
        s.pollFile(); // read by another process's change: kept as it is
        EXPECT_EQ (file.loadFileAsString(), garbage[i]);
        // Writes true, false, true. In the second round midiSnap is already false from the end of
        // the first, so a set that skipped unchanged values would leave the unreadable text in
        // place.
        s.set ("midiSnap", i != 1); // the second time the value it had: saved all the same
        EXPECT_EQ (aside[i].loadFileAsString(), garbage[i]);
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "PROPERTIES");
        EXPECT_EQ (xml->getChildByAttribute ("name", "midiSnap")->getStringAttribute ("val"), i != 1 ? "1" : "0");
        EXPECT_TRUE (araLogFile().loadFileAsString().contains ("held no settings: kept as " + aside[i].getFileName()));
        // Puts the value back for the next round. The file is readable by now, so this write must
        // not set a further copy aside, which the check after the loop confirms.
        s.set ("midiSnap", false);
    }
    EXPECT_FALSE (file.getSiblingFile ("Velmora Vocal unreadable(4).xml").exists()) << "a readable file stays";
}

TEST (Settings, MigrationMovesTheOldFolderOnlyWhenTheNewOneIsMissing)
{
    const auto base = scratchFolder ("migrate");
    const auto old = base.getChildFile ("Oskel Voice");
    old.createDirectory();
    old.getChildFile ("Oskel Voice.xml").replaceWithText ("<PROPERTIES/>");
    old.getChildFile ("voice-profile.json").replaceWithText ("{}");

    // The empty File stands for a base folder that does not exist; the search has to pass over it
    // and still reach the second entry.
    migrateOldSettingsIn ({ juce::File(), base });
    const auto moved = base.getChildFile ("Velmora Vocal");
    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (moved.getChildFile ("Velmora Vocal.xml").existsAsFile());
    EXPECT_FALSE (moved.getChildFile ("Oskel Voice.xml").exists());
    EXPECT_TRUE (moved.getChildFile ("voice-profile.json").existsAsFile());

    // A second earlier folder appears: the new folder exists, nothing moves.
    old.createDirectory();
    // Text that differs from the moved profile, so that an overwrite or a merge would show in the
    // comparison below.
    old.getChildFile ("voice-profile.json").replaceWithText ("{\"old\":1}");
    migrateOldSettingsIn ({ base });
    EXPECT_TRUE (old.isDirectory());
    EXPECT_EQ (moved.getChildFile ("voice-profile.json").loadFileAsString(), "{}");

    base.deleteRecursively();
}

TEST (Settings, DataFolderFollowsTheUsersDataFolder)
{
    EXPECT_EQ (appDataFolder(), userDataFolder().getChildFile ("Velmora Vocal"));
    // The fallback "?" starts no absolute path, so the test fails rather than passes when the
    // variable is not set.
    EXPECT_TRUE (appDataFolder().getFullPathName().startsWith (juce::SystemStats::getEnvironmentVariable ("VELMORA_TEST_HOME", "?")));
}
