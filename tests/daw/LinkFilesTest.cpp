// The careful reads of the companion link's files: JSON numbers the
// framework's parser would wrap, and files that do not hold what their
// size says.

#include <gtest/gtest.h>

#include "LinkFixtures.h"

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
