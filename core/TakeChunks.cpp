/*
 * Keeps each chunk in two parallel tables: one owns the memory and is touched only under the
 * mutex, the other publishes the raw pointer that lock-free readers load. Chunks are either
 * allocated here or handed in ready-made, and both ways fill only an empty slot, so a published
 * pointer stays valid until the next reset.
 */
#include "core/TakeChunks.h"

#include <new>

namespace
{
std::unique_ptr<float[]> zeroedFloats (size_t count)
{
    return std::make_unique<float[]> (count); // value-initialised: all 0
}
} // namespace

TakeChunks::TakeChunks()
    : allocate (zeroedFloats)
{
}

TakeChunks::~TakeChunks() = default;

void TakeChunks::reset (double rate)
{
    const std::lock_guard<std::mutex> lock (chunkMutex);

    for (size_t c = 0; c < (size_t) numChannels; ++c)
        for (size_t i = 0; i < (size_t) numChunks; ++i)
        {
            table[c][i].store (nullptr, std::memory_order_release);
            owned[c][i].reset();
        }

    // At 44100 Hz this gives 1323000 samples. A length of 0 makes ensure() and adopt() refuse.
    length.store (rate > 0.0 ? (int64_t) (chunkSeconds * rate) : 0, std::memory_order_release);
}

bool TakeChunks::ensure (int index, bool withSide) noexcept
{
    if (index < 0 || index >= numChunks)
        return false;

    const std::lock_guard<std::mutex> lock (chunkMutex);
    const auto count = length.load (std::memory_order_relaxed);
    if (count <= 0)
        return false;

    const auto i = (size_t) index;
    if (owned[0][i] != nullptr && (! withSide || owned[1][i] != nullptr))
        return true;

    // Either channel may fail on its own; a channel 0 already made is kept
    // (its samples are usable without the side channel).
    auto make = [&] (size_t channel)
    {
        try
        {
            auto memory = allocate ((size_t) count);
            if (memory == nullptr)
                return false;
            // Published before the move, which leaves memory null. The release store lets a reader
            // that loads the pointer also see the zeroed contents.
            table[channel][i].store (memory.get(), std::memory_order_release);
            owned[channel][i] = std::move (memory);
            return true;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    };

    if (owned[0][i] == nullptr && ! make (0))
        return false;

    // False here still leaves channel 0 usable, so a caller that needs only that channel must
    // check chunk (0, index).
    return ! withSide || owned[1][i] != nullptr || make (1);
}

bool TakeChunks::adopt (int channel, int index, std::unique_ptr<float[]>& memory, int64_t count) noexcept
{
    if (memory == nullptr || channel < 0 || channel >= numChannels || index < 0 || index >= numChunks)
        return false;
    const std::lock_guard<std::mutex> lock (chunkMutex);
    auto& slot = owned[(size_t) channel][(size_t) index];
    // Readers rely on chunkLength() for the bounds, so an array of another length is refused.
    if (slot != nullptr || count <= 0 || count != length.load (std::memory_order_relaxed))
        return false;
    table[(size_t) channel][(size_t) index].store (memory.get(), std::memory_order_release);
    slot = std::move (memory);
    return true;
}

void TakeChunks::setAllocator (Allocator newAllocator)
{
    const std::lock_guard<std::mutex> lock (chunkMutex);
    // An empty std::function would throw std::bad_function_call when called, which ensure() does
    // not catch.
    allocate = newAllocator != nullptr ? std::move (newAllocator) : Allocator (zeroedFloats);
}
