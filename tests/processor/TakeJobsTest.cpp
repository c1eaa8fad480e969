#include <gtest/gtest.h>

#include "core/FakeHostPlayHead.h"
#include "processor/VelmoraVocalProcessor.h"

#include <thread>

namespace
{
void pumpUntil (const std::function<bool()>& done, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

std::shared_ptr<AnalysisResult> storedResult (double duration)
{
    auto r = std::make_shared<AnalysisResult>();
    r->duration = duration;
    r->name = "take.wav";
    Note n;
    n.start = 0.2;
    n.duration = 0.5;
    n.pitch = 60.0;
    r->notes.push_back (n);
    r->f0.write().assign ((size_t) (duration * 100), 220.0f);
    return r;
}

// A standalone processor at 44.1 kHz with a take of 10 s, whose next
// resampling job stops at its first check until it is asked to stop,
// counting its checks.
void holdTheNextResampling (VelmoraVocalProcessor& p, std::atomic<int>& checks)
{
    p.standalone = true;
    p.prepareToPlay (44100.0, 512);
    p.takeAudio0 = std::make_shared<std::vector<float>> (441000, 0.1f);
    p.takeRate = 44100.0;
    p.resampleJob.onStopCheck = [&checks] (const std::atomic<bool>& stopping)
    {
        ++checks;
        while (! stopping.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
}
} // namespace

TEST (TakeJobs, ARestoredResultGetsItsPicturesDrawnOnce)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.takeAudio0 = std::make_shared<std::vector<float>> (44100 * 2);
    for (size_t i = 0; i < p.takeAudio0->size(); ++i)
        (*p.takeAudio0)[i] = 0.3f * (float) std::sin ((double) i * 0.05);
    p.takeRate = 44100.0;

    p.analysis.adoptStored (storedResult (2.0), nullptr);
    pumpUntil ([&] { return p.retuner->analysis() != nullptr; });
    ASSERT_NE (p.retuner->analysis(), nullptr);

    p.timerCallback();
    const auto drawnFor = p.drawnResultId;
    EXPECT_NE (drawnFor, 0);
    pumpUntil ([&] { return ! p.analysis.result()->spectrum->empty(); });

    const auto withPictures = p.analysis.result();
    EXPECT_FALSE (withPictures->spectrum->empty());
    EXPECT_FALSE (withPictures->harmonics->empty());
    EXPECT_FALSE (withPictures->peaks[0]->empty());
    EXPECT_EQ (withPictures->id, drawnFor);

    // Further ticks draw nothing more.
    p.timerCallback();
    p.timerCallback();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (p.analysis.result()->spectrum, withPictures->spectrum);
}

TEST (TakeJobs, AStandaloneTakeFollowsTheProjectRate)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.prepareToPlay (44100.0, 512);
    p.takeAudio0 = std::make_shared<std::vector<float>> (44100, 0.1f);
    p.takeAudio1 = std::make_shared<std::vector<float>> (44100, 0.05f);
    p.takeRate = 44100.0;

    p.prepareToPlay (48000.0, 512);
    p.timerCallback(); // the rate change starts the job
    pumpUntil ([&] { return juce::exactlyEqual (p.takeRate, 48000.0); });
    EXPECT_DOUBLE_EQ (p.takeRate, 48000.0);
    EXPECT_EQ (p.takeAudio0->size(), 48000u);
    EXPECT_EQ (p.takeAudio1->size(), 48000u);

    // Back and forth before a job lands: only the rate in force is installed.
    p.prepareToPlay (44100.0, 512);
    p.timerCallback();
    p.prepareToPlay (48000.0, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    EXPECT_DOUBLE_EQ (p.takeRate, 48000.0);
    EXPECT_EQ (p.takeAudio0->size(), 48000u);
}

TEST (TakeJobs, ACapturedTakeIsResampledAndSaysSo)
{
    VelmoraVocalProcessor p;
    FakeHostPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (44100.0, 441);
    p.takeCapture.ensureTakeChunksAt (0.0);
    juce::AudioBuffer<float> buffer (2, 441);
    juce::MidiBuffer midi;
    for (int block = 0; block < 100; ++block) // 1 s captured
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), c == 0 ? 0.2f : 0.1f, 441);
        p.processBlock (buffer, midi);
        head.advance (441);
    }
    p.setPlayHead (nullptr);

    auto r = storedResult (1.0);
    r->id = nextAnalysisId();
    {
        std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = r;
        p.analysis.statusText = "1 notes from playback (1.0 s, transcribed in 0.1 s)";
    }
    p.adoptAnalysis();
    ASSERT_TRUE (p.takeComplete.load());

    // Let the models' warm-up (asked for by the timer once audio was heard)
    // set its status first; the rate change appends to whatever it is.
    p.timerCallback();
    pumpUntil ([&] { return p.analysis.status().startsWith ("Missing model"); }, 3000);
    const auto before = p.analysis.status();
    ASSERT_EQ (p.retuner->audio()->size(), 44100u);

    p.prepareToPlay (48000.0, 441);
    p.timerCallback();
    pumpUntil ([&] { return juce::exactlyEqual (p.retuner->getSampleRate(), 48000.0); });
    EXPECT_EQ (p.retuner->audio()->size(), 48000u);
    EXPECT_EQ (p.takeCapture.heardTo(), 48000);
    EXPECT_NEAR (p.takeCapture.takeSampleAt (24000), 0.15f, 1e-3f);
    EXPECT_EQ (p.analysis.status(), before + juce::String::fromUTF8 (" \xc2\xb7 the project runs at 48.0 kHz now: "
                                                                    "the take (heard at 44.1 kHz) resampled, its edits sung again"));
}

