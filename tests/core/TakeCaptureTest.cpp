/*
 * Checks TakeCapture, which stores the host's input by timeline position as a mid and a side
 * channel in chunks of 30 s, and keeps maps of the seconds and 10 ms cells it has heard. Chunks
 * are made by the ensure calls ahead of the playhead, or by an offline block itself; a realtime
 * block writes only into chunks that exist, so ensureTakeChunk or ensureTakeChunksAt comes before
 * a realtime capture that is to be kept. The fixture feeds a signal computed from channel and
 * position, so expected samples can be recalculated anywhere and compared exactly. The last test
 * drives the capture through the whole processor.
 */
#include "core/TakeCapture.h"

#include "AllocationCounter.h"
#include "FakeHostPlayHead.h"
#include "processor/VelmoraVocalProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <thread>

namespace
{
constexpr double rate = 44100.0;
constexpr int64_t chunkLength = 1323000; // 30 s at 44.1 kHz
// Storing a pointer in a volatile variable keeps the compiler from removing the probe vector and
// its allocation in the allocation test.
void* volatile allocationSink = nullptr;

// Distinct, exactly reproducible values per host sample and channel.
float inputAt (int channel, int64_t k)
{
    // The channels differ in phase and level, so mid and side both differ from either input, and
    // swapped channels or a swapped sign would show.
    return (float) std::sin (0.001 * (double) k + channel) * (channel == 0 ? 0.8f : 0.3f);
}

class TakeCaptureTest : public ::testing::Test
{
protected:
    // Some tests also call this by hand to start again with a new, empty capture.
    void SetUp() override
    {
        capture = std::make_unique<TakeCapture>();
        capture->setInputChannels (2);
        capture->reset (rate);
    }

    /** Captures one block of the generated input at host position f. */
    bool captureAt (int64_t f, int n, int channels = 2, bool offline = false)
    {
        // Replaces the earlier block, so pointers taken from it before this call are no longer
        // valid.
        block.assign ((size_t) channels, std::vector<float> ((size_t) n));
        for (int c = 0; c < channels; ++c)
            for (int j = 0; j < n; ++j)
                block[(size_t) c][(size_t) j] = inputAt (c, f + j);
        return captureBlock (f, offline);
    }

    // Sends the block as it stands, for tests that fill it themselves. The length is taken from
    // the first channel, so the others must be at least as long.
    bool captureBlock (int64_t f, bool offline = false)
    {
        pointers.clear();
        for (auto& channel : block)
            pointers.push_back (channel.data());
        return capture->captureBlock (pointers.data(), (int) pointers.size(), (int) block[0].size(), f, offline);
    }

    std::unique_ptr<TakeCapture> capture;
    std::vector<std::vector<float>> block;
    std::vector<const float*> pointers;
};
} // namespace

TEST_F (TakeCaptureTest, BlockAcrossAChunkBoundaryIsSampleExact)
{
    // The positions below are worked out from the constant, so the test stops here if the class
    // divides its store differently.
    ASSERT_EQ (capture->chunkLength(), chunkLength);
    capture->ensureTakeChunksAt (0.0); // chunks 0 and 1

    // The first 100 samples fall at the end of chunk 0 and the other 412 at the start of chunk 1.
    const auto f = chunkLength - 100;
    ASSERT_TRUE (captureAt (f, 512));

    for (int64_t k = f; k < f + 512; ++k)
    {
        const auto a = inputAt (0, k), b = inputAt (1, k);
        // Mid is half the sum and side half the difference. The comparison is exact because the
        // same float operations are repeated here.
        ASSERT_EQ (capture->takeSampleAt (k), (a + b) * 0.5f) << k;
        ASSERT_EQ (capture->sampleAt (1, k), (a - b) * 0.5f) << k;
    }
    // The neighbours on both sides are still 0, so nothing was written outside the block. The end
    // of the heard span is exclusive.
    EXPECT_EQ (capture->takeSampleAt (f - 1), 0.0f);
    EXPECT_EQ (capture->takeSampleAt (f + 512), 0.0f);
    EXPECT_EQ (capture->heardFrom(), f);
    EXPECT_EQ (capture->heardTo(), f + 512);

    // The side channel of that span, read back for a take span in seconds.
    const auto side = capture->takeSideFor ((double) f / rate, 512.0 / rate);
    ASSERT_EQ (side.size(), 512u);
    for (size_t j = 0; j < side.size(); ++j)
        ASSERT_EQ (side[j], capture->sampleAt (1, f + (int64_t) j));
}

