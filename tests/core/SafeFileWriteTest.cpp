/*
 * These tests write files through safewrite, as a byte block and through a writer callback, and
 * look at what is left in the folder afterwards. An fsync defined here notes the path of each
 * descriptor synced while a RecordedSyncs lives, which lets a test compare the order of syncs.
 * Folder gives a test its own directory and removes it on the way out, also when an ASSERT returns
 * early. The later tests add a link at the temporary name and compare file modes under different
 * umasks.
 */
#include <gtest/gtest.h>

#include "core/SafeFileWrite.h"

#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

/*  The test program's own fsync, in front of the C library's: while a test
    records, it notes the path of every file or folder synced (as named at
    that moment), then syncs it as always. */
namespace
{
std::mutex syncLock;
bool recordingSyncs = false;          // syncLock
std::vector<juce::String> syncedPaths; // syncLock

// Recording lasts as long as the object and starts with an empty list. The flag and list are
// shared by the whole process, so two of these must not overlap: the second would clear the first
// one's paths, and whichever ended first would stop both.
struct RecordedSyncs
{
    RecordedSyncs()
    {
        const std::lock_guard<std::mutex> lock (syncLock);
        syncedPaths.clear();
        recordingSyncs = true;
    }
    ~RecordedSyncs()
    {
        const std::lock_guard<std::mutex> lock (syncLock);
        recordingSyncs = false;
    }
    // Hands out a copy made under the lock, so later syncs cannot change what the caller is
    // comparing.
    std::vector<juce::String> paths() const
    {
        const std::lock_guard<std::mutex> lock (syncLock);
        return syncedPaths;
    }
};
} // namespace

extern "C" int fsync (int fd)
{
    using Sync = int (*) (int);
    // RTLD_NEXT finds the definition after this one in the search order. Calling fsync by name
    // here would call this function again without end.
    static const auto next = reinterpret_cast<Sync> (dlsym (RTLD_NEXT, "fsync"));
    {
        // The inner block releases the lock before the real sync, so a slow disk does not hold up
        // other threads.
        const std::lock_guard<std::mutex> lock (syncLock);
        if (recordingSyncs)
        {
            char path[4096] {};
            // readlink adds no terminating zero, so the length is passed on. If it fails, an empty
            // string is still recorded and the sync keeps its place in the order.
            const auto length = readlink (("/proc/self/fd/" + std::to_string (fd)).c_str(), path, sizeof (path) - 1);
            syncedPaths.push_back (length > 0 ? juce::String::fromUTF8 (path, (int) length) : juce::String());
        }
    }
    return next (fd);
}

namespace
{
// dir is initialised from holder, so holder must stay declared first.
struct Folder
{
    juce::TemporaryFile holder;
    juce::File dir = holder.getFile();
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }

    juce::StringArray names() const
    {
        juce::StringArray out;
        for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
            out.add (f.getFileName());
        // The order of a directory listing is not fixed; sorting lets tests compare against a
        // written list. The sort is case-sensitive.
        out.sort (false);
        return out;
    }
};

juce::String contentOf (const juce::File& f) { return f.loadFileAsString(); }
} // namespace

TEST (SafeFileWrite, ReplacesTheTargetAndLeavesNoTemporaryFile)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("Song.velmora");
    // The old text is longer than the three new bytes, so overwriting in place without cutting the
    // file would leave a tail.
    ASSERT_TRUE (target.replaceWithText ("old and longer"));

    ASSERT_TRUE (safewrite::writeBytes (target, "new", 3));
    EXPECT_EQ (contentOf (target), "new");
    EXPECT_EQ (folder.names(), juce::StringArray ({ "Song.velmora" }));

    // A target that does not exist yet is made.
    const auto fresh = folder.dir.getChildFile ("Fresh.bin");
    ASSERT_TRUE (safewrite::writeBytes (fresh, "x", 1));
    EXPECT_EQ (contentOf (fresh), "x");
}

