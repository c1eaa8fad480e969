/*
 * Tests what a DAW gets from createARAFactory, first the fields of the record and then the
 * controllers and renderers made through it, and after that the testEnv switches. Log lines serve
 * as evidence of calls, so the tests that count them delete the log file first. FakeDaw plays the
 * host and keeps its document controller for as long as it lives.
 */
#include <gtest/gtest.h>

#include "AraFakeHost.h"
#include "core/AraLog.h"
#include "daw/AraFactory.h"
#include "daw/TestEnv.h"
#include "daw/VelmoraPlaybackRenderer.h"
#include "ScopedEnv.h"

using namespace fakehost;

TEST (AraFactory, TheRecordHoldsThePluginsAraSettingsAndIsMadeOnce)
{
    araLogFile().deleteFile();
    const auto* factory = createARAFactory();
    const auto* again = createARAFactory();
    ASSERT_NE (factory, nullptr);
    // Both calls have to return the same address, yet each is logged, hence two lines for one
    // record.
    EXPECT_EQ (factory, again);
    EXPECT_EQ (logLinesWith ("ARA: the DAW asked for the factory (" + juce::String (juce::PluginHostType().getHostDescription()) + ")").size(), 2);

    // A host uses structSize to tell which fields the record has, so a field added or removed
    // shows up here.
    EXPECT_EQ (factory->structSize, 128u);
    EXPECT_EQ (factory->lowestSupportedApiGeneration, 3);
    EXPECT_EQ (factory->highestSupportedApiGeneration, 4);
    EXPECT_STREQ (factory->factoryID, "com.velmoraaudio.vocal.arafactory.1.0.0");
    // Compared by address: the record must point at the library's own functions, which the calls
    // further down then go through.
    EXPECT_EQ (factory->initializeARAWithConfiguration, &ara::initializeARAWithConfiguration);
    EXPECT_EQ (factory->uninitializeARA, &ara::uninitializeARA);
    EXPECT_STREQ (factory->plugInName, "Velmora Vocal");
    EXPECT_STREQ (factory->manufacturerName, "Velmora");
    EXPECT_STREQ (factory->informationURL, "");
    EXPECT_STREQ (factory->version, "1.0.0");
    EXPECT_NE (factory->createDocumentControllerWithDocument, nullptr);
    EXPECT_STREQ (factory->documentArchiveID, "com.velmoraaudio.vocal.aradocumentarchive.1");
    EXPECT_EQ (factory->compatibleDocumentArchiveIDsCount, 0u);
    EXPECT_EQ (factory->analyzeableContentTypesCount, 0u);
    EXPECT_EQ (factory->supportedPlaybackTransformationFlags, 0);
    EXPECT_FALSE (factory->supportsStoringAudioFileChunks);

    // The generation asked for is the highest the record supports. It has to read back as 4, and
    // as 0 once uninitialised, which also leaves the global state clear for later tests.
    const ara::InterfaceConfiguration configuration { 4 };
    factory->initializeARAWithConfiguration (&configuration);
    EXPECT_EQ (ara::initializedApiGeneration(), 4);
    factory->uninitializeARA();
    EXPECT_EQ (ara::initializedApiGeneration(), 0);
}

TEST (AraFactory, EachDocumentGetsAControllerWithItsOwnArchive)
{
    araLogFile().deleteFile();
    // Both hosts use the one shared factory, so anything kept there instead of in the controller
    // would show up in both documents.
    FakeDaw first (createARAFactory(), "one"), second (createARAFactory(), "two");
    EXPECT_EQ (logLinesWith ("ARA: the DAW made a document controller").size(), 2);
    EXPECT_EQ (first.controller().getDocument().getName(), "one");

    // Just the first document is filled; the second must stay empty in both places.
    first.velmora().araArchive["id"] = std::make_shared<juce::MemoryBlock> (4, true);
    first.velmora().keptArchive.append ("RADQ", 4);
    EXPECT_TRUE (second.velmora().araArchive.empty());
    EXPECT_TRUE (second.velmora().keptArchive.isEmpty());

    // The playback renderer it makes for a binding is the plug-in's own.
    VelmoraVocalProcessor p;
    // The processor is declared after the two hosts and so is destroyed before their controllers.
    // The editor renderer role is left out of the binding, which is why that pointer is expected
    // to be null below.
    first.bind (p, ara::playbackRendererRole | ara::editorViewRole);
    EXPECT_NE (dynamic_cast<VelmoraPlaybackRenderer*> (p.getPlaybackRenderer()), nullptr);
    EXPECT_NE (p.getEditorView(), nullptr);
    EXPECT_EQ (p.getEditorRenderer(), nullptr);
}

TEST (TestEnv, AnswersInThisTestHostAndTellsAnEmptyValueFromNone)
{
    {
        // The braces end this setting before the next one starts, so the cases don't overlap.
        ScopedEnv set ("VELMORA_ARA_TEST_TRANSPORT", "1");
        ASSERT_NE (testEnv ("VELMORA_ARA_TEST_TRANSPORT"), nullptr);
        EXPECT_STREQ (testEnv ("VELMORA_ARA_TEST_TRANSPORT"), "1");
    }
    {
        ScopedEnv empty ("VELMORA_ARA_TEST_TRANSPORT", "");
        // A variable set to nothing must come back as an empty string, because null is the answer
        // for one that isn't set.
        ASSERT_NE (testEnv ("VELMORA_ARA_TEST_TRANSPORT"), nullptr);
        EXPECT_STREQ (testEnv ("VELMORA_ARA_TEST_TRANSPORT"), "");
    }
    // nullopt removes the variable for this scope, so the result doesn't depend on the environment
    // the tests were started in.
    ScopedEnv unset ("VELMORA_ARA_TEST_TRANSPORT", std::nullopt);
    EXPECT_EQ (testEnv ("VELMORA_ARA_TEST_TRANSPORT"), nullptr);
}

TEST (TestEnv, OnlyTheTwoTestHostNamesCount)
{
    // The match has to be exact: other letter case, a trailing digit and an empty name are all
    // turned down.
    const std::pair<const char*, bool> cases[] = {
        { "VelmoraVocalAraTest", true },    { "VelmoraVocalMatchTest", true }, { "velmoravocalaratest", false },
        { "VelmoraVocalAraTest2", false },  { "velmora_tests", false },        { "", false },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (isTestHostName (name), expected) << name;
}
