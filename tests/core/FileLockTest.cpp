/*
 * Two tests drive FileLock in a throwaway folder under the system's temporary directory. The first
 * passes one path between two lock objects, through enter and exit and through Scoped; its steps
 * build on who holds the lock at that moment, so their order matters. The second puts links and a
 * folder at the path and expects no lock.
 */
#include <gtest/gtest.h>

#include "core/FileLock.h"

#include <sys/stat.h>

namespace
{
// The random suffix keeps parallel runs apart. The caller deletes the folder as its last step, so
// a failed ASSERT leaves it behind.
juce::File scratchFolder()
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-lock-" + juce::String (juce::Random::getSystemRandom().nextInt (1 << 30)));
    f.createDirectory();
    return f;
}
} // namespace

TEST (FileLock, ASecondHolderWaitsItsTimeAndGetsTheLockOnceItIsFree)
{
    const auto folder = scratchFolder();
    // Neither a nor b exists yet, so the first enter has to make the parent folders too.
    const auto path = folder.getChildFile ("a/b/some.lock");
    FileLock first (path), second (path);
    ASSERT_EQ (first.enter (0), FileLock::Entry::entered);
    struct stat info {};
    ASSERT_EQ (::stat (path.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    EXPECT_EQ (first.enter (0), FileLock::Entry::entered) << "held already";
    EXPECT_EQ (second.enter (0), FileLock::Entry::busy);
    // Both locks live on this thread, so first cannot let go during the wait and it can only end
    // in busy.
    EXPECT_EQ (second.enter (30), FileLock::Entry::busy);
    EXPECT_FALSE (second.held());

    first.exit();
    EXPECT_EQ (second.enter (0), FileLock::Entry::entered);
    {
        const FileLock::Scoped scoped (first, 20);
        EXPECT_EQ (scoped.result(), FileLock::Entry::busy);
    }
    second.exit();
    {
        const FileLock::Scoped scoped (first, 0);
        EXPECT_EQ (scoped.result(), FileLock::Entry::entered);
        EXPECT_EQ (second.enter (0), FileLock::Entry::busy);
    }
    EXPECT_EQ (second.enter (0), FileLock::Entry::entered) << "the scope let go";
    folder.deleteRecursively();
}

// What stands at the path in place of a lock file of ours is never followed
// nor locked: a link (to a file or to nothing) and a folder.
TEST (FileLock, ALinkOrAFolderAtThePathIsNoLock)
{
    const auto folder = scratchFolder();
    const auto target = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (target.replaceWithText ("kept"));
    const auto toFile = folder.getChildFile ("to-file.lock");
    const auto dangling = folder.getChildFile ("dangling.lock");
    const auto aFolder = folder.getChildFile ("folder.lock");
    ASSERT_TRUE (target.createSymbolicLink (toFile, true));
    ASSERT_TRUE (folder.getChildFile ("nothing").createSymbolicLink (dangling, true));
    ASSERT_TRUE (aFolder.createDirectory());

    for (const auto& path : { toFile, dangling, aFolder })
    {
        FileLock lock (path);
        EXPECT_EQ (lock.enter (0), FileLock::Entry::unavailable) << path.getFileName();
        EXPECT_FALSE (lock.held());
    }
    EXPECT_EQ (target.loadFileAsString(), "kept");
    // Opening the dangling link with creation allowed would have made this file.
    EXPECT_FALSE (folder.getChildFile ("nothing").exists());
    folder.deleteRecursively();
}
