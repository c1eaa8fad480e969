/*
 * Drives whole processors block by block, as a host would, and checks what the audio callback
 * outputs, captures and reports. A fake playhead supplies position, tempo and play state, and must
 * be advanced by hand after each block. Work that a timer does in the running program, such as
 * providing capture chunks, is called directly before the blocks that need it. Further tests set
 * the processor's standalone fields and play a take held in memory, and the hint test replaces the
 * clock so that seconds pass without waiting.
 */
#include <gtest/gtest.h>

#include "core/AllocationCounter.h"
#include "core/FakeHostPlayHead.h"
#include "processor/VelmoraVocalProcessor.h"
#include "core/SungTake.h"

#include <chrono>
#include <thread>

namespace
{
// The phase follows the absolute sample position, so consecutive blocks join without a step and
// any single sample can be computed again later. The right channel is half the left, which makes a
// mix of both differ from either one.
void fillSine (juce::AudioBuffer<float>& buffer, juce::int64 from, double rate)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * double (from + i) / rate) * (c == 0 ? 1.0f : 0.5f));
}

// The processor takes plain function pointers for its clock and host check, so the fake time has
// to live outside the test.
juce::uint32 fakeNow = 1;
juce::uint32 fakeClock() noexcept { return fakeNow; }
bool notFl() { return false; }
bool isFl() { return true; }
} // namespace

TEST (ProcessorAudio, RealtimeBlocksAllocateNothing)
{
    // A fixed seed gives the same block sizes in every run.
    juce::Random random (7);
    const auto take = sungTake (44100.0, 1.0, 0.1, 0.5, 220.0);
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int maxBlock : { 64, 512, 2048 })
        {
            VelmoraVocalProcessor p;
            FakeHostPlayHead head;
            head.rate = rate;
            p.setPlayHead (&head);
            p.prepareToPlay (rate, maxBlock);
            p.takeCapture.ensureTakeChunksAt (0.0); // the timer's job, ahead of the playhead

            juce::AudioBuffer<float> buffer (2, maxBlock);
            juce::MidiBuffer midi;
            // Drawn before counting starts, because the list itself allocates.
            std::vector<int> sizes (1000);
            for (auto& s : sizes)
                s = random.nextInt (maxBlock + 1); // 0 included

            // A note is auditioned throughout: its clip, the hold point, the
            // sustained tone and, for the longer runs, its stop after 8 s.
            p.audition->request (take.analysis, take.audio, take.rate);
            p.audition->startNote (0, {});
            bool auditioned = false;
            // The clip is prepared in the background, so blocks are played until it is heard. The
            // input is cleared each time, so any sound must come from the audition. After 5000
            // tries, at least 5 s, the loop gives up.
            for (int tries = 0; tries < 5000 && ! auditioned; ++tries)
            {
                buffer.clear();
                p.processBlock (buffer, midi);
                head.advance (maxBlock);
                auditioned = buffer.getMagnitude (0, 0, maxBlock) > 0.0f;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            EXPECT_TRUE (auditioned);

            // Counting starts only once the note sounds, which leaves its preparation out.
            AllocationCounter::Scope scope;
            for (int size : sizes)
            {
                // Wraps the start of the existing buffer, so a shorter block needs no memory of
                // its own. With sizes averaging 1024 samples, 1000 blocks at 44.1 kHz last about
                // 23 s, well past the 8 s stop; those averaging 32 last about 0.7 s.
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, size);
                block.clear();
                p.processBlock (block, midi);
                head.advance (size);
            }
            EXPECT_EQ (scope.allocations(), 0u) << rate << " Hz, blocks up to " << maxBlock;
            EXPECT_EQ (scope.deallocations(), 0u);
            p.setPlayHead (nullptr);
        }
}

