/*
 * Hands ONNX Runtime a C table of allocation callbacks whose blocks describe themselves. ortAlloc
 * writes a header in front of the memory it returns, and ortFree and processBlockTag step back
 * from the caller's pointer to read it, so no list of live blocks is shared between threads.
 * useProcessAllocator registers the one static table with an environment, then switches each
 * session's options over to it.
 */
#include "analysis/ProcessAllocator.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <sys/mman.h>

namespace voice
{
namespace
{
struct BlockHeader
{
    std::uint64_t tag;
    std::uint64_t total;
};

// The header fills only 16 of the 64 bytes; the rest is padding that keeps the caller's pointer
// aligned.
static_assert (sizeof (BlockHeader) <= kAllocatorHeaderBytes);

char* blockOf (const void* pointer) noexcept
{
    return const_cast<char*> (static_cast<const char*> (pointer)) - kAllocatorHeaderBytes;
}

// Released at process exit; the runtime is never unloaded, so it is still
// there to take it back.
struct ProcessMemoryInfo
{
    ProcessMemoryInfo()
    {
        throwOnError (ortApi().CreateCpuMemoryInfo (OrtDeviceAllocator, OrtMemTypeDefault, &info));
    }

    ~ProcessMemoryInfo()
    {
        if (info != nullptr)
            ortApi().ReleaseMemoryInfo (info);
    }

    OrtMemoryInfo* info = nullptr;
};

OrtAllocator makeProcessAllocator()
{
    // Value-initialised, so callbacks not assigned below stay null.
    OrtAllocator allocator {};
    allocator.version = ORT_API_VERSION;
    allocator.Alloc = ortAlloc;
    allocator.Free = ortFree;
    allocator.Info = ortInfo;
    allocator.Reserve = ortReserve;
    return allocator;
}
} // namespace

void* ORT_API_CALL ortAlloc (OrtAllocator*, size_t size)
{
    // Without this test a size near the maximum would wrap to a tiny total.
    if (size > std::numeric_limits<size_t>::max() - kAllocatorHeaderBytes)
        return nullptr;

    const size_t total = size + kAllocatorHeaderBytes;
    void* block = nullptr;
    std::uint64_t tag = kHeapBlockTag;

    // The total decides, not the request: 1,048,511 bytes come from the heap, 1,048,512 are
    // mapped.
    if (total < kMappedBlockBytes)
    {
        if (posix_memalign (&block, kAllocatorHeaderBytes, total) != 0)
            return nullptr;
    }
    else
    {
        block = mmap (nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (block == MAP_FAILED)
            return nullptr;

        tag = kMappedBlockTag;
    }

    const BlockHeader header { tag, total };
    std::memcpy (block, &header, sizeof (header));
    return static_cast<char*> (block) + kAllocatorHeaderBytes;
}

void ORT_API_CALL ortFree (OrtAllocator*, void* pointer)
{
    if (pointer == nullptr)
        return;

    char* block = blockOf (pointer);
    BlockHeader header {};
    std::memcpy (&header, block, sizeof (header));

    // The way back follows the stored tag, and munmap needs the stored total because the caller
    // passes no size.
    if (header.tag == kMappedBlockTag)
        munmap (block, header.total);
    else
        std::free (block);
}

void* ORT_API_CALL ortReserve (OrtAllocator* allocator, size_t size)
{
    return ortAlloc (allocator, size);
}

const OrtMemoryInfo* ORT_API_CALL ortInfo (const OrtAllocator*)
{
    static const ProcessMemoryInfo memoryInfo;
    return memoryInfo.info;
}

// The pointer must come from ortAlloc and not be freed yet; null is not checked here.
std::uint64_t processBlockTag (const void* pointer) noexcept
{
    BlockHeader header {};
    std::memcpy (&header, blockOf (pointer), sizeof (header));
    return header.tag;
}

void useProcessAllocator (SessionState& state, OrtSessionOptions* options)
{
    // Static because the runtime keeps using this address after the call returns.
    static OrtAllocator processAllocator = makeProcessAllocator();
    static std::mutex registrationLock;
    static bool registered = false;

    {
        // A failed registration leaves the flag clear, so the next session
        // tries again.
        const std::scoped_lock lock (registrationLock);

        if (! registered)
        {
            throwOnError (ortApi().RegisterAllocator (state.env, &processAllocator));
            registered = true;
        }
    }

    throwOnError (ortApi().AddSessionConfigEntry (options, "session.use_env_allocators", "1"));
}
} // namespace voice
