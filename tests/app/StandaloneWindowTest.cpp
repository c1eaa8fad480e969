/*
 * Checks how the program's window starts, saves, restores, picks its output device, runs its menu
 * and quits. The fixture clears the saved sessions and the output setting, then builds windows on
 * fake devices whose opens are counted in a log and whose messages are collected instead of shown.
 * Saves run beside the message thread, so a test calls autosave and then waits until the worker is
 * idle before it looks at the file. Setting changes arrive through the message loop, which a test
 * must pump before it can see their effect.
 */
#include "FakeAudioDevices.h"

#include "../PumpUntil.h"
#include "../core/StereoWav.h"
#include "../editor/EditorFixture.h"
#include "../persistence/BlobBytes.h"
#include "app/VelmoraVocalWindow.h"
#include "core/AppDataFolder.h"
#include "core/AraLog.h"
#include "core/Settings.h"
#include "editor/AutosaveWorker.h"
#include "editor/SessionSave.h"
#include "persistence/SessionStream.h"

#include <chrono>
#include <thread>

#include <signal.h>
#include <sys/resource.h>

namespace
{
/** A session stream of the given version whose entries name paths (no state). */
juce::MemoryBlock sessionOf (int32_t version, const juce::StringArray& paths)
{
    // The header is four letters, the version and the number of entries. With no paths that makes
    // 4 + 4 + 4 = 12 bytes, a size used further down.
    BlobBytes bytes;
    bytes.raw ("QXSN", 4).i32 (version).i32 (paths.size());
    for (const auto& path : paths)
        bytes.str (path.toRawUTF8()).i32 (0).str ("").f32 (0.0f).b (false);
    return bytes.block();
}

/** A window on the tests' own output devices, its messages caught, with no
    "session.bin" left from an earlier test. */
struct StandaloneWindow : ::testing::Test
{
    StandaloneWindow()
    {
        autosaveFile().getParentDirectory().createDirectory();
        autosaveFile().deleteFile();
        // The pattern also catches refused sessions kept under longer names, which would upset the
        // count of kept files.
        for (const auto& f : autosaveFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "session.bin*"))
            f.deleteFile();
        // An empty name stands for the default device, so each test starts on "Fake A".
        Settings::instance().set ("outputDevice", "");
        pumpUntil ([] { return false; }, 20); // the change message of that set goes before any window listens
    }

    std::unique_ptr<VelmoraVocalWindow> open (bool noDevices = false)
    {
        // Device type and devices keep a reference to the fixture's log. The fixture outlives a
        // window held in the test's body, so the log is still there when the window closes its
        // device.
        return std::make_unique<VelmoraVocalWindow> ([this, noDevices] (juce::AudioDeviceManager& manager) {
            manager.addAudioDeviceType (std::make_unique<FakeDeviceType> (devices, noDevices));
        });
    }

    const MessageRequest* shownTitled (const juce::String& title) const
    {
        for (const auto& m : messages.shown)
            if (m.title == title)
                return &m;
        return nullptr;
    }

    ShownMessages messages;
    FakeDeviceLog devices;
    juce::File folder = freshFolder ("StandaloneWindow");
};

/** Waits for the window's running autosave; false when it did not end. */
bool saved (VelmoraVocalWindow& w)
{
    // The limit keeps a save that hangs from stopping the whole run; callers assert the result
    // before they read the file.
    return w.autosaves->waitUntilIdle (std::chrono::steady_clock::now() + std::chrono::seconds (30));
}

juce::String currentOutput (VelmoraVocalWindow& w)
{
    auto* device = w.deviceManager.getCurrentAudioDevice();
    // An empty name means that no device is open.
    return device != nullptr ? device->getName() : juce::String();
}
} // namespace

