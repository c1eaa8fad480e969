/*
 * Writes through the logger to the real file that araLogFile() names, replacing what is there,
 * then reads it back to check tagging, repeat skipping, line ends and rotation by size.
 */
#include <gtest/gtest.h>

#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
juce::StringArray logLines()
{
    juce::StringArray lines;
    // Splits at the line feed only, so each line keeps its carriage return for the test to check.
    lines.addTokens (araLogFile().loadFileAsString(), "\n", {});
    lines.removeEmptyStrings();
    return lines;
}
} // namespace

TEST (AraLog, TagsSkipsRepeatsAndEndsLinesWithCrLf)
{
    araLogFile().getParentDirectory().deleteRecursively(); // the folder is made on the first line
    VelmoraVocalProcessor a, b;

    writeAraLog (a, "hello");
    writeAraLog (a, "hello");
    writeAraLog (b, "hello");
    writeAraLog (a, "other");
    writeAraLog (a, "hello");
    writeAraLog (a, "two\nlines");

    const auto text = araLogFile().loadFileAsString();
    const auto lines = logLines();
    // Six lines from six calls: a's second hello is skipped as a repeat, b's is kept, a's next
    // hello counts again because other came between, and the last call gives two lines.
    ASSERT_EQ (lines.size(), 6) << text;
    for (const auto& line : lines)
        EXPECT_TRUE (line.endsWith ("\r")) << line;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto tagOf = [] (const juce::String& line) { return line.substring (9).upToFirstOccurrenceOf (" ", false, false); };
    EXPECT_NE (tagOf (lines[0]), tagOf (lines[1]));
    EXPECT_TRUE (lines[0].matchesWildcard ("??:??:?? * hello\r", false)) << lines[0];
    EXPECT_EQ (lines[5], "lines\r"); // the text after a line feed stands alone

    // The processor may forget its last line to force the next one.
    forgetAraLogRepeat (a);
    writeAraLog (a, "lines");
    EXPECT_EQ (logLines().size(), 7);
}

TEST (AraLog, RotatesPastTwentyMebibytes)
{
    VelmoraVocalProcessor p;
    const auto file = araLogFile();
    file.getParentDirectory().createDirectory();

    juce::MemoryBlock zeros (0x1400000 + 1, true);
    // A file exactly at the limit does not rotate. Writing kept takes it past, so the next write
    // moves the file away first and moved stands alone in the new one.
    file.replaceWithData (zeros.getData(), 0x1400000); // exactly 20 MiB
    writeAraLog (p, "kept");
    EXPECT_FALSE (file.getSiblingFile ("ara.old.log").exists());

    writeAraLog (p, "moved");
    EXPECT_TRUE (file.getSiblingFile ("ara.old.log").existsAsFile());
    EXPECT_EQ (logLines().size(), 1);

    // The untagged writer never rotates.
    file.replaceWithData (zeros.getData(), zeros.getSize());
    appendAraLog ("bare");
    EXPECT_GT (file.getSize(), 0x1400000);
}
