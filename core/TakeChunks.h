#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

/*  The captured take's sample memory: per channel (0 mid, 1 side) 360 chunks
    of 30 s of host timeline, allocated only where audio arrives.

    Threads
    - The chunk contents are written by the audio thread and read by any
      thread without a lock, through the published pointer table (stored with
      release, loaded with acquire order).
    - Chunks are allocated only under the chunk mutex, by the message thread
      (ahead of the playhead) or by the rendering thread of an offline render;
      never by a realtime audio thread.
    - reset() frees every chunk. It runs only while no other thread touches
      the store (prepareToPlay, when the host does not call processBlock and
      the message thread is the caller). The audio thread never frees. */
class TakeChunks
{
public:
    static constexpr int numChannels = 2;
    static constexpr int numChunks = 360;
    static constexpr double chunkSeconds = 30.0;

    /** Makes a zeroed array of count floats. Returns null or throws
        std::bad_alloc when the memory is not there. */
    using Allocator = std::function<std::unique_ptr<float[]> (size_t count)>;

    TakeChunks();
    ~TakeChunks();

    /** Frees every chunk, clears the tables and sets the chunk length to
        (int64) (30 x rate). See the class comment for its thread. */
    void reset (double rate);

    /** Samples per chunk, 0 before the first reset(). Any thread. */
    int64_t chunkLength() const noexcept { return length.load (std::memory_order_acquire); }

    /** Samples the whole store covers: 360 x chunkLength(). Any thread. */
    int64_t capacity() const noexcept { return chunkLength() * numChunks; }

    /** The published chunk, or null while it is missing (also for indices out
        of range). Any thread; lock- and allocation-free. */
    float* chunk (int channel, int index) const noexcept
    {
        if (channel < 0 || channel >= numChannels || index < 0 || index >= numChunks)
            return nullptr;
        return table[(size_t) channel][(size_t) index].load (std::memory_order_acquire);
    }

    /** Allocates chunk index of channel 0 when it is missing, and of
        channel 1 when withSide is set and it is missing (a chunk made while
        the input was mono gets its side channel once the input is stereo).
        Never throws: returns false when an allocation failed (that chunk
        stays missing; a channel 0 already made stays). Message thread, or
        the rendering thread of an offline render; takes the chunk mutex. */
    bool ensure (int index, bool withSide) noexcept;

    /** Replaces the allocator (tests make it fail). Message thread, before use. */
    void setAllocator (Allocator newAllocator);

    /** Takes memory (count floats, filled elsewhere) as chunk index of
        channel when that chunk is missing and count is chunkLength(); true
        when it took it, else memory stays with the caller. Message thread;
        takes the chunk mutex. */
    bool adopt (int channel, int index, std::unique_ptr<float[]>& memory, int64_t count) noexcept;

private:
    std::array<std::array<std::unique_ptr<float[]>, numChunks>, numChannels> owned;
    std::array<std::array<std::atomic<float*>, numChunks>, numChannels> table {};
    std::atomic<int64_t> length { 0 };
    std::mutex chunkMutex;
    Allocator allocate;

    TakeChunks (const TakeChunks&) = delete;
    TakeChunks& operator= (const TakeChunks&) = delete;
};