TEST (SafeFileWrite, TheTemporaryNameNeverTakesAUsersFile)
{
    Folder folder;
    const auto song = folder.dir.getChildFile ("Song.velmora");
    const auto users = folder.dir.getChildFile ("Song.velmora.saving");
    ASSERT_TRUE (users.replaceWithText ("mine"));

    // The whole name is kept, so "A.velmora" and "A.bin" never share one.
    EXPECT_EQ (safewrite::temporaryFor (folder.dir.getChildFile ("A.bin")).getFileName(), "A.bin.saving");
    // The user's file already has the plain temporary name, so another one must be chosen.
    EXPECT_NE (safewrite::temporaryFor (song), users);

    juce::File used;
    ASSERT_TRUE (safewrite::writeFile (song, [&] (const juce::File& temporary)
    {
        used = temporary;
        return temporary.replaceWithText ("song");
    }));
    // The temporary file lies beside its target because a rename works only within one file
    // system.
    EXPECT_EQ (used.getParentDirectory(), folder.dir);
    EXPECT_EQ (contentOf (users), "mine");
    EXPECT_EQ (contentOf (song), "song");
    EXPECT_EQ (folder.names(), juce::StringArray ({ "Song.velmora", "Song.velmora.saving" }));
}

TEST (SafeFileWrite, AFailedWriteKeepsTheOldFileAndRemovesTheTemporaryOne)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("Take.wav");
    ASSERT_TRUE (target.replaceWithText ("old"));

    // The writer reports a failure after it wrote part of the file.
    EXPECT_FALSE (safewrite::writeFile (target, [] (const juce::File& temporary)
    {
        temporary.replaceWithText ("half");
        return false;
    }));
    // The writer says it wrote, but no file is there.
    EXPECT_FALSE (safewrite::writeFile (target, [] (const juce::File&) { return true; }));
    // An empty std::function throws when called, so a missing writer has to be turned down
    // beforehand.
    EXPECT_FALSE (safewrite::writeFile (target, nullptr));
    EXPECT_EQ (contentOf (target), "old");
    EXPECT_EQ (folder.names(), juce::StringArray ({ "Take.wav" }));

    // A target that is a folder, or lies in a folder that is not there.
    const auto sub = folder.dir.getChildFile ("Sub");
    ASSERT_TRUE (sub.createDirectory());
    EXPECT_FALSE (safewrite::writeBytes (sub, "x", 1));
    EXPECT_TRUE (sub.isDirectory());
    EXPECT_FALSE (safewrite::writeBytes (folder.dir.getChildFile ("Missing/Take.wav"), "x", 1));
    EXPECT_FALSE (safewrite::writeBytes (juce::File(), "x", 1));
    // Missing is not in the list: a parent folder is not made for the target's sake.
    EXPECT_EQ (folder.names(), juce::StringArray ({ "Sub", "Take.wav" }));
}

TEST (SafeFileWrite, TheNewBytesReachTheDiskBeforeTheRenameAndTheFolderAfter)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("Song.velmora");
    ASSERT_TRUE (target.replaceWithText ("old"));
    // The name can be asked for in advance because the folder does not change before the write.
    // Once that write has renamed its file the name is free again, so the second block expects the
    // same one.
    const auto temporary = safewrite::temporaryFor (target).getFullPathName();
    const auto dir = folder.dir.getFullPathName();
    {
        // A writer that leaves its bytes to the system (no flush of its own).
        RecordedSyncs syncs;
        // The stream is a temporary object, so its destructor hands the buffered text to the
        // system before the writer returns.
        ASSERT_TRUE (safewrite::writeFile (target, [] (const juce::File& t) { return juce::FileOutputStream (t).writeText ("new", false, false, nullptr); }));
        EXPECT_EQ (syncs.paths(), (std::vector<juce::String> { temporary, dir }));
    }
    EXPECT_EQ (contentOf (target), "new");
    {
        RecordedSyncs syncs;
        ASSERT_TRUE (safewrite::writeBytes (target, "bytes", 5));
        const auto paths = syncs.paths();
        // Just the last two syncs are fixed here, so extra ones before them are accepted. The size
        // check keeps the index below from wrapping around.
        ASSERT_GE (paths.size(), 2u);
        EXPECT_EQ (paths[paths.size() - 2], temporary);
        EXPECT_EQ (paths.back(), dir);
    }
    EXPECT_EQ (contentOf (target), "bytes");
}

