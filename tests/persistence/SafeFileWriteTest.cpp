/*
 * Checks that a save goes through a temporary sibling file and reaches the target only when the
 * writer succeeded. Each test works in a Folder of its own and compares the complete directory
 * listing at the end, so a leftover temporary file shows up as an extra name. Failures are
 * provoked both by the writer callback and by targets that can't be written.
 */
#include <gtest/gtest.h>

#include "persistence/SafeFileWrite.h"

namespace
{
// The holder must be declared before dir, because dir is initialised from it. The directory and
// everything in it goes when the test ends.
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
        // Directory listings come in no fixed order, so the names are sorted, with case taken into
        // account, before a test compares them.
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
    // The old text is longer on purpose: overwriting it in place without truncating would leave
    // "new and longer" instead of "new".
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
    // The plain ".saving" name is taken by the existing file here, so another one has to be
    // chosen; for A.bin above it was free and is used as it stands.
    EXPECT_NE (safewrite::temporaryFor (song), users);

    juce::File used;
    ASSERT_TRUE (safewrite::writeFile (song, [&] (const juce::File& temporary)
    {
        used = temporary;
        return temporary.replaceWithText ("song");
    }));
    // A temporary file in the target's own folder is on the same file system, so it can be renamed
    // into place instead of copied.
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
    // An empty callback counts as a failed write and must not be called.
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
    // The refused targets left no temporary file behind either, and Missing was not created on the
    // way.
    EXPECT_EQ (folder.names(), juce::StringArray ({ "Sub", "Take.wav" }));
}
