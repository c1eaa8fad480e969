#include <gtest/gtest.h>

#include "HelperProcess.h"
#include "core/Settings.h"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
/** The settings file's text as another process writes it (a file moved into place). */
void writeAsAnotherProcess (const juce::File& file, const juce::String& language, const juce::String& skipped)
{
    juce::XmlElement doc ("PROPERTIES");
    for (auto [key, value] : { std::pair { "language", language }, std::pair { "skippedUpdate", skipped } })
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", key);
        e->setAttribute ("val", value);
    }
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (doc.writeTo (file));
}

juce::String valueInFile (const juce::File& file, const char* key)
{
    const auto xml = juce::parseXML (file);
    if (xml == nullptr)
        return "(no file)";
    const auto* e = xml->getChildByAttribute ("name", key);
    return e != nullptr ? e->getStringAttribute ("val") : "(no value)";
}

/** The lock another process of this user takes on the settings file: an
    open file description lock, so it holds against this process too. */
struct OtherProcessLock
{
    explicit OtherProcessLock (const juce::File& path)
    {
        path.getParentDirectory().createDirectory();
        fd = ::open (path.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        held = fd >= 0 && ::fcntl (fd, F_OFD_SETLK, &whole) == 0;
    }
    ~OtherProcessLock() { release(); }
    void release()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }
    int fd = -1;
    bool held = false;
};

juce::File helperSignal (const char* name)
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("VELMORA_TEST_HOME", "/tmp")).getChildFile (name);
}

/** Runs call on a thread of its own: true when it returned within 10 s (else
    it is still running, and unblock() must let it end before this returns). */
template <typename Call, typename Unblock>
bool returnsWithoutHanging (Call call, Unblock unblock)
{
    auto done = std::async (std::launch::async, call);
    const bool returned = done.wait_for (std::chrono::seconds (10)) == std::future_status::ready;
    unblock();
    done.wait();
    return returned;
}
} // namespace

// Readers on other threads (the word pass, the updater) while this process
// writes and while another process's write is reloaded: every read is a value
// somebody wrote, and ThreadSanitizer sees no race on the stored values.
TEST (SettingsThreads, ReadersRunWhileSetAndThePollReload)
{
    auto& s = Settings::instance();
    const auto file = s.settingsFile();
    const juce::StringArray languages { "auto", "de", "fr", "it", "es" };
    std::atomic<bool> stop { false };
    std::atomic<int> strange { 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back ([&] {
            while (! stop.load())
            {
                if (! languages.contains (s.language()))
                    ++strange;
                if (! s.getBool ("words"))
                    ++strange;
                const auto skipped = s.file().getValue ("skippedUpdate", "");
                if (skipped.isNotEmpty() && ! skipped.startsWith ("2."))
                    ++strange;
            }
        });

    for (int i = 0; i < 60; ++i)
    {
        s.set ("language", i % 2 == 0 ? "de" : "fr");
        writeAsAnotherProcess (file, i % 2 == 0 ? "it" : "es", "2." + juce::String (i));
        s.pollFile();
        EXPECT_EQ (s.getString ("skippedUpdate"), "2." + juce::String (i));
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ (strange.load(), 0);
}

// A process of this user is writing the file: a set here neither waits for it
// nor writes over its work. The value reads back here at once and reaches the
// file at the next poll after the other process is done, beside its value.
TEST (SettingsLock, ASetWhileAnotherProcessWritesIsKeptAndSavedOnceTheLockIsFree)
{
    auto& s = Settings::instance();
    const auto file = s.settingsFile();
    s.set ("midiSnap", true);
    OtherProcessLock other (file.getSiblingFile ("Velmora Vocal settings.lock"));
    ASSERT_TRUE (other.held);

    s.set ("language", "it");
    EXPECT_EQ (s.language(), "it");
    EXPECT_NE (valueInFile (file, "language"), "it") << "written while another process held the lock";

    writeAsAnotherProcess (file, "auto", "2.5"); // the other process's write
    s.pollFile();
    EXPECT_EQ (s.language(), "it") << "kept while the lock is busy";
    other.release();

    s.pollFile();
    EXPECT_EQ (valueInFile (file, "language"), "it");
    EXPECT_EQ (valueInFile (file, "skippedUpdate"), "2.5");
    EXPECT_EQ (s.getString ("skippedUpdate"), "2.5");
    EXPECT_EQ (s.language(), "it");
}

// The framework's lock of the same name is a file in a folder every user
// shares: another user holding it holds up nothing here.
TEST (SettingsLock, AnotherUsersLockOfTheSharedFolderHoldsUpNoSet)
{
    auto& s = Settings::instance();
    helperSignal ("shared-lock-held").deleteFile();
    helperSignal ("shared-lock-release").deleteFile();
    juce::ChildProcess helper;
    ASSERT_TRUE (startHelperProcess (helper, "SettingsLockHelper.HoldsTheSharedFoldersLock", "VELMORA_SETTINGS_LOCK_HELPER"));
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! helperSignal ("shared-lock-held").exists() && helper.isRunning() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    ASSERT_TRUE (helperSignal ("shared-lock-held").exists()) << helper.readAllProcessOutput();

    const bool returned = returnsWithoutHanging ([&] { s.set ("language", "es"); },
                                                 [&] { helperSignal ("shared-lock-release").create(); });
    helper.waitForProcessToFinish (20000);
    EXPECT_TRUE (returned) << "the set waited for another user's lock";
    EXPECT_EQ (valueInFile (s.settingsFile(), "language"), "es");
}

// Runs only as the helper process of the test above.
TEST (SettingsLockHelper, HoldsTheSharedFoldersLock)
{
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_SETTINGS_LOCK_HELPER", {}) != "1")
        GTEST_SKIP() << "only as a helper process";
    juce::InterProcessLock shared ("Velmora Vocal settings");
    ASSERT_TRUE (shared.enter (5000));
    helperSignal ("shared-lock-held").create();
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    while (! helperSignal ("shared-lock-release").exists() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    shared.exit();
}