namespace
{
// lstat reports on a link itself and not on what it points to. The result -1 marks a failure and
// equals no real mode.
int modeOf (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

/** Sets the process' umask for its lifetime. */
struct Umask
{
    // umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
    // process, so files made by other threads meanwhile are affected too.
    explicit Umask (mode_t mask) : before (::umask (mask)) {}
    ~Umask() { ::umask (before); }
    const mode_t before;
};
} // namespace

TEST (SafeFileWrite, ALinkAtTheTemporaryNameIsLeftAloneAndNothingIsMadeWhereItPoints)
{
    Folder folder, elsewhere;
    const auto target = folder.dir.getChildFile ("Song.velmora");
    const auto link = folder.dir.getChildFile ("Song.velmora.saving");
    const auto pointedAt = elsewhere.dir.getChildFile ("planted");
    ASSERT_TRUE (target.replaceWithText ("old"));
    ASSERT_EQ (::symlink (pointedAt.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    // The link points at nothing, so an existence check that follows links would call the name
    // free. The link itself has to count as taken.
    EXPECT_EQ (safewrite::temporaryFor (target).getFileName(), "Song.velmora (2).saving");
    const std::function<bool()> writes[] = {
        [&] { return safewrite::writeBytes (target, "bytes", 5); },
        [&] { return safewrite::writeFile (target, [] (const juce::File& t) { return juce::FileOutputStream (t).writeText ("stream", false, false, nullptr); }); },
    };
    for (const auto& write : writes)
    {
        ASSERT_TRUE (write());
        EXPECT_FALSE (pointedAt.exists());
        EXPECT_EQ (elsewhere.names(), juce::StringArray());
        EXPECT_TRUE (link.isSymbolicLink());
        EXPECT_EQ (link.getLinkedTarget(), pointedAt);
        EXPECT_EQ (folder.names(), juce::StringArray ({ "Song.velmora", "Song.velmora.saving" }));
    }
    // The writes run in array order, so the text of the stream writer is the one that stays.
    EXPECT_EQ (contentOf (target), "stream");
}

TEST (SafeFileWrite, TheTemporaryFileIsTheUsersAloneAndTheTargetKeepsItsMode)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("Take.wav");
    // Set only through the writer callback, since writeBytes gives no chance to look at the file
    // midway. That is why the check below skips the bytes case.
    int modeWhileWritten = -1;
    const auto write = [&] (bool bytes) {
        if (bytes)
            return safewrite::writeBytes (target, "bytes", 5);
        return safewrite::writeFile (target, [&] (const juce::File& t) {
            modeWhileWritten = modeOf (t);
            return juce::FileOutputStream (t).writeText ("stream", false, false, nullptr);
        });
    };

    for (const bool bytes : { false, true })
    {
        // An existing target keeps its mode.
        for (const int mode : { 0640, 0604, 0600 })
        {
            ASSERT_TRUE (target.replaceWithText ("old"));
            // chmod ignores the umask, so the target has exactly this mode whatever the process
            // was started with.
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), (mode_t) mode), 0);
            ASSERT_TRUE (write (bytes));
            EXPECT_EQ (modeOf (target), mode) << bytes;
            if (! bytes)
            {
                EXPECT_EQ (modeWhileWritten, 0600);
            }
        }
        // A new target gets a new file's mode under the umask.
        for (const auto& [mask, mode] : { std::pair { 022, 0644 }, std::pair { 027, 0640 }, std::pair { 077, 0600 } })
        {
            // The target is left over from the round before; without deleting it, its old mode
            // would be kept and the umask would not show.
            ASSERT_TRUE (target.deleteFile());
            {
                const Umask umask ((mode_t) mask);
                ASSERT_TRUE (write (bytes));
            }
            EXPECT_EQ (modeOf (target), mode) << bytes << " " << mask;
        }
    }
}
