/*
 * Tests a stream buffer that sits in front of another one and removes the runtime's duplicate
 * schema registration messages, together with the blank lines that follow them. Most cases feed
 * text in pieces to a filter over a string. The last test starts this same test program as a
 * helper process, lets it open its first session, and searches the real output.
 */
#include "analysis/OnnxRuntime.h"
#include "analysis/OnnxSessions.h"
#include "analysis/SchemaNoiseFilter.h"
#include "HelperProcess.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace
{
const std::string duplicate = "Schema error: Trying to register schema with name Scaler (domain: ai.onnx.ml version: 1) from file "
                              "./onnx/defs/traditionalml/defs.cc line 655, but it is already registered from file "
                              "./onnx/defs/traditionalml/defs.cc line 655";

/** What reaches the stream under the filter when text is written to it in
    pieces, as an unbuffered stream flushing after every piece does. */
std::string filtered (const std::vector<std::string>& pieces)
{
    // The sink is declared before the filter that points to it, so it is destroyed after it.
    std::stringbuf sink;
    SchemaNoiseFilter filter (&sink);
    std::ostream err (&filter);
    err << std::unitbuf;
    for (const auto& piece : pieces)
        err << piece;
    // Read while the filter still exists, so text it is holding back is missing from the result.
    return sink.str();
}
} // namespace

TEST (SchemaNoiseFilter, DropsOnlyTheDuplicateRegistrationsAndTheEmptyLinesAfterThem)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> pieces;
        std::string wanted;
    };
    // Text is held back only while it could still become the message: "loading" passes at once,
    // "Schema err" waits. Blank lines go only after a dropped message, so the one between a and b
    // stays.
    const Case cases[] = {
        { "duplicates among other lines", { "first\n", duplicate + "\n", "\n", duplicate, "\n\n", "the runtime's error\n" },
          "first\nthe runtime's error\n" },
        { "the message written in pieces", { "Schema error: ", "Trying to register schema with name X", ", but it is already registered from file y", "\n\n" }, "" },
        { "another schema error", { "Schema error: the model names an unknown operator\n" }, "Schema error: the model names an unknown operator\n" },
        { "an empty line of its own", { "a\n", "\n", "b\n" }, "a\n\nb\n" },
        { "a partial line, flushed", { "loading" }, "loading" },
        { "a partial line that may begin a message waits", { "Schema err" }, "" },
    };
    for (const auto& k : cases)
        EXPECT_EQ (filtered (k.pieces), k.wanted) << k.name;
}

// Run as a helper process: loads the runtime and sets up a first session.
TEST (SchemaNoiseHelper, SetsUpTheFirstSession)
{
    // In an ordinary run the variable is unset and the test skips; only the parent test below sets
    // it for the child.
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_SCHEMA_HELPER", {}).isEmpty())
        GTEST_SKIP() << "only as a helper process";
    ASSERT_TRUE (voice::ensureOrtLoaded());
    voice::OnnxSegmenter segmenter (std::string (VELMORA_TEST_MODELS_DIR) + "/segmenter.onnx", 1, 136, false);
}

TEST (SchemaNoiseFilter, TheFirstSessionOfAProcessPrintsNoSchemaErrors)
{
    juce::ChildProcess helper;
    ASSERT_TRUE (startHelperProcess (helper, "SchemaNoiseHelper.SetsUpTheFirstSession", "VELMORA_SCHEMA_HELPER"));
    // Reading to the end of the output waits for the helper, so the exit code is final when it is
    // asked for.
    const auto output = helper.readAllProcessOutput();
    EXPECT_EQ (helper.getExitCode(), 0u) << output;
    // A skipped test also exits with 0. The OK line proves that the session was really set up,
    // without which finding no schema error would mean nothing.
    EXPECT_TRUE (output.contains ("[       OK ] SchemaNoiseHelper.SetsUpTheFirstSession")) << output;
    EXPECT_FALSE (output.contains ("Schema error")) << output.substring (0, 2000);
}
