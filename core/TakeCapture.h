#pragma once

#include "core/TakeChunks.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

/*  The capture store of the plug-in's take: the audio the DAW plays through
    the processor, kept by host sample position at the capture rate over up to
    three hours of timeline.

    Design
    - Samples live in TakeChunks (channel 0 the mean of the inputs, channel 1
      half the difference of inputs 0 and 1); non-finite input is stored as 0.
    - Two maps say what was captured: one flag per second of timeline
      (keptSeconds) and one bit per 10 ms (captured10ms, 128 bits per second
      of which 100 are used). Both only grow between clears.
    - heardFrom / heardTo: first captured sample and end of the last captured
      block; heardFrom -1 while nothing was captured.
    - Chunks are made ahead of the playhead by the timer (ensureTakeChunksAt).
      A realtime block that finds its chunk missing drops those samples. When
      a chunk cannot be allocated the store stops making chunks (what was
      captured stays, the chunk stays missing) and captureStatus() says so.

    Threads
    - captureBlock(): the audio thread. Lock-, wait- and allocation-free in
      realtime; an offline block may make its chunks (taking the chunk mutex).
    - ensureTakeChunk(), ensureTakeChunksAt(), layAudio(): message thread (or
      the rendering thread of an offline render, or a job that lays a take).
    - reset(): prepareToPlay, while no other thread uses the store.
    - Readers (takeSampleAt, copySamples, takeSideFor, the map queries, the
      span): any thread, lock- and allocation-free except takeSideFor, which
      returns a vector (not for the audio thread).
    - The maps are relaxed atomics: the 10-ms bits are set by atomic OR, so
      the audio thread and a message-thread markTakeSpan may both mark. */
class TakeCapture
{
public:
    static constexpr int64_t maxSeconds = 10800;
    static constexpr int cellsPerSecond = 100;

    TakeCapture();
    ~TakeCapture();

    // Setup (prepareToPlay) --------------------------------------------------

    /** Empties the store for a new capture rate: frees every chunk, sets the
        chunk length to (int64) (30 x rate), clears both maps, sets the heard
        span to empty and lifts an out-of-memory stop. */
    void reset (double rate);

    /** Input channel count of the processor; decides whether chunks get a
        side channel when they are made (a mono chunk gets one later when the
        count becomes two or more). Set whenever the layout changes:
        prepareToPlay, or the host's thread while it does not process. */
    void setInputChannels (int count) noexcept { inputChannels.store (count, std::memory_order_relaxed); }

    double captureRate() const noexcept { return rate.load (std::memory_order_acquire); }
    int64_t chunkLength() const noexcept { return store.chunkLength(); }

    // Audio thread -----------------------------------------------------------

    /** Captures one block of numSamples at host sample position hostPosition
        (>= 0). The caller has decided that this block is captured (playing,
        not own playback, no ARA take, listening or the take incomplete).
        With offline set a missing chunk is made on this thread, otherwise its
        samples are dropped. Returns true when any of the block lay inside the
        store (the caller then marks the capture as pending). Audio thread. */
    bool captureBlock (const float* const* inputs, int numInputs, int numSamples,
                       int64_t hostPosition, bool offline) noexcept;

    // Chunk making (message thread) ------------------------------------------

    /** Makes chunk i (0 to 359) of channel 0, and of channel 1 with two or
        more inputs, when missing. False when channel 0 is (still) missing:
        the allocation failed now or an earlier failure stopped the capture.
        Never throws. Message thread, or an offline render's thread. */
    bool ensureTakeChunk (int index) noexcept;

    /** Makes the chunk holding time t (seconds) and the next one. Nothing when
        the chunk length is 0 or t < 0. Message thread (the timer). */
    void ensureTakeChunksAt (double t) noexcept;

    /** Copies count samples into channel's existing chunks from host sample
        from on (samples outside the store or in missing chunks are skipped).
        For laying a take into the store; message thread. */
    void layAudio (int channel, int64_t from, const float* samples, int64_t count) noexcept;

    /** Lays a take into the store from host sample first on (the part before
        sample 0 or past the store left out), chunk by chunk, making each
        chunk first: main into channel 0, side into channel 1 when it is as
        long as main. A chunk that cannot be made is skipped. laid(a, b) is
        told every span [a, b) written. Message thread. */
    void layTake (int64_t first, const std::vector<float>& main, const std::vector<float>& side,
                  const std::function<void (int64_t, int64_t)>& laid = {});