TEST_F (TakeCaptureTest, NonFiniteInputIsStoredAsZeroAndWideInputsAreAveraged)
{
    capture->ensureTakeChunk (0);
    block = { { 1.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, INFINITY },
              { 0.5f, 0.25f, -INFINITY, -INFINITY } };
    ASSERT_TRUE (captureBlock (0));

    // One bad channel silences the sample in both mid and side: NaN beside 0.25 gives 0, not
    // 0.125. At the last index +infinity and -infinity would add up to NaN, so the check cannot
    // rely on the sum being infinite.
    const float mids[] = { 0.75f, 0.0f, 0.0f, 0.0f };
    const float sides[] = { 0.25f, 0.0f, 0.0f, 0.0f };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ (capture->takeSampleAt (k), mids[k]) << k;
        EXPECT_EQ (capture->sampleAt (1, k), sides[k]) << k;
    }

    // Three inputs: the mean of all, the side of the first two.
    block = { { 0.3f }, { 0.6f }, { 0.9f } };
    ASSERT_TRUE (captureBlock (10));
    // The mean is 0.6 and the side is (0.3 - 0.6) / 2 = -0.15; the third input has no part in the
    // side.
    EXPECT_EQ (capture->takeSampleAt (10), (0.3f + 0.6f + 0.9f) / 3.0f);
    EXPECT_EQ (capture->sampleAt (1, 10), (0.3f - 0.6f) * 0.5f);
}

TEST_F (TakeCaptureTest, MissingChunkDropsRealtimeAudioButOfflineMakesIt)
{
    // Realtime, nothing allocated: nothing kept, nothing marked.
    const auto f = (int64_t) (5 * rate);
    captureAt (f, 512);
    // Position 220,500 lies in chunk 0, which does not exist yet. The maps must stay empty too, or
    // silence would later count as heard audio.
    EXPECT_EQ (capture->takeSampleAt (f), 0.0f);
    EXPECT_FALSE (capture->isSecondKept (5));
    // Cells are 441 samples long at this rate, so 220,500 / 441 = 500 is the first cell of the
    // block.
    EXPECT_FALSE (capture->isCellCaptured (500));
    EXPECT_EQ (capture->chunks().chunk (0, 0), nullptr);

    // Offline renders make their own chunks.
    captureAt (f, 512, 2, true);
    EXPECT_NE (capture->chunks().chunk (0, 0), nullptr);
    EXPECT_NE (capture->chunks().chunk (1, 0), nullptr);
    EXPECT_EQ (capture->takeSampleAt (f + 3), (inputAt (0, f + 3) + inputAt (1, f + 3)) * 0.5f);
    EXPECT_TRUE (capture->isSecondKept (5));
    EXPECT_EQ (capture->lastKeptSecond(), 5);
    EXPECT_TRUE (capture->isCellCaptured (500));
    EXPECT_TRUE (capture->isCellCaptured (501)); // 512 samples reach into the second 10-ms cell
    EXPECT_FALSE (capture->isCellCaptured (502));
}

TEST_F (TakeCaptureTest, CaptureStopsAtThreeHours)
{
    // 360 chunks of 30 s are 10,800 s, or 476,280,000 samples.
    const auto capacity = 360 * chunkLength;
    capture->ensureTakeChunksAt (10799.99); // chunk 359; there is no chunk 360
    ASSERT_NE (capture->chunks().chunk (0, 359), nullptr);

    // Rounds, because the product may come out just under a whole number and a plain cast would
    // then lose a sample. The result is 441 samples before the end of the store.
    const auto f = (int64_t) std::llrint (10799.99 * rate);
    // A block that reaches past the end is cut, not refused: 441 samples are kept and 1,607
    // dropped.
    ASSERT_TRUE (captureAt (f, 2048));
    EXPECT_EQ (capture->takeSampleAt (capacity - 1), (inputAt (0, capacity - 1) + inputAt (1, capacity - 1)) * 0.5f);
    EXPECT_EQ (capture->takeSampleAt (capacity), 0.0f);
    EXPECT_EQ (capture->heardTo(), capacity);
    EXPECT_TRUE (capture->isSecondKept (10799));
    EXPECT_TRUE (capture->isCellCaptured (10799 * 100 + 99));
    EXPECT_FALSE (capture->isCellCaptured (10800 * 100));

    // With no sample inside the store the block is refused and the heard span does not move.
    EXPECT_FALSE (captureAt (capacity, 512)); // wholly beyond the store
    EXPECT_EQ (capture->heardTo(), capacity);

    // The maps stop at 10,800 s too.
    capture->markTakeSpan (capacity - 10, capacity + 100000, false);
    // The span marked above runs more than two seconds past the end, so a map without a bound
    // would have marked this second.
    EXPECT_FALSE (capture->isSecondKept (10800));
}

