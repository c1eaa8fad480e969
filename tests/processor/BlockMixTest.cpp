/*
 * Runs audio blocks through processBlock and the DeviceOut callback and compares samples,
 * positions and log lines with values worked out by hand. The mix tests place renders, notes and
 * harmony voices straight into the processor's in-play fields, so what a block should contain is
 * known before it runs. Constant signals turn the expected output into a plain sum of the input or
 * take and the render's difference. In the plug-in tests time moves when the test moves the play
 * head, while the own playback moves its position itself.
 */
#include <gtest/gtest.h>

#include "core/AllocationCounter.h"
#include "core/AraLog.h"
#include "core/FakeHostPlayHead.h"
#include "processor/DeviceOut.h"
#include "processor/VelmoraVocalProcessor.h"
#include "core/RetunerTestAccess.h"

namespace
{
// A render whose one piece holds a constant difference per channel.
std::shared_ptr<Retuned> constantRender (double rate, int64_t start, int64_t length, float left, float right)
{
    auto render = makeRetuned();
    render->sampleRate = rate;
    auto piece = std::make_shared<Retuned::Piece>();
    piece->start = start;
    piece->left.assign ((size_t) length, left);
    piece->right.assign ((size_t) length, right);
    render->pieces.push_back (piece);
    // The take is silent and reaches exactly to the end of the piece, so the piece's frames from
    // start on have take samples under them.
    render->take = std::make_shared<std::vector<float>> ((size_t) (start + length), 0.0f);
    return render;
}

void fill (juce::AudioBuffer<float>& b, float value)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, b.getNumSamples());
}

// Eight notes a semitone apart, one every 0.5 s and each 0.4 s long, so there are 0.1 s gaps. The
// last ends at 3.9 s, inside the 4 s duration.
std::shared_ptr<AnalysisResult> resultWithNotes()
{
    auto r = std::make_shared<AnalysisResult>();
    for (int i = 0; i < 8; ++i)
    {
        Note n;
        n.start = i * 0.5;
        n.duration = 0.4;
        n.midiNote = 60 + i;
        n.pitch = 60.0 + i;
        r->notes.push_back (n);
    }
    r->duration = 4.0;
    return r;
}

struct Plugin
{
    VelmoraVocalProcessor p;
    FakeHostPlayHead head;
    juce::MidiBuffer midi;
    explicit Plugin (int block = 512)
    {
        p.setPlayHead (&head);
        p.prepareToPlay (44100.0, block);
    }
    // Members are destroyed in reverse order, so head goes before p. Detaching it here keeps the
    // processor from holding a pointer to a dead play head.
    ~Plugin() { p.setPlayHead (nullptr); }
};
} // namespace

TEST (BlockMix, PluginOutputIsTheDawsAudioPlusTheDifference)
{
    Plugin host;
    host.p.retunedInPlay = constantRender (44100.0, 0, 44100, 0.1f, 0.2f);

    juce::AudioBuffer<float> buffer (2, 512);
    fill (buffer, 0.5f);
    host.p.processBlock (buffer, host.midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 0.6f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 511), 0.7f);

    // "Original": the edits are kept but not heard.
    host.p.hearAsSung = true;
    // The head has not been advanced, so this block has the same position as the first and differs
    // only in hearAsSung. The buffer is refilled because processBlock wrote its output over the
    // input.
    fill (buffer, 0.5f);
    host.p.processBlock (buffer, host.midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 0.5f);
}

TEST (BlockMix, StandaloneOutputIsTheTakePlusTheDifference)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.prepareToPlay (44100.0, 512);
    // The one take channel feeds both outputs: 0.25 + 0.1 = 0.35 on the left and 0.25 + 0.2 = 0.45
    // on the right. Any leak of the 0.9 input would shift both sums.
    p.takeAudio0 = std::make_shared<std::vector<float>> (44100, 0.25f);
    p.takeRate = 44100.0;
    p.retunedInPlay = constantRender (44100.0, 0, 44100, 0.1f, 0.2f);
    p.ownPlaying = true;

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    fill (buffer, 0.9f); // the standalone program never passes its input
    p.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 10), 0.35f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 10), 0.45f);
    EXPECT_DOUBLE_EQ (p.ownPosition.load(), 512.0 / 44100.0);
}