TEST_F (StandaloneWindow, AFirstStartShowsAnEmptyWindowAndSavesOnlyOnceATakeFileIsOpen)
{
    auto window = open();
    EXPECT_EQ (window->getName(), "Velmora Vocal");
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff181818));
    EXPECT_TRUE (window->processor->standalone);
    ASSERT_NE (window->editor(), nullptr);
    EXPECT_EQ (&window->editor()->processor, window->processor.get());
    EXPECT_NE (window->getMenuBarComponent(), nullptr);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getTimerInterval(), 30000);
    EXPECT_EQ (currentOutput (*window), "Fake A");
    // One open shows that the start goes straight to the default device, without trying others or
    // opening it twice.
    EXPECT_EQ (devices.opens, 1);
    EXPECT_TRUE (messages.shown.empty()); // no dialog
    EXPECT_TRUE (window->processor->keptEntries.empty());

    window->autosave();
    // The wait comes first: a file that is missing while a save still runs would prove nothing.
    ASSERT_TRUE (saved (*window));
    EXPECT_FALSE (autosaveFile().exists());

    const auto take = writeStereoWav ("Window take.wav", 44100.0, 4410);
    ASSERT_TRUE (window->processor->openTakeFile (take.getFullPathName()));
    window->autosave();
    ASSERT_TRUE (saved (*window));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (autosaveFile().loadFileAsData (bytes));
    EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()), 4), "QXSN");
    EXPECT_TRUE (window->editor()->sessionFile.isEmpty()); // the autosave is not the session file

    // The window's last autosave as it closes.
    autosaveFile().deleteFile();
    // The file was deleted just before, so if it exists after this, the closing window wrote it.
    window.reset();
    EXPECT_TRUE (autosaveFile().existsAsFile());
}

TEST_F (StandaloneWindow, MissingFilesAreListedAndForgottenOnlyWhenAsked)
{
    struct Case
    {
        juce::StringArray paths;
        const char* title;
    };
    const juce::String gone = folder.getChildFile ("Gone").getFullPathName();
    for (const auto& c : { Case { { gone + "/One.wav" }, "A track's file was not found" },
                           Case { { gone + "/One.wav", gone + "/Two.wav", folder.getFullPathName() + "/Three.flac" },
                                  "Some tracks' files were not found" } })
    {
        // The two calls make two equal blocks. Both live until the end of the statement, so the
        // pointer stays valid while the file is written.
        ASSERT_TRUE (autosaveFile().replaceWithData (sessionOf (2, c.paths).getData(), sessionOf (2, c.paths).getSize()));
        messages.shown.clear();
        auto window = open();
        ASSERT_EQ (messages.shown.size(), 1u);
        // A copy, because the answers are given later, one of them after the window has gone.
        const auto dialog = messages.shown[0];
        EXPECT_EQ (dialog.title, c.title);
        juce::String expected = "These were not opened. Their notes and edits are kept in the session: when the files are back where "
                                "they were (a drive connected again), they open with them.\n";
        for (const auto& path : c.paths)
            expected << "\n" << juce::File (path).getFileName() << "  (" << juce::File (path).getParentDirectory().getFullPathName() << ")";
        EXPECT_EQ (dialog.text, expected);
        EXPECT_EQ (dialog.buttons, (juce::StringArray { "Keep them", "Forget them", "Close" }));
        EXPECT_EQ (dialog.icon, juce::MessageBoxIconType::InfoIcon);
        EXPECT_EQ (dialog.attachedTo, nullptr);
        // Every path given is missing, whether its folder exists or not, so all entries are kept
        // and none is opened.
        EXPECT_EQ ((int) window->processor->keptEntries.size(), c.paths.size());

        // "Keep them" and "Close" keep the tracks; "Forget them" clears them.
        dialog.answered (1);
        dialog.answered (0);
        EXPECT_EQ ((int) window->processor->keptEntries.size(), c.paths.size());
        dialog.answered (2);
        EXPECT_TRUE (window->processor->keptEntries.empty());

        // No take file is open: nothing rewrites "session.bin", and the next
        // start asks again. An answer after the window is gone does nothing.
        window.reset();
        dialog.answered (2);
        juce::MemoryBlock still;
        ASSERT_TRUE (autosaveFile().loadFileAsData (still));
        EXPECT_EQ (still, sessionOf (2, c.paths));
    }
}