TEST_F (TakeCaptureTest, CaptureMapsMarkWhatWasHeard)
{
    struct Case
    {
        // A half-open span in samples: b itself is not part of it.
        int64_t a, b;
        int64_t firstCell, lastCell; // marked cells, inclusive; lastCell < firstCell for none
        double result;
    };
    // The result is where the marked span starts, counted in cells: 441 / 441 = 1 and 100 / 441
    // for a start inside cell 0. A span starting before 0 is cut to 0, and an empty one gives 0.
    // The end decides the last cell: 441 stays in cell 0, while 442 reaches one sample into cell
    // 1.
    const Case cases[] = {
        { 0, 441, 0, 0, 0.0 },
        { 0, 442, 0, 1, 0.0 },
        { 441, 882, 1, 1, 1.0 },
        { 100, 200, 0, 0, 100.0 / 441.0 },
        { 500, 500, 0, -1, 0.0 },  // empty
        { 900, 800, 0, -1, 0.0 },  // reversed
        { -441, 441, 0, 0, 0.0 },  // the part before 0 is not on the timeline
        { -500, -10, 0, -1, 0.0 }, // wholly before 0
    };

    for (const auto& c : cases)
    {
        // Without this the cells of the case before would still be marked.
        capture->clearCaptureMaps();
        EXPECT_DOUBLE_EQ (capture->markCaptured (c.a, c.b), c.result) << c.a << ".." << c.b;
        for (int64_t cell = 0; cell < 5; ++cell)
            EXPECT_EQ (capture->isCellCaptured (cell), cell >= c.firstCell && cell <= c.lastCell)
                << c.a << ".." << c.b << " cell " << cell;
    }

    // markTakeSpan marks whole seconds too, and clearing empties both maps first.
    capture->markTakeSpan ((int64_t) (2.5 * rate), (int64_t) (4.2 * rate), false);
    // The span covers seconds 2 and 4 only in part, and a part is enough to mark a second.
    for (int64_t s = 1; s <= 5; ++s)
        EXPECT_EQ (capture->isSecondKept (s), s >= 2 && s <= 4) << s;
    EXPECT_TRUE (capture->isCellCaptured (250));
    EXPECT_TRUE (capture->isCellCaptured (419));
    // Cell 420 begins at sample 185,220, where the span ends, so it stays unmarked.
    EXPECT_FALSE (capture->isCellCaptured (420));

    // The last argument clears both maps first, which is why second 3 and cell 300 are gone below.
    capture->markTakeSpan (0, 441, true);
    EXPECT_FALSE (capture->isSecondKept (3));
    EXPECT_FALSE (capture->isCellCaptured (300));
    EXPECT_TRUE (capture->isSecondKept (0));
    EXPECT_TRUE (capture->isCellCaptured (0));
    // Marking a span does not move the last kept second, which stays at -1 although second 0 is
    // now marked; a captured block moves it, as shown further down.
    EXPECT_EQ (capture->lastKeptSecond(), -1);

    // A captured block marks its seconds, its cells and the heard span.
    capture->clearCaptureMaps();
    capture->ensureTakeChunk (0);
    // Truncates 87,979.5 to 87,979, in cell 199. The block ends at 90,027, in cell 204, and passes
    // the start of second 2 at 88,200.
    const auto f = (int64_t) (1.995 * rate);
    captureAt (f, 2048); // 1.995 s .. 2.041 s
    EXPECT_TRUE (capture->isSecondKept (1));
    EXPECT_TRUE (capture->isSecondKept (2));
    EXPECT_EQ (capture->lastKeptSecond(), 2);
    EXPECT_FALSE (capture->isCellCaptured (198));
    for (int64_t cell = 199; cell <= 204; ++cell)
        EXPECT_TRUE (capture->isCellCaptured (cell)) << cell;
    EXPECT_FALSE (capture->isCellCaptured (205));
}