TEST (BlockMix, GuideMixSetsTheTrackAndGuideGains)
{
    struct Case
    {
        float guideMix;
        float track; // the track's gain once the ramp is over
        bool guide;
    };
    const Case cases[] = { { 0.0f, 1.0f, false }, { 0.5f, 1.0f, true }, { 1.0f, 0.0f, true } };

    for (const auto& c : cases)
    {
        Plugin host;
        host.p.guideMix = c.guideMix;
        juce::AudioBuffer<float> buffer (2, 512);
        for (int block = 0; block < 2; ++block) // the gains ramp over the first block
        {
            fill (buffer, 0.5f);
            host.p.processBlock (buffer, host.midi);
        }
        EXPECT_FLOAT_EQ (buffer.getSample (0, 200), 0.5f * c.track) << c.guideMix;

        // With notes in play the guide tone sounds exactly when its gain is up.
        host.p.resultInPlay = resultWithNotes();
        // Sample 4410 is 0.1 s, inside the first note. The 20 blocks cover 10240 samples, about
        // 0.23 s, so they end near 0.33 s, before that note stops at 0.4 s.
        host.head.samplePosition = 44100 / 10;
        double difference = 0.0;
        for (int block = 0; block < 20; ++block)
        {
            fill (buffer, 0.5f);
            host.p.processBlock (buffer, host.midi);
            for (int i = 0; i < 512; ++i)
                difference = std::max (difference, (double) std::abs (buffer.getSample (0, i) - 0.5f * c.track));
            host.head.advance (512);
        }
        // Whatever departs from the scaled input must be the guide. The threshold of 1e-3 lies
        // well above float rounding, so a silent guide does not count as heard.
        EXPECT_EQ (difference > 1e-3, c.guide) << c.guideMix << ": " << difference;
    }
}

TEST (BlockMix, RealtimeMixWithFourHarmonyVoicesAndTheGuideAllocatesNothing)
{
    // 1024 is the largest block announced to prepareToPlay, and the random sizes below run from 0
    // to 1024, so empty blocks are covered too.
    Plugin host (1024);
    auto& p = host.p;
    p.takeCapture.ensureTakeChunksAt (0.0);
    p.retunedInPlay = constantRender (44100.0, 0, 441000, 0.01f, 0.02f);
    p.resultInPlay = resultWithNotes();
    p.guideMix = 0.5f;

    auto mix = std::make_shared<HarmonyMix>();
    for (int v = 0; v < 4; ++v)
    {
        MixVoice voice;
        voice.result = constantRender (44100.0, 0, 441000, 0.05f, 0.05f);
        voice.spans = { { 0, 441000 } };
        voice.gain = voice.gainIgnoringSolo = 0.5f;
        voice.panLeft = voice.panRight = 0.7f;
        mix->voices.push_back (voice);
    }
    p.harmonyMix = mix;

    juce::AudioBuffer<float> buffer (2, 1024);
    juce::Random random (3);
    std::vector<int> sizes (1000);
    for (auto& s : sizes)
        s = random.nextInt (1025);

    // Counting starts here, after the renders, voices, buffer and sizes have been built, so their
    // allocations are left out.
    AllocationCounter::Scope scope;
    for (int size : sizes)
    {
        // This buffer refers to the memory of the larger one, so changing the block size does not
        // itself allocate samples.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
        p.processBlock (block, host.midi);
        host.head.advance (size);
    }
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.deallocations(), 0u);
}