TEST_F (StandaloneWindow, ASessionTheReaderRefusesIsKeptAsideAndTheUserToldWhere)
{
    const auto kept = autosaveFile().getSiblingFile ("session.bin.refused");
    // Two kinds of refusal: a well-formed stream whose version is 3, where the sessions read
    // elsewhere in these tests have version 2, and 20 bytes of text without the header.
    for (const auto& bytes : { sessionOf (3, { "/a.wav" }), juce::MemoryBlock ("not a session at all", 20) })
    {
        // A kept file left from the first round would make the second take another name, and the
        // comparison below would read the old one.
        kept.deleteFile();
        ASSERT_TRUE (autosaveFile().replaceWithData (bytes.getData(), bytes.getSize()));
        messages.shown.clear();
        auto window = open();
        EXPECT_FALSE (autosaveFile().exists());
        juce::MemoryBlock moved;
        ASSERT_TRUE (kept.loadFileAsData (moved));
        EXPECT_EQ (moved, bytes);
        ASSERT_EQ (messages.shown.size(), 1u);
        EXPECT_EQ (messages.lastText(), "The last session could not be opened; it was kept as " + kept.getFullPathName());
        EXPECT_TRUE (araLogFile().loadFileAsString().contains ("it was kept as " + kept.getFullPathName()));
    }

    // A kept file already there is not replaced: the next one takes a new name.
    ASSERT_TRUE (autosaveFile().replaceWithText ("another bad one"));
    // The window returned is destroyed at the end of this statement, so both its start and its
    // close have happened before the next check.
    open();
    EXPECT_TRUE (kept.existsAsFile());
    // The pattern matches the first kept file and the new one with its different name.
    EXPECT_EQ (autosaveFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "session.bin*refused").size(), 2);

    // A session of no tracks is no refusal.
    ASSERT_TRUE (autosaveFile().replaceWithData (sessionOf (2, {}).getData(), 12));
    messages.shown.clear();
    open();
    // Window opened and closed again: the file was neither moved aside nor removed.
    EXPECT_TRUE (autosaveFile().existsAsFile());
    EXPECT_TRUE (messages.shown.empty());
}