// The standalone program's main processor plays its extra tracks and limits
// their sum on the audio thread: that path allocates nothing either.
TEST (ProcessorAudio, StandaloneTracksMixAndLimitWithoutAllocating)
{
    juce::Random random (11);
    for (double rate : { 44100.0, 96000.0 })
        for (int maxBlock : { 64, 2048 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, blocks up to " + juce::String (maxBlock));
            // Constant 0.5 makes every expected sum a plain number. The 401 blocks of at most 2048
            // samples reach 18.6 s at 44.1 kHz, so the take never runs out.
            const auto take = std::make_shared<std::vector<float>> (static_cast<size_t> (rate * 20.0), 0.5f);
            VelmoraVocalProcessor p;
            p.standalone = true;
            p.takeAudio0 = take;
            p.takeRate = rate;
            for (int k = 0; k < 2; ++k)
            {
                auto child = std::make_unique<VelmoraVocalProcessor>();
                child->standalone = true;
                child->isChild = true;
                child->takeAudio0 = take;
                child->takeRate = rate;
                child->takeLength = 20.0;
                // The audio callback takes the same lock before it plays the extra tracks, so the
                // list is changed only while holding it.
                const juce::SpinLock::ScopedLockType lock (p.trackLock);
                p.extraTracks.push_back (std::move (child));
            }
            p.prepareToPlay (rate, maxBlock);
            p.ownPlaying = true;

            juce::AudioBuffer<float> buffer (2, maxBlock);
            juce::MidiBuffer midi;
            std::vector<int> sizes (400);
            for (auto& s : sizes)
                s = random.nextInt (maxBlock + 1); // 0 included
            // The first block must be full: its last sample is read below, and the expected ramp
            // is spread over maxBlock steps.
            sizes.front() = maxBlock;

            // Results are carried out of the counting scope and compared after it, since the test
            // macros may allocate themselves.
            float first = 0.0f, endOfFirst = 0.0f, lockedOut = 0.0f;
            std::size_t allocations = 0, deallocations = 0;
            {
                AllocationCounter::Scope scope;
                for (size_t k = 0; k < sizes.size(); ++k)
                {
                    juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, sizes[k]);
                    p.processBlock (block, midi);
                    if (k == 0)
                    {
                        first = block.getSample (0, 0);
                        endOfFirst = block.getSample (1, maxBlock - 1);
                    }
                }

                // While the track code holds the lock, the block plays this track alone.
                const juce::SpinLock::ScopedLockType held (p.trackLock);
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, maxBlock);
                // This very thread holds the lock, so a callback that waited for it would never
                // return. It has to try once and go on without the extra tracks.
                p.processBlock (block, midi);
                lockedOut = block.getSample (0, maxBlock - 1);
                allocations = scope.allocations();
                deallocations = scope.deallocations();
            }
            EXPECT_EQ (allocations, 0u);
            EXPECT_EQ (deallocations, 0u);

            // Three tracks of 0.5 sum to 1.5; the first block ramps from a
            // gain of 1 towards the one that brings the peak to 0.977 (the
            // ramp's last sample is one step short of its end).
            const float end = 0.977f / 1.5f;
            EXPECT_NEAR (first, 1.5f, 1e-5f);
            // The target gain is about 0.651. With blocks of 64 the last sample is 1.5 * (0.651 +
            // 0.349 / 64), or about 0.985, just above the 0.977 it is heading for.
            EXPECT_NEAR (endOfFirst, 1.5f * (end + (1.0f - end) / (float) maxBlock), 1e-4f);
            EXPECT_LT (p.mixLimiterGain, 1.0f);
            // The lone track comes out at its full 0.5, so the limiter's lowered gain is not
            // applied to it; with that gain it would be near 0.33.
            EXPECT_NEAR (lockedOut, 0.5f, 1e-5f);
        }
}

