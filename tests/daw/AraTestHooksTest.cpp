#include <gtest/gtest.h>

#include "AraFakeHost.h"
#include "core/AraLog.h"
#include "processor/VelmoraVocalProcessor.h"
#include "ScopedEnv.h"

// In this test host the timer's edit hook moves every note of the instance
// with the window, once.
TEST (AraTestHooks, TheEditHookMovesEveryNoteOfTheInstanceWithTheWindow)
{
    araLogFile().deleteFile();
    ScopedEnv cents ("VELMORA_ARA_TEST_EDIT", "25");
    VelmoraVocalProcessor p;
    auto result = std::make_shared<AnalysisResult>();
    result->duration = 2.0;
    result->notes.resize (2);
    p.retuner->setAnalysisAndEdits (result, {});

    p.timerCallback(); // no window yet: nothing
    EXPECT_TRUE (p.retuner->currentEdits().empty());

    std::unique_ptr<juce::AudioProcessorEditor> window (p.createEditorAndMakeActive());
    p.timerCallback();
    p.timerCallback();
    ASSERT_EQ (p.retuner->currentEdits().size(), 2u);
    EXPECT_DOUBLE_EQ (p.retuner->currentEdits().at (1).cents, 25.0);
    EXPECT_EQ (fakehost::logLinesOf (p, "test: every note moved").joinIntoString ("|"),
               "test: every note moved 25 c in the instance with the window");
    p.editorBeingDeleted (window.get());
}