TEST_F (StandaloneWindow, AnAutosaveThatCannotBeWrittenLeavesTheOldFileAndNoTemporaryFile)
{
    auto window = open();
    const auto take = writeStereoWav ("Window take full.wav", 44100.0, 44100);
    ASSERT_TRUE (window->processor->openTakeFile (take.getFullPathName()));
    // Written after the window has opened; before that, the window would have taken this text for
    // a session and moved it aside.
    ASSERT_TRUE (autosaveFile().replaceWithText ("the old session"));

    // Files may grow to 64 bytes only: the write fails as on a full disk.
    ::signal (SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write beyond the limit returns an error; by default the signal would
    // end the test process. The present limit is kept so that it can be put back.
    rlimit was {};
    ::getrlimit (RLIMIT_FSIZE, &was);
    rlimit small = was;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again afterwards.
    small.rlim_cur = 64;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);
    window->autosave();
    // The result is kept and asserted after the limit is restored. An ASSERT that failed here
    // would leave the function at once, and the later tests would run with files of 64 bytes at
    // most.
    const bool ended = saved (*window);
    ::setrlimit (RLIMIT_FSIZE, &was);
    ASSERT_TRUE (ended);

    EXPECT_EQ (autosaveFile().loadFileAsString(), "the old session");
    // A ".saving" file left behind would mean that the failed save did not clean up after itself.
    EXPECT_TRUE (autosaveFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.saving").isEmpty());
    EXPECT_FALSE (window->autosaves->outcome().written);
    // Gives a message about the failure the chance to arrive before the next line finds that there
    // is none.
    pumpUntil ([] { return false; }, 20);
    EXPECT_TRUE (messages.shown.empty());

    // With the limit gone the next save goes through, so one failure does not end the autosaving.
    window->autosave();
    ASSERT_TRUE (saved (*window));
    EXPECT_NE (autosaveFile().loadFileAsString(), "the old session");
}

TEST_F (StandaloneWindow, ATickWhileASaveRunsSkipsAndTheCloseWaitsForItThenSavesTheLastStateWhole)
{
    auto window = open();
    // The track's state is its settings alone (no analysis runs): its bytes are known.
    window->processor->takeFilePath = writeStereoWav ("Window quit.wav", 44100.0, 4410).getFullPathName();
    window->processor->trackName = "Before";

    // Each write takes a while and notes the track name it writes.
    auto names = std::make_shared<std::vector<juce::String>>();
    // The pause of 300 ms keeps the first save running while the second is asked for. After it the
    // real writer does its work, so the file can be compared.
    window->autosaves = std::make_unique<AutosaveWorker> ([names] (const SessionSnapshot& session, const juce::File& target) {
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        names->push_back (session.tracks.empty() ? juce::String() : session.tracks[0].name);
        return writeSessionFile (session, target);
    });
    window->autosave();
    window->autosave(); // the save started above still runs: this tick skips
    // Changed while the first save still sleeps. That save has to write the name from its own
    // snapshot, so "Before" must still turn up in the list.
    window->processor->trackName = "After";
    juce::MemoryOutputStream last;
    // These are the bytes the close has to write, taken while the processor still exists.
    window->processor->writeSession (last);

    window.reset(); // the quit
    // Two names in this order show three things: the second tick added no save, the close let the
    // running one finish, and it then saved once more.
    EXPECT_EQ (*names, (std::vector<juce::String> { "Before", "After" }));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (autosaveFile().loadFileAsData (bytes));
    EXPECT_EQ (bytes, last.getMemoryBlock());
    // With false the stream reads from bytes without copying, so bytes has to stay alive and
    // unchanged while the entries are read.
    juce::MemoryInputStream in (bytes, false);
    std::vector<SessionEntry> entries;
    ASSERT_TRUE (readSessionEntries (in, entries));
    ASSERT_EQ (entries.size(), 1u);
    EXPECT_EQ (entries[0].name, "After");
}

TEST_F (StandaloneWindow, OnlyTheOutputSettingTouchesTheDeviceAndAFailedDeviceGivesWayToTheDefault)
{
    auto window = open();
    ASSERT_EQ (devices.opens, 1);
    // For checks that nothing happens there is no condition to wait for, so the messages get a
    // fixed 60 ms.
    const auto settle = [] { pumpUntil ([] { return false; }, 60); };

    Settings::instance().set ("words", false);
    // Two changes that the window's listener may hear of, neither of them about the output.
    Settings::instance().set ("words", true);
    settle();
    EXPECT_EQ (devices.opens, 1);

    // The settings tell their listeners asynchronously: wait for what must
    // change (a slow build can take longer than the settling pause).
    Settings::instance().set ("outputDevice", "Fake B");
    pumpUntil ([&] { return devices.opens == 2; }, 5000);
    EXPECT_EQ (currentOutput (*window), "Fake B");
    EXPECT_EQ (window->lastOutputDevice, "Fake B");
    // Checked again after the device's name, so that a second open for the same change would show.
    EXPECT_EQ (devices.opens, 2);

    Settings::instance().set ("outputDevice", "Broken");
    // "Broken" fails before its open is counted, so the log cannot tell when the attempt was made;
    // the name of the device that takes over can.
    pumpUntil ([&] { return currentOutput (*window) == "Fake A"; }, 5000);
    EXPECT_EQ (currentOutput (*window), "Fake A");
    EXPECT_EQ (Settings::instance().getString ("outputDevice"), "Broken"); // the setting keeps the choice

    // Back to the default while the default plays: nothing changes.
    const int opens = devices.opens;
    // The setting goes from "Broken" to empty while "Fake A" already plays as the replacement, so
    // the right device is open and the count must stay as it was.
    Settings::instance().set ("outputDevice", "");
    settle();
    EXPECT_EQ (devices.opens, opens);
    EXPECT_EQ (currentOutput (*window), "Fake A");
    EXPECT_TRUE (messages.shown.empty());
}

TEST_F (StandaloneWindow, WithoutAnOutputDeviceTheWindowOpensAndSaysSoOnce)
{
    auto window = open (true);
    // The type lists no names and gives -1 as its default index, so there is nothing the manager
    // could open.
    EXPECT_EQ (window->deviceManager.getCurrentAudioDevice(), nullptr);
    ASSERT_NE (window->editor(), nullptr);
    ASSERT_EQ (messages.shown.size(), 1u);
    EXPECT_TRUE (messages.lastText().startsWith ("No audio output could be opened: ")) << messages.lastText();
    // Longer than the opening words alone, so a reason follows them, whatever its wording.
    EXPECT_GT (messages.lastText().length(), juce::String ("No audio output could be opened: ").length());
    EXPECT_EQ (messages.shown[0].attachedTo, window->editor());

    // The device chosen does not exist in this type either. The window has to fail a second time
    // without another message.
    Settings::instance().set ("outputDevice", "Fake B");
    pumpUntil ([] { return false; }, 60);
    EXPECT_EQ (messages.shown.size(), 1u);
}

TEST_F (StandaloneWindow, TheFileMenuListsItsItemsAndRunsThemOnTheEditor)
{
    auto window = open();
    EXPECT_EQ (window->getMenuBarNames(), juce::StringArray ("File"));

    struct Item
    {
        int id;
        juce::String text, shortcut;
    };
    std::vector<Item> items;
    int separators = 0;
    const auto menu = window->getMenuForIndex (3, "File");
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        if (i.isSeparator)
        {
            ++separators;
            continue;
        }
        EXPECT_TRUE (i.isEnabled);
        EXPECT_FALSE (i.isTicked);
        items.push_back ({ i.itemID, i.text, i.shortcutKeyDescription });
    }
    // The literals hold UTF-8 bytes, which juce::String's plain constructor from char* does not
    // take; it expects ASCII.
    const auto utf8 = [] (const char* s) { return juce::String::fromUTF8 (s); };
    const std::vector<Item> expected { { 1, utf8 ("Open Session\xe2\x80\xa6"), utf8 ("\xe2\x87\xa7\xe2\x8c\x98O") },
                                       { 2, "Save Session", utf8 ("\xe2\x8c\x98S") },
                                       { 3, utf8 ("Save Session As\xe2\x80\xa6"), utf8 ("\xe2\x87\xa7\xe2\x8c\x98S") },
                                       { 4, utf8 ("Export Mix\xe2\x80\xa6"), "" },
                                       { 5, utf8 ("Export Each Track\xe2\x80\xa6"), "" },
                                       { 6, utf8 ("Audio Output\xe2\x80\xa6"), "" } };
    // Both lists are indexed together below, so a difference in length has to end the test here.
    ASSERT_EQ (items.size(), expected.size());
    for (size_t k = 0; k < items.size(); ++k)
    {
        EXPECT_EQ (items[k].id, expected[k].id);
        EXPECT_EQ (items[k].text, expected[k].text);
        EXPECT_EQ (items[k].shortcut, expected[k].shortcut);
    }
    EXPECT_EQ (separators, 2);

    // Each of the first three items gives one message, since no take is open. That makes the 3
    // against which the later steps are compared: they must add none.
    window->menuItemSelected (VelmoraVocalWindow::saveSessionItem, 0);
    EXPECT_EQ (messages.lastTitle(), "Nothing to save");
    window->menuItemSelected (VelmoraVocalWindow::exportMixItem, 0);
    EXPECT_EQ (messages.lastTitle(), "Still singing the edits");
    window->menuItemSelected (VelmoraVocalWindow::exportEachTrackItem, 0);
    EXPECT_EQ (messages.shown.size(), 3u);
    window->menuItemSelected (VelmoraVocalWindow::audioOutputItem, 0);
    EXPECT_TRUE (window->editor()->settingsSheet->isVisible());
    EXPECT_EQ (window->editor()->settingsSheet->page, SettingsSheet::listeningPage);
    // An id that belongs to no item is ignored.
    window->menuItemSelected (99, 0);
    EXPECT_EQ (messages.shown.size(), 3u);

    // Content that is no editor: the items do nothing.
    window->setContentOwned (new juce::Component(), false);
    window->menuItemSelected (VelmoraVocalWindow::saveSessionItem, 0);
    EXPECT_EQ (messages.shown.size(), 3u);
}

TEST_F (StandaloneWindow, QuittingDismissesTheOpenDialogsFromTheTopDown)
{
    // With nothing open the call returns 0 and does no harm.
    EXPECT_EQ (dismissModalComponents(), 0);
    juce::Component lower, upper;
    std::vector<std::pair<juce::Component*, int>> ended;
    // The component that enters last lies on top, so upper covers lower.
    for (auto* c : { &lower, &upper })
        c->enterModalState (false, juce::ModalCallbackFunction::create ([&ended, c] (int result) { ended.push_back ({ c, result }); }));
    ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 2);

    EXPECT_EQ (dismissModalComponents(), 2);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The callbacks come through the message loop after the components have left their modal
    // state, so the count above is 0 before the list is filled.
    pumpUntil ([&ended] { return ended.size() == 2; }, 1000);
    ASSERT_EQ (ended.size(), 2u);
    // Upper comes first, and each ends with 0, the same value that "Close" gives in the
    // missing-files dialog, so quitting chooses nothing for the user.
    EXPECT_EQ (ended[0], std::make_pair (static_cast<juce::Component*> (&upper), 0));
    EXPECT_EQ (ended[1], std::make_pair (static_cast<juce::Component*> (&lower), 0));
}
