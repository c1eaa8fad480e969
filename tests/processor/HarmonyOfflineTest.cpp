#include <gtest/gtest.h>

#include "../analysis/SungTake.h"
#include "../retune/RetuneFixtures.h"
#include "core/SnapshotLock.h"
#include "core/FakeHostPlayHead.h"
#include "processor/VelmoraVocalProcessor.h"

#include <atomic>
#include <cmath>
#include <thread>

// An offline bounce on the host's render thread, while the message thread's
// timer keeps rebuilding the harmony voices: the first block waits for the
// voices' renders, then every block plays them.
TEST (HarmonyOffline, AnOfflineRenderWaitsForTheHarmonyRendersThenPlaysThem)
{
    constexpr double rate = 44100.0;
    constexpr double seconds = 5.0;
    constexpr int block = 512;
    const auto audio = std::make_shared<std::vector<float>> (sungtake::singing (rate, seconds));
    const auto lead = std::make_shared<AnalysisResult> (retune_fixtures::analysisOfSinging (sungtake::singingNotes (seconds), seconds));
    lead->id = nextAnalysisId();
    // The take's pictures are drawn already, so no pictures job republishes
    // the lead while the bounce starts.
    lead->spectrum = std::make_shared<std::vector<uint8_t>> (200 * 2 * 500, uint8_t { 0 });

    VelmoraVocalProcessor p;
    FakeHostPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (rate, block);
    // The lead is the processor's own analysis too, so the timer's adoption
    // step keeps it in play instead of clearing the retuner.
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = lead;
    }
    p.retuner->setAnalysis (lead, audio, rate, {});
    p.resultInPlay = lead;
    p.harmonies.resize (2);
    p.rebuildHarmonies();
    p.setNonRealtime (true);

    std::vector<float> bounced;
    std::shared_ptr<const HarmonyMix> mixAfterFirstBlock;
    std::atomic<bool> done { false };
    std::thread render ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (size_t from = 0; from + block <= audio->size(); from += block)
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, audio->data() + from, block); // the DAW plays the take
            p.processBlock (buffer, midi);
            if (from == 0)
            {
                SnapshotWriteLock lock (p.snapshotLock);
                mixAfterFirstBlock = p.harmonyMix;
            }
            bounced.insert (bounced.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
            head.advance (block);
        }
        done = true;
    });
    while (! done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    render.join();

    ASSERT_NE (mixAfterFirstBlock, nullptr);
    ASSERT_EQ (mixAfterFirstBlock->voices.size(), 2u);
    for (const auto& voice : mixAfterFirstBlock->voices)
    {
        ASSERT_NE (voice.result, nullptr);
        EXPECT_FALSE (voice.result->pieces.empty());
        EXPECT_FALSE (voice.spans.empty());
    }

    // The voices sound from the first block on: within the first note the
    // bounce is louder than the take alone.
    const auto energy = [] (const float* x, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += (double) x[i] * x[i];
        return sum;
    };
    const auto noteFrom = (size_t) (0.6 * rate), noteTo = (size_t) (0.8 * rate);
    EXPECT_GT (energy (bounced.data(), noteFrom, noteTo), 1.2 * energy (audio->data(), noteFrom, noteTo));
    EXPECT_FALSE (p.bouncedWhilePending.load());
    p.setPlayHead (nullptr);
}