TEST_F (TakeCaptureTest, MonoInputHasNoSideChannel)
{
    // Must come before the chunk is made, as the channel count decides whether it gets a side
    // channel.
    capture->setInputChannels (1);
    capture->ensureTakeChunk (0);
    EXPECT_EQ (capture->chunks().chunk (1, 0), nullptr);

    captureAt (1000, 512, 1);
    EXPECT_EQ (capture->takeSampleAt (1000), inputAt (0, 1000));

    // Asking for a side that was never stored gives silence of the full length, not an empty
    // array, so a caller can index it like the mid.
    const auto side = capture->takeSideFor (1000.0 / rate, 512.0 / rate);
    ASSERT_EQ (side.size(), 512u);
    for (auto x : side)
        ASSERT_EQ (x, 0.0f);
}

TEST_F (TakeCaptureTest, RateChangeEmptiesTheCapture)
{
    capture->ensureTakeChunksAt (0.0);
    captureAt (0, 4096);
    ASSERT_TRUE (capture->isSecondKept (0));

    capture->reset (48000.0);
    // A chunk stays 30 s long, so its length in samples follows the rate: 48,000 × 30. Samples
    // kept at the old rate would sit at wrong times, which is why everything is dropped.
    EXPECT_EQ (capture->chunkLength(), 1440000);
    EXPECT_DOUBLE_EQ (capture->captureRate(), 48000.0);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ (capture->chunks().chunk (0, i), nullptr);
        EXPECT_EQ (capture->chunks().chunk (1, i), nullptr);
    }
    EXPECT_EQ (capture->takeSampleAt (10), 0.0f);
    EXPECT_FALSE (capture->isSecondKept (0));
    EXPECT_FALSE (capture->isCellCaptured (0));
    EXPECT_EQ (capture->lastKeptSecond(), -1);
    // Nothing heard is written as from -1 to 0, so a real span starting at sample 0 can be told
    // from it.
    EXPECT_EQ (capture->heardFrom(), -1);
    EXPECT_EQ (capture->heardTo(), 0);

    // Before any rate, nothing is captured.
    TakeCapture fresh;
    EXPECT_EQ (fresh.chunkLength(), 0);
    // The block captured above still holds 4,096 samples per channel, enough for the 16 offered
    // here.
    const float* one[] = { block[0].data() };
    // Not even an offline block can make a chunk now, because the chunk length is still 0.
    EXPECT_FALSE (fresh.captureBlock (one, 1, 16, 0, true));
    EXPECT_EQ (fresh.markCaptured (0, 441), 0.0);
    EXPECT_FALSE (fresh.ensureTakeChunk (0));
    EXPECT_FALSE (fresh.captureStopped()); // no rate yet is not a memory failure
}