    /** Takes memory (count floats, a whole chunk made by a job that lays a
        take) as chunk index of channel when the store lacks that chunk, count
        is the chunk length and, for channel 1, the store keeps a side
        channel; true when taken, else memory stays with the caller. Message
        thread. */
    bool adoptTakeChunk (int channel, int index, std::unique_ptr<float[]>& memory, int64_t count) noexcept;

    /** Empty while capture runs normally; after a failed chunk allocation a
        sentence such as "Capture stopped: out of memory at 0:30:00". Any
        thread but the audio thread. */
    juce::String captureStatus() const;

    /** True after a chunk could not be allocated (until reset). Any thread. */
    bool captureStopped() const noexcept { return stopped.load (std::memory_order_acquire); }

    /** Replaces the chunk allocator (tests make it fail). Message thread. */
    void setAllocator (TakeChunks::Allocator allocator) { store.setAllocator (std::move (allocator)); }

    // Readers (any thread) ---------------------------------------------------

    /** Channel-0 sample at host sample k; 0 outside the store or in a missing chunk. */
    float takeSampleAt (int64_t k) const noexcept { return sampleAt (0, k); }

    /** Sample of channel 0 or 1 at host sample k; 0 outside or missing. */
    float sampleAt (int channel, int64_t k) const noexcept;

    /** Copies count samples of channel from host sample from into dest, 0
        outside the store or in missing chunks. Allocation-free. */
    void copySamples (int channel, int64_t from, float* dest, int64_t count) const noexcept;

    /** The side channel (1) for a take span given in seconds: llrint (rate x
        start) on, llrint (duration x rate) samples (none when negative);
        empty when the capture rate is 0. Not the audio thread. */
    std::vector<float> takeSideFor (double startSeconds, double durationSeconds) const;

    // Capture maps -----------------------------------------------------------

    /** Clears both maps; lastKeptSecond() = -1. Message thread. */
    void clearCaptureMaps() noexcept;

    /** Marks the 10-ms cells of host samples [a, b). Returns the first cell as
        an unrounded position (max (a, 0) x 100 / rate), 0 when the rate is 0
        or a >= b. Any thread (the capture step and the take layers). */
    double markCaptured (int64_t a, int64_t b) noexcept;

    /** Like markCaptured, and first marks keptSeconds for [a, b); with clear
        set both maps are emptied before. Message thread. */
    double markTakeSpan (int64_t a, int64_t b, bool clear) noexcept;

    bool isSecondKept (int64_t second) const noexcept;
    bool isCellCaptured (int64_t cell) const noexcept; // cell = second x 100 + 10-ms index
    int64_t lastKeptSecond() const noexcept { return lastKept.load (std::memory_order_relaxed); }

    // Heard span (host samples) -------------------------------------------------

    int64_t heardFrom() const noexcept { return heardStart.load (std::memory_order_acquire); }
    int64_t heardTo() const noexcept { return heardEnd.load (std::memory_order_acquire); }

    /** Sets the span, e.g. when a take is laid into the store; (-1, 0) empties it. */
    void setHeardSpan (int64_t from, int64_t to) noexcept;

    /** The chunk memory itself, for readers that walk it chunk by chunk. */
    const TakeChunks& chunks() const noexcept { return store; }

private:
    void noteAllocationFailure (int index);

    TakeChunks store;
    std::atomic<double> rate { 0.0 };
    std::atomic<int> inputChannels { 2 };

    std::array<std::atomic<uint8_t>, (size_t) maxSeconds> keptSeconds {};
    std::array<std::array<std::atomic<uint64_t>, 2>, (size_t) maxSeconds> captured10ms {};
    std::atomic<int64_t> lastKept { -1 };
    std::atomic<int64_t> heardStart { -1 }, heardEnd { 0 };

    std::atomic<bool> stopped { false };
    mutable std::mutex statusMutex;
    juce::String status;

    TakeCapture (const TakeCapture&) = delete;
    TakeCapture& operator= (const TakeCapture&) = delete;
};
