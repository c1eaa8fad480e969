#include <gtest/gtest.h>

#include "HeapGrowthLimit.h"
#include "fuzz/FuzzTargets.h"
#include "fuzz/targets/FuzzScratch.h"
#include "persistence/EmbeddedTake.h"
#include "persistence/StateReader.h"
#include "processor/VelmoraVocalProcessor.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <ostream>

/*  Every kept input of each fuzz target, the faults fuzzing once found
    (fuzz/regressions/<target>) and the committed seeds (fuzz/seeds/<target>),
    through the target's function as libFuzzer runs it, each within a
    memory limit (HeapGrowthLimit.h). A crash, a sanitizer report or (under
    AddressSanitizer) a heap grown past the limit fails the target's test;
    the last input named on stderr is the one. */
namespace
{
juce::Array<juce::File> keptInputsOf (const char* target)
{
    const juce::File kept (VELMORA_FUZZ_INPUTS_DIR);
    juce::Array<juce::File> files;
    for (const char* set : { "regressions", "seeds" })
        files.addArray (kept.getChildFile (set).getChildFile (target).findChildFiles (juce::File::findFiles, false));
    files.sort();
    return files;
}

class FuzzRegressions : public ::testing::TestWithParam<FuzzTarget>
{
};
} // namespace

void PrintTo (const FuzzTarget& target, std::ostream* out)
{
    *out << target.name;
}

TEST_P (FuzzRegressions, EveryKeptInputRunsCleanly)
{
    const auto& target = GetParam();
    const auto files = keptInputsOf (target.name);
    ASSERT_FALSE (files.isEmpty()) << "no kept inputs of " << target.name; // every target has its seeds

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        std::fprintf (stderr, "%s: %s\n", target.name, file.getFullPathName().toRawUTF8());
        [[maybe_unused]] const HeapGrowthLimit limit;
        target.run (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
    }
}

INSTANTIATE_TEST_SUITE_P (Targets, FuzzRegressions, ::testing::ValuesIn (fuzzTargets),
                          [] (const ::testing::TestParamInfo<FuzzTarget>& each)
                          { return juce::String (each.param.name).replaceCharacter ('-', '_').toStdString(); });

// The seeds reach the readers behind the first one: a state seed carries an
// embedded take that the state reader decodes, and every session seed names
// the take the session target provides, so that reading it opens the take.
TEST (FuzzSeeds, AStateSeedEmbedsATakeAndTheSessionSeedsOpenTheirTake)
{
    const juce::File seeds = juce::File (VELMORA_FUZZ_INPUTS_DIR).getChildFile ("seeds");
    for (const char* target : { "state-blob", "state-applied" })
    {
        int embedding = 0;
        for (const auto& file : seeds.getChildFile (target).findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            const auto parsed = parseStateBlob (bytes.getData(), (int) bytes.getSize());
            embedding += parsed.embedded != nullptr && ! parsed.embedded->main.empty() ? 1 : 0;
        }
        EXPECT_GE (embedding, 1) << target;
    }

    const auto sessions = seeds.getChildFile ("session-stream").findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (sessions.isEmpty());
    fuzzscratch::sessionTake();
    for (const auto& file : sessions)
    {
        juce::FileInputStream in (file);
        VelmoraVocalProcessor p;
        p.standalone = true;
        EXPECT_EQ (p.readSession (in), 1) << file.getFullPathName();
        EXPECT_EQ (p.takeFilePath, fuzzscratch::sessionTake().getFullPathName());
    }
}