TEST_F (TakeCaptureTest, FailedAllocationStopsCaptureAndKeepsWhatWasCaptured)
{
    struct Case
    {
        const char* what;
        bool throws;
    };
    for (const auto c : { Case { "throws", true }, Case { "returns null", false } })
    {
        // Each round needs a capture of its own, without the chunks or allocator of the round
        // before.
        SetUp();
        // Chunk 0 (two channels) succeeds; the next allocation fails.
        int calls = 0;
        // Calls 1 and 2 are the mid and side of chunk 0, so call 3, the mid of chunk 1, is the
        // first to fail. Both ways of failing must end in the same state.
        capture->setAllocator ([&calls, throws = c.throws] (size_t count) -> std::unique_ptr<float[]>
        {
            if (++calls > 2)
            {
                if (throws)
                    throw std::bad_alloc();
                return nullptr;
            }
            return std::make_unique<float[]> (count);
        });

        EXPECT_NO_THROW (capture->ensureTakeChunksAt (10.0)) << c.what;
        EXPECT_NE (capture->chunks().chunk (0, 0), nullptr) << c.what;
        EXPECT_EQ (capture->chunks().chunk (0, 1), nullptr) << c.what;
        EXPECT_TRUE (capture->captureStopped()) << c.what;
        // The time named is the start of the chunk that could not be made: chunk 1 begins at 30 s.
        EXPECT_EQ (capture->captureStatus(), "Capture stopped: out of memory at 0:00:30") << c.what;

        // What fits in the existing chunk is still captured; the rest is dropped.
        const auto f = chunkLength - 256;
        // Offline, so the capture would make chunk 1 if it were still allowed to. Of the 512
        // samples 256 fit into chunk 0, and the call still returns true.
        EXPECT_TRUE (captureAt (f, 512, 2, true)) << c.what;
        EXPECT_EQ (capture->takeSampleAt (f), (inputAt (0, f) + inputAt (1, f)) * 0.5f) << c.what;
        EXPECT_EQ (capture->takeSampleAt (chunkLength), 0.0f) << c.what;
        EXPECT_FALSE (capture->isSecondKept (30)) << c.what;

        // No further attempts until the store is reset.
        const auto callsBefore = calls;
        // The false result comes without a call to the allocator, as the unchanged count shows.
        // After one failure a timer asking again and again does not press on a machine short of
        // memory.
        EXPECT_FALSE (capture->ensureTakeChunk (5)) << c.what;
        EXPECT_EQ (calls, callsBefore) << c.what;

        // Takes away the function that refers to this round's counter and returns to the built-in
        // allocation, as the last check of the round shows.
        capture->setAllocator (nullptr);
        // The rate is the same as before, so it is the reset itself that lifts the stop.
        capture->reset (rate);
        EXPECT_FALSE (capture->captureStopped());
        EXPECT_TRUE (capture->captureStatus().isEmpty());
        EXPECT_TRUE (capture->ensureTakeChunk (5));
    }

    // The side channel alone failing leaves a mid-only chunk.
    SetUp();
    int calls = 0;
    capture->setAllocator ([&calls] (size_t count) -> std::unique_ptr<float[]>
    {
        // Call 2 is the side of chunk 0, after its mid has been made.
        if (++calls == 2)
            throw std::bad_alloc();
        return std::make_unique<float[]> (count);
    });
    // The result tells whether the mid exists. The stop is still reported, although this chunk
    // goes on taking the mid.
    EXPECT_TRUE (capture->ensureTakeChunk (0));
    EXPECT_NE (capture->chunks().chunk (0, 0), nullptr);
    EXPECT_EQ (capture->chunks().chunk (1, 0), nullptr);
    EXPECT_EQ (capture->captureStatus(), "Capture stopped: out of memory at 0:00:00");
    captureAt (0, 64);
    EXPECT_EQ (capture->takeSampleAt (5), (inputAt (0, 5) + inputAt (1, 5)) * 0.5f);
    EXPECT_EQ (capture->takeSideFor (0.0, 64.0 / rate)[5], 0.0f);
}

TEST_F (TakeCaptureTest, AudioThreadEntryPointsDoNotAllocate)
{
    // Makes chunks 0 and 1, up to sample 2,646,000. The loop below writes from 1,000,000 to
    // 1,512,000 and so crosses from one to the other without needing a new chunk.
    capture->ensureTakeChunksAt (0.0);
    captureAt (0, 512); // builds the block buffers outside the counted scope
    pointers = { block[0].data(), block[1].data() };

    {
        AllocationCounter::Scope probe; // the hook is live: a vector is seen
        std::vector<int> v (10);
        allocationSink = v.data();
        EXPECT_EQ (probe.allocations(), 1u);
    }

    float sum = 0.0f;
    AllocationCounter::Scope scope;
    for (int b = 0; b < 1000; ++b)
    {
        capture->captureBlock (pointers.data(), 2, 512, (int64_t) b * 512 + 1000000, false);
        // Adding the samples up and checking the sum at the end gives the reads a use, so they
        // cannot be optimised away.
        sum += capture->takeSampleAt ((int64_t) b * 512);
    }
    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_EQ (scope.deallocations(), 0u);
    EXPECT_TRUE (std::isfinite (sum));
    EXPECT_TRUE (capture->isSecondKept (22)); // 1,000,000 + 512,000 samples reach 34.3 s
    EXPECT_TRUE (capture->isSecondKept (34));
}