TEST (DeviceOut, PlaysA441TakeAt48AndAdvancesTheOwnPosition)
{
    VelmoraVocalProcessor p;
    p.prepareToPlay (44100.0, 512);
    p.takeCapture.ensureTakeChunksAt (0.0);
    std::vector<float> ramp (4410);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i * 1e-4f;
    // Each sample's value is its index times 1e-4, so an output value tells which take position
    // was read.
    p.takeCapture.layAudio (0, 0, ramp.data(), (int64_t) ramp.size());
    p.ownPlaying = true;
    p.ownPosition = 0.0;
    p.ownEnd = 1.0;

    VelmoraVocalProcessor::DeviceOut device (p);
    device.prepare (48000.0, 256);
    std::vector<float> left (256), right (256);
    float* outputs[] = { left.data(), right.data() };
    device.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 256, {});

    // Linear interpolation with a step of 44100 / 48000 = 0.91875.
    EXPECT_NEAR (left[100], 100 * 0.91875 * 1e-4, 1e-6);
    EXPECT_NEAR (right[100], 100 * 0.91875 * 1e-4, 1e-6); // no side captured
    EXPECT_DOUBLE_EQ (p.ownPosition.load(), 256.0 / 48000.0);
    EXPECT_DOUBLE_EQ (p.playhead.load(), 256.0 / 48000.0);

    // A mono device: the right channel goes to the spare buffer.
    float* mono[] = { left.data() };
    device.audioDeviceIOCallbackWithContext (nullptr, 0, mono, 1, 256, {});
    // The second callback goes on where the first stopped: 256 * 0.91875 = 235.2 take samples,
    // hence about 0.02352.
    EXPECT_NEAR (left[0], 256 * 0.91875 * 1e-4, 1e-6);

    // Reaching the end stops the own playback.
    p.ownEnd = p.ownPosition.load() + 0.001;
    // The end is 0.001 s ahead, which is 48 samples at 48 kHz, so it falls inside this block of
    // 256.
    device.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 256, {});
    EXPECT_FALSE (p.ownPlaying.load());
}

TEST (DeviceOut, OpeningEitherPlaysOrFailsWithItsLogLine)
{
    // The log is a file that outlasts a test, so an older line could otherwise satisfy the checks
    // below.
    araLogFile().deleteFile();
    VelmoraVocalProcessor p;
    p.openDeviceOut();
    const auto log = araLogFile().loadFileAsString();
    if (p.deviceOutOpen.load()) // a machine with a sound device
    {
        EXPECT_TRUE (log.contains ("its own playback straight to " + p.deviceOutName));
        p.closeDeviceOut();
        EXPECT_FALSE (p.deviceOutOpen.load());
    }
    else // CI: no sound card
    {
        EXPECT_TRUE (p.deviceOutFailed.load());
        EXPECT_TRUE (log.contains ("its own playback: the output could not be opened (")) << log;
        EXPECT_EQ (p.deviceManager, nullptr);
    }
}

TEST (BlockMix, AnOfflineRenderWaitsForUnfinishedRendersOnceAndSaysSo)
{
    araLogFile().deleteFile();
    // The publish hook holds a reference to this event, so it is declared before host and outlives
    // the processor.
    juce::WaitableEvent finish;
    Plugin host;
    auto& p = host.p;
    p.bounceWaitLimitMs = 200;

    // A render that never finishes: the lead's job is held at its publish.
    struct Finish
    {
        juce::WaitableEvent& event;
        // Runs on every way out, including a failed ASSERT. As finishOnExit is declared after
        // host, it is destroyed first and frees the held job before the processor is torn down.
        ~Finish() { event.signal(); }
    } finishOnExit { finish };
    // Gives a render already running up to about 5 s to end, so that the hook catches the job
    // posted below.
    for (int i = 0; i < 5000 && p.retuner->rendering.load(); ++i)
        juce::Thread::sleep (1);
    ASSERT_FALSE (p.retuner->rendering.load());
    RetunerTestAccess::onPublish (*p.retuner, [&] (const std::shared_ptr<Retuned>&, PublishKind) { finish.wait (-1); });
    p.retuner->post ({});
    p.setNonRealtime (true);

    juce::AudioBuffer<float> buffer (2, 512);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int block = 0; block < 5; ++block)
    {
        p.processBlock (buffer, host.midi);
        host.head.advance (512);
    }
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_GE (took, 190.0);
    // Waiting the 200 ms limit in each of the five blocks would take at least 1000 ms.
    EXPECT_LT (took, 1000.0); // one wait for the whole render, not one per block
    EXPECT_TRUE (p.bouncedWhilePending.load());
    EXPECT_TRUE (araLogFile().loadFileAsString().contains ("offline render: the edits were still rendering after 0.2 s"));
}