TEST (TakeJobs, ACapturedTakeResampledIntoAChunkThatCannotBeMadeLeavesAHole)
{
    // A take of 20 s at 20 s on the timeline, heard at 44.1 kHz: at 48 kHz it
    // lies in chunks 0 and 1, and only chunk 0 can be made.
    VelmoraVocalProcessor p;
    p.prepareToPlay (48000.0, 480);
    auto lead = storedResult (20.0);
    lead->startTime = 20.0;
    p.retuner->setAnalysis (lead, std::make_shared<std::vector<float>> (882000, 0.1f), 44100.0, {});
    p.takeComplete = true;

    int calls = 0;
    p.takeCapture.setAllocator ([&calls] (size_t count) -> std::unique_ptr<float[]>
    {
        if (++calls > 2) // chunk 0, mid and side
            return nullptr;
        return std::make_unique<float[]> (count);
    });

    const auto was = p.retuner->audio();
    p.captureResampled (was, std::vector<float> (960000, 0.2f), std::vector<float> (960000, 0.05f), 44100.0, 48000.0);

    EXPECT_TRUE (p.capturedSpan (20.0, 30.0));
    EXPECT_FALSE (p.capturedSpan (30.0, 30.01)); // nothing of chunk 1 was laid
    EXPECT_FALSE (p.takeCapture.isSecondKept (30));
    EXPECT_TRUE (p.takeCapture.isSecondKept (29));
    EXPECT_EQ (p.takeCapture.heardFrom(), 960000);
    EXPECT_EQ (p.takeCapture.heardTo(), 1440000); // the end of chunk 0
    EXPECT_FLOAT_EQ (p.takeCapture.takeSampleAt (1439999), 0.2f);
    EXPECT_FLOAT_EQ (p.takeCapture.sampleAt (1, 1000000), 0.05f);

    // The retuner has the whole take all the same.
    EXPECT_EQ (p.retuner->audio()->size(), 960000u);
    EXPECT_DOUBLE_EQ (p.retuner->getSampleRate(), 48000.0);
}

TEST (TakeJobs, ANewerRateStopsTheResamplingForTheOlderOne)
{
    VelmoraVocalProcessor p;
    std::atomic<int> checks { 0 };
    holdTheNextResampling (p, checks);
    p.prepareToPlay (48000.0, 512);
    p.timerCallback(); // starts the resampling to 48 kHz, held at its first check

    // The next rate change returns only once the held job has stopped: it
    // never waits for a whole resampling.
    p.resampleJob.onStopCheck = nullptr;
    p.prepareToPlay (32000.0, 512);
    p.timerCallback();
    EXPECT_EQ (checks.load(), 1); // the older job gave up before its first block

    pumpUntil ([&] { return juce::exactlyEqual (p.takeRate, 32000.0); });
    EXPECT_DOUBLE_EQ (p.takeRate, 32000.0);
    EXPECT_EQ (p.takeAudio0->size(), 320000u);
}

TEST (TakeJobs, ClosingStopsAResamplingStillRunning)
{
    std::atomic<int> checks { 0 };
    {
        VelmoraVocalProcessor p;
        holdTheNextResampling (p, checks);
        p.prepareToPlay (48000.0, 512);
        p.timerCallback();
        // The destructor asks the held job to stop before it waits for it;
        // a wait alone would never end.
    }
    EXPECT_EQ (checks.load(), 1);
}