TEST (ProcessorAudio, CapturesWhatTheHostPlays)
{
    VelmoraVocalProcessor p;
    FakeHostPlayHead head;
    head.samplePosition = 44100 * 29; // across the first chunk boundary
    p.setPlayHead (&head);
    p.prepareToPlay (44100.0, 512);
    // Asked for 29 s, this has to provide the next chunk as well: the 200 blocks last 2.32 s and
    // run from 29 to about 31.3 s, across the boundary at 30 s.
    p.takeCapture.ensureTakeChunksAt (29.0);

    const auto start = head.samplePosition;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 200; ++block)
    {
        fillSine (buffer, head.samplePosition, 44100.0);
        p.processBlock (buffer, midi);
        head.advance (512);
    }

    EXPECT_TRUE (p.capturePending.load());
    EXPECT_EQ (p.takeCapture.heardFrom(), start);
    EXPECT_EQ (p.takeCapture.heardTo(), start + 200 * 512);
    EXPECT_TRUE (p.takeCapture.isSecondKept (29));
    // Second 31 is filled only for its first third, yet it already counts as kept.
    EXPECT_TRUE (p.takeCapture.isSecondKept (31));

    juce::AudioBuffer<float> expected (2, 1);
    // The first and last samples heard, one inside, and the two on either side of the chunk
    // boundary, where a wrong offset would show.
    for (juce::int64 k : { start, start + 1000, juce::int64 { 44100 * 30 } - 1, juce::int64 { 44100 * 30 }, start + 200 * 512 - 1 })
    {
        juce::AudioBuffer<float> one (2, 1);
        fillSine (one, k, 44100.0);
        // The capture keeps one channel, the mean of left and right: a peak of 0.5 and one of 0.25
        // give 0.375.
        const float mid = (one.getSample (0, 0) + one.getSample (1, 0)) / 2.0f;
        EXPECT_FLOAT_EQ (p.takeCapture.takeSampleAt (k), mid) << k;
    }
    EXPECT_GT (p.playhead.load(), 31.0);
    p.setPlayHead (nullptr);
}

TEST (ProcessorAudio, RateChangeEmptiesThePluginsCaptureOnly)
{
    for (bool standalone : { false, true })
    {
        VelmoraVocalProcessor p;
        p.standalone = standalone;
        p.prepareToPlay (44100.0, 512);
        EXPECT_FALSE (p.rateChanged.load()); // the first prepare is no change
        // The plugin sets up chunks of 30 s as soon as it is prepared, 1323000 samples each, while
        // the standalone program has none until a take is loaded.
        EXPECT_EQ (p.takeCapture.chunkLength(), standalone ? 0 : 44100 * 30);
        if (standalone)
            p.takeCapture.reset (44100.0); // as if a take had been laid in
        p.takeCapture.ensureTakeChunksAt (0.0);
        const float one = 0.25f;
        // One sample at position 100 is the mark that shows later whether the capture was kept or
        // emptied.
        p.takeCapture.layAudio (0, 100, &one, 1);

        p.prepareToPlay (44100.0, 1024); // same rate: kept
        EXPECT_FLOAT_EQ (p.takeCapture.takeSampleAt (100), 0.25f);

        // Positions are counted in samples, so the plugin's old audio would sit at the wrong times
        // under the new rate. The standalone capture belongs to a loaded take with its own rate
        // and stays. The change is flagged in both cases.
        p.prepareToPlay (48000.0, 512);
        EXPECT_TRUE (p.rateChanged.load());
        EXPECT_FLOAT_EQ (p.takeCapture.takeSampleAt (100), standalone ? 0.25f : 0.0f) << standalone;
    }
}

TEST (ProcessorAudio, HostTempoBecomesSegments)
{
    VelmoraVocalProcessor p;
    FakeHostPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Plays silence, since only the playhead's position, tempo and metre matter here.
    const auto play = [&] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            head.advance (512);
        }
    };

    play (400); // about 4.6 s of 120 bpm 4/4
    ASSERT_EQ (p.tempoMap.segments().size(), 1u);
    EXPECT_DOUBLE_EQ (p.tempoMap.segments()[0].bpm, 120.0);
    EXPECT_TRUE (p.metreKnown.load());
    EXPECT_DOUBLE_EQ (p.hostBpm.load(), 120.0);

    head.bpm = 90.0;
    play (200);
    // The tempo stays at 90, so this shows that a new metre alone starts a segment. The three are
    // then 120 in 4/4, 90 in 4/4 and 90 in 3/4.
    head.numerator = 3;
    play (200);
    const auto segments = p.tempoMap.segments();
    ASSERT_EQ (segments.size(), 3u);
    EXPECT_DOUBLE_EQ (segments[1].bpm, 90.0);
    EXPECT_EQ (segments[2].numerator, 3);
    p.setPlayHead (nullptr);
}