// The timer making chunks ahead while the audio thread captures: every block
// that found its chunk is kept exactly.
TEST_F (TakeCaptureTest, TimerMakesChunksWhileTheAudioThreadCaptures)
{
    constexpr int n = 2048;
    // 3,969,000 / 2,048 leaves 1,937 whole blocks, which spread over chunks 0, 1 and 2.
    constexpr int64_t blocks = 3 * chunkLength / n;
    // The capturing thread moves this on after each block; the timer thread reads it to decide
    // which chunks to make.
    std::atomic<int64_t> playhead { 0 };
    std::atomic<bool> done { false };

    std::thread timer ([&]
    {
        while (! done.load())
        {
            capture->ensureTakeChunksAt ((double) playhead.load() / rate);
            std::this_thread::yield();
        }
    });

    // Made here as well, so the first blocks find their chunk even if the timer thread starts
    // late.
    capture->ensureTakeChunk (0);
    std::vector<std::vector<float>> input (2, std::vector<float> (n));
    std::vector<int64_t> missed;
    for (int64_t b = 0; b < blocks; ++b)
    {
        const auto f = b * n;
        for (int c = 0; c < 2; ++c)
            for (int j = 0; j < n; ++j)
                input[(size_t) c][(size_t) j] = inputAt (c, f + j);
        const float* in[] = { input[0].data(), input[1].data() };
        // Looks before capturing, at the chunks of the first and last sample. A chunk that appears
        // between the look and the capture only lets a kept block count as missed, never the
        // reverse, so no block is blamed wrongly.
        if (capture->chunks().chunk (0, (int) (f / chunkLength)) == nullptr
            || capture->chunks().chunk (0, (int) ((f + n - 1) / chunkLength)) == nullptr)
            missed.push_back (f);
        capture->captureBlock (in, 2, n, f, false);
        playhead = f + n;
    }
    done = true;
    timer.join();

    int64_t wrong = 0;
    // 997 does not divide the block length, so the samples looked at fall on changing offsets
    // within their blocks while the check stays quick.
    for (int64_t k = 0; k < blocks * n; k += 997)
    {
        // Integer division rounds down to the block's start: 2,991 / 2,048 × 2,048 = 2,048.
        const auto blockStart = k / n * n;
        const bool wasMissed = std::find (missed.begin(), missed.end(), blockStart) != missed.end();
        const auto expected = (inputAt (0, k) + inputAt (1, k)) * 0.5f;
        // Compares the bits, so a torn or slightly different value cannot pass as equal.
        if (! wasMissed && std::bit_cast<uint32_t> (capture->takeSampleAt (k)) != std::bit_cast<uint32_t> (expected))
            ++wrong;
    }
    EXPECT_EQ (wrong, 0);
    // At least one block must have been kept, or the comparison above would have had nothing to
    // look at.
    EXPECT_LT ((int64_t) missed.size(), blocks);
}

// The processor's capture follows the host's layout when it changes between
// mono and stereo at the same rate.
TEST (ProcessorCapture, FollowsAMonoStereoLayoutChangeAtTheSameRate)
{
    VelmoraVocalProcessor p;
    FakeHostPlayHead head;
    p.setPlayHead (&head);
    juce::MidiBuffer midi;
    const auto layout = [] (const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (set);
        l.outputBuses.add (set);
        return l;
    };
    const auto play = [&] (int channels, float left, float right)
    {
        // Each block plays at the start of the timeline, so it overwrites what the one before left
        // there.
        head.samplePosition = 0;
        juce::AudioBuffer<float> buffer (channels, 441);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), left, 441);
        if (channels > 1)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), right, 441);
        p.processBlock (buffer, midi);
    };

    // Mono: chunk 0 is made without a side channel.
    ASSERT_TRUE (p.setBusesLayout (layout (juce::AudioChannelSet::mono())));
    p.prepareToPlay (rate, 441);
    p.takeCapture.ensureTakeChunksAt (0.0);
    EXPECT_EQ (p.takeCapture.chunks().chunk (1, 0), nullptr);

    // Stereo at the same rate: chunks get their side channel, old ones too.
    ASSERT_TRUE (p.setBusesLayout (layout (juce::AudioChannelSet::stereo())));
    // The rate has not changed, so the new channel count alone has to bring the side channels into
    // being.
    p.prepareToPlay (rate, 441);
    p.takeCapture.ensureTakeChunksAt (0.0);
    ASSERT_NE (p.takeCapture.chunks().chunk (1, 0), nullptr);
    EXPECT_NE (p.takeCapture.chunks().chunk (1, 1), nullptr);
    play (2, 0.5f, 0.1f);
    // (0.5 - 0.1) / 2 = 0.2.
    EXPECT_FLOAT_EQ (p.takeCapture.sampleAt (1, 100), 0.2f);

    // Back to mono: the side of what is captured again is 0, not what the
    // stereo capture left.
    ASSERT_TRUE (p.setBusesLayout (layout (juce::AudioChannelSet::mono())));
    // No prepareToPlay this time: the block itself has to be captured as mono. The mid goes from
    // 0.3 to 0.5 and the side from 0.2 to 0.
    play (1, 0.5f, 0.0f);
    EXPECT_FLOAT_EQ (p.takeCapture.takeSampleAt (100), 0.5f);
    EXPECT_EQ (p.takeCapture.sampleAt (1, 100), 0.0f);
    // The play head is declared after the processor and so destroyed first; without this the
    // processor would hold a pointer to a dead object while it is taken down.
    p.setPlayHead (nullptr);
}
