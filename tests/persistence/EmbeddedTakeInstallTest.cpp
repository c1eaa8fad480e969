/*
 * Puts a saved take into a plug-in instance that has an analysis but lacks its audio, then checks
 * the retuner and the capture store. WaitingTake builds that state by hand, and the tests call
 * timerCallback directly, so nothing depends on a running timer. An install shows as takeComplete
 * turning true and embeddedTake being released; a timer call that refuses leaves takeComplete
 * false and the take in place.
 */
#include <gtest/gtest.h>

#include "persistence/EmbeddedTake.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
constexpr double kRate = 8000.0;

std::shared_ptr<VelmoraVocalProcessor::Embedded> savedTake (double seconds, double rate, bool withSide)
{
    auto take = std::make_shared<VelmoraVocalProcessor::Embedded>();
    take->main.resize ((size_t) (seconds * rate));
    for (size_t i = 0; i < take->main.size(); ++i)
        take->main[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * (double) i / rate);
    if (withSide)
        take->side.assign (take->main.size(), 0.125f);
    take->sampleRate = rate;
    // Not a FLAC stream: the install works from the decoded main and side, so any bytes do here.
    take->flac = juce::MemoryBlock ("block", 5);
    return take;
}

/** A plug-in instance whose restored analysis (1 s from 2 s on the
    timeline) waits for its audio, with a saved take beside it. */
struct WaitingTake
{
    VelmoraVocalProcessor p;
    std::shared_ptr<AnalysisResult> lead = std::make_shared<AnalysisResult>();

    WaitingTake()
    {
        lead->id = nextAnalysisId();
        lead->startTime = 2.0;
        lead->duration = 1.0;
        p.prepareToPlay (kRate, 256);
        p.retuner->setAnalysis (lead, std::make_shared<std::vector<float>> ((size_t) kRate, 0.0f), kRate, {});
        p.takeComplete = false;
        // Saved at twice the processor's rate: 16000 samples for 1 s, which must come down to
        // about 8000 to fit the timeline.
        p.embeddedTake = savedTake (1.0, 2.0 * kRate, true);
    }

    bool installed() const { return p.takeComplete.load(); }
};
} // namespace

TEST (EmbeddedTakeInstall, TheTimerInstallsTheSavedTakeResampledAtItsPlace)
{
    WaitingTake t;
    auto& p = t.p;
    p.timerCallback();
    ASSERT_TRUE (t.installed());
    EXPECT_EQ (p.embeddedTake, nullptr);

    const auto audio = p.retuner->audio();
    ASSERT_NE (audio, nullptr);
    EXPECT_NEAR ((double) audio->size(), kRate, 2.0);
    ASSERT_NE (p.retuner->sideChannel(), nullptr);
    EXPECT_EQ (p.retuner->sideChannel()->size(), audio->size());

    // In the store at 2 s on the timeline, heard and marked.
    const auto first = (juce::int64) (2.0 * kRate);
    EXPECT_EQ (p.takeCapture.heardFrom(), first);
    EXPECT_EQ (p.takeCapture.heardTo(), first + (juce::int64) audio->size());
    EXPECT_FLOAT_EQ (p.takeCapture.takeSampleAt (first + 100), (*audio)[100]);
    EXPECT_NEAR (p.takeCapture.sampleAt (1, first + 100), 0.125f, 1e-3f);
    EXPECT_TRUE (p.capturedSpan (2.0, 3.0));
    // The take starts at sample 16000 (2 s at 8000 Hz), so sample 15999 must still be empty.
    EXPECT_EQ (p.takeCapture.takeSampleAt (first - 1), 0.0f);
}

TEST (EmbeddedTakeInstall, OnlyUnderItsConditions)
{
    struct Case
    {
        const char* what;
        std::function<void (WaitingTake&)> arrange;
    };
    const std::vector<Case> cases {
        { "standalone", [] (WaitingTake& t) { t.p.standalone = true; } },
        { "ARA-composed", [] (WaitingTake& t) { t.p.araComposed = true; } },
        { "0.2 s longer than the analysis", [] (WaitingTake& t) { t.p.embeddedTake = savedTake (1.2, kRate, false); } },
        { "the analysis tried before",
          [] (WaitingTake& t)
          {
              // The 1.3 s take is refused first; the fitting one is then put back. It must stay
              // uninstalled, because the attempt counts against the analysis, not against the take
              // that failed.
              auto fits = t.p.embeddedTake;
              t.p.embeddedTake = savedTake (1.3, kRate, false);
              t.p.timerCallback();
              t.p.embeddedTake = fits;
          } },
    };
    for (const auto& c : cases)
    {
        // A new instance for each case, so that no flag or earlier attempt carries over.
        WaitingTake t;
        c.arrange (t);
        t.p.timerCallback();
        EXPECT_FALSE (t.installed()) << c.what;
        EXPECT_NE (t.p.embeddedTake, nullptr) << c.what;
    }

    // The take's audio is complete already: nothing to install.
    WaitingTake complete;
    complete.p.takeComplete = true;
    complete.p.timerCallback();
    EXPECT_NE (complete.p.embeddedTake, nullptr);

    // The analysis changed since: installLinkTake drops the audio.
    WaitingTake moved;
    // The audio fits in length and rate; only the analysis differs, being a copy of lead in
    // another object.
    moved.p.installLinkTake (std::make_shared<AnalysisResult> (*moved.lead), 2.0, kRate, std::vector<float> (8000, 0.5f), {});
    EXPECT_FALSE (moved.installed());
}