TEST (ProcessorAudio, TrackLevelInTheStandaloneProgram)
{
    struct Case
    {
        float levelDb;
        bool muted;
        float expectedLastGain;
    };
    // -6 dB is a gain of 10^(-6/20), about 0.501. At -100 dB the track is expected to be as silent
    // as a muted one.
    const Case cases[] = { { 0.0f, false, 1.0f }, { -100.0f, false, 0.0f }, { 0.0f, true, 0.0f }, { -6.0f, false, 0.501187f } };

    for (const auto& c : cases)
    {
        VelmoraVocalProcessor p;
        p.standalone = true;
        p.trackLevelDb = c.levelDb;
        p.trackMuted = c.muted;
        p.prepareToPlay (44100.0, 256);
        p.takeAudio0 = std::make_shared<std::vector<float>> (44100, 0.5f);
        p.takeRate = 44100.0;
        p.ownPlaying = true;

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 2; ++block) // the second block is past the ramp
            p.processBlock (buffer, midi);
        EXPECT_NEAR (buffer.getSample (0, 255), 0.5f * c.expectedLastGain, 1e-5f) << c.levelDb << (c.muted ? " muted" : "");
        // The last sample on the left and the first on the right both have the final gain, so the
        // second block is level from start to end.
        EXPECT_NEAR (buffer.getSample (1, 0), 0.5f * c.expectedLastGain, 1e-5f);
    }
}

TEST (ProcessorAudio, NoAudioHints)
{
    VelmoraVocalProcessor p;
    // Both hooks are replaced before the first block, so every time the processor notes comes from
    // fakeNow.
    p.millisecondClock = &fakeClock;
    p.hostIsFlStudio = &notFl;
    FakeHostPlayHead head;
    p.setPlayHead (&head);
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    fakeNow = 1000;
    EXPECT_EQ (p.noAudioHint(), "The DAW sends this plugin no audio yet: play the track (or select it)");
    p.hostIsFlStudio = &isFl;
    EXPECT_EQ (p.noAudioHint(), "FL Studio sends this plugin no audio: is its mixer insert on (not bypassed)?");

    // The host plays silence for more than 10 s.
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        p.processBlock (buffer, midi);
        head.advance (512);
        // Twenty steps of 600 ms put the blocks at 1000 to 12400, which is 11.4 s of silence and
        // so over the 10 s limit.
        fakeNow += 600;
    }
    // The loop leaves the clock at 13000. Going back to 12500 puts the question 100 ms after the
    // last block, while the host still counts as playing.
    fakeNow -= 500;
    EXPECT_EQ (p.noAudioHint(), "FL Studio plays, but no sound reaches this insert: in the vocal clip's channel settings set Mixer track to this insert");
    p.hostIsFlStudio = &notFl;
    EXPECT_EQ (p.noAudioHint(), "The DAW plays, but no sound reaches this plugin: it sits on a track the vocal is not sent to");

    // Sound arrives, but the host no longer says it plays.
    head.playing = false;
    // Now 16500, 4.1 s after the last block in which the host was playing.
    fakeNow += 4000;
    fillSine (buffer, 0, 44100.0);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.noAudioHint(), "Sound comes in, but the DAW does not say it plays: play from the DAW's transport");

    // The missing position comes before the missing play state: playing is still false, but the
    // hint now names the timeline.
    head.givesPosition = false;
    fakeNow += 1500;
    // The buffer is not cleared, so sound still comes in with this block.
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.noAudioHint(), "Sound comes in, but the DAW gives no place on its timeline: nothing can be kept");

    p.standalone = true;
    // The standalone program has no host to give advice about, so the same state yields no hint.
    EXPECT_EQ (p.noAudioHint(), "");
    p.setPlayHead (nullptr);
}
