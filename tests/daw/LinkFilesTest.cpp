// The careful reads of the companion link's files: JSON numbers the
// framework's parser would wrap, files that do not hold what their size
// says, and the private folders the link and the drags write into.

#include <gtest/gtest.h>

#include "link/LinkFixtures.h"

using namespace linktest;

namespace
{
juce::var parsed (const juce::String& json)
{
    return linkfiles::parseJson (juce::MemoryBlock (json.toRawUTF8(), json.getNumBytesAsUTF8()));
}
} // namespace

TEST (LinkFiles, NumbersTheParserWouldWrapAreRefused)
{
    struct Case
    {
        const char* json;
        bool taken;
    };
    const Case cases[] = {
        { "[18446744073709551736]", false }, // 2^64 + 120: would read as 120
        { "[-18446744073709551736]", false },
        { "{\"tempo\": 9223372036854775808}", false },
        { "[1.2e4294967298]", false },        // the exponent wraps to 2
        { "[1e+00001]", false },              // five exponent digits, zeros or not
        { "[123456789012345678]", true },     // 18 digits
        { "[-123456789012345678]", true },
        { "[1.5e300, 2E-307, 7e0001]", true },
        { "[0.12345678901234567890123456789]", true }, // fraction digits do not overflow
        { "[\"18446744073709551736\", '1.2e4294967298']", true }, // inside strings
        { "{\"a\": [1,2e3,-4.5e-2]}", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (! parsed (c.json).isVoid(), c.taken) << c.json;
    EXPECT_EQ ((juce::int64) parsed ("[123456789012345678]")[0], 123456789012345678LL);
}

TEST (LinkFiles, AFileThatYieldsOtherThanItsSizeIsRefused)
{
    const auto file = scratch ("read-whole").getChildFile ("list.json");
    file.replaceWithText ("{\"tempo\": 120}");
    const auto bytes = linkfiles::readRegularFile (file, 1024);
    ASSERT_TRUE (bytes.has_value());
    EXPECT_EQ (bytes->toString(), "{\"tempo\": 120}");
    EXPECT_FALSE (linkfiles::readRegularFile (file, 13).has_value()); // larger than asked for

    // A regular file of size 0 that yields bytes, as one that grew between
    // the look at its size and the read does.
    const juce::File grows ("/proc/self/status");
    if (! linkfiles::isReadableRegularFile (grows) || linkfiles::factsOf (grows).size != 0)
        GTEST_SKIP() << "no /proc here";
    EXPECT_FALSE (linkfiles::readRegularFile (grows, 1024).has_value());
}

TEST (LinkFiles, APrivateFolderIsMadeWithMode0700AndOnlyTheUsersOwnIsTaken)
{
    const auto folder = scratch ("private");
    const auto fresh = folder.getChildFile ("made/inside");
    ASSERT_TRUE (linkfiles::makePrivateFolder (fresh));
    EXPECT_EQ (modeOf (fresh), 0700);
    EXPECT_TRUE (linkfiles::makePrivateFolder (fresh)); // there already, as made

    // The user's own folder that others could read but never write into
    // (as the companion device makes it) is closed to them.
    const auto readable = folder.getChildFile ("readable");
    readable.createDirectory();
    ::chmod (readable.getFullPathName().toRawUTF8(), 0755);
    EXPECT_TRUE (linkfiles::makePrivateFolder (readable));
    EXPECT_EQ (modeOf (readable), 0700);

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
    };
    const Case refused[] = {
        { "open to the group", [] (const juce::File& f) { f.createDirectory(); ::chmod (f.getFullPathName().toRawUTF8(), 0770); } },
        { "open to everyone", [] (const juce::File& f) { f.createDirectory(); ::chmod (f.getFullPathName().toRawUTF8(), 01777); } },
        { "a symlink to a private folder", [&fresh] (const juce::File& f) { makeSymlink (f, fresh); } },
        { "a file", [] (const juce::File& f) { f.replaceWithText ("x"); } },
        { "another user's", [] (const juce::File& f)
          {
              f.createDirectory();
              ::chmod (f.getFullPathName().toRawUTF8(), 0700);
              if (::chown (f.getFullPathName().toRawUTF8(), ::geteuid() + 4321, (gid_t) -1) != 0)
                  f.deleteRecursively(); // not allowed to here: the case is left out
          } },
    };
    for (const auto& c : refused)
    {
        const auto f = folder.getChildFile (c.what);
        c.make (f);
        if (! f.exists())
            continue;
        const auto modeBefore = modeOf (f);
        EXPECT_FALSE (linkfiles::makePrivateFolder (f)) << c.what;
        EXPECT_EQ (modeOf (f), modeBefore) << c.what; // left as it was
    }
    EXPECT_EQ (modeOf (fresh), 0700); // not changed through the symlink
    EXPECT_FALSE (linkfiles::makePrivateFolder (juce::File()));
}
