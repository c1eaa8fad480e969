/*
 * Counts one thread's heap traffic by standing in for the global operator new and delete and,
 * unless a sanitizer owns the heap, for the C allocation calls. Calls add to thread-local totals
 * only while their thread has a Scope alive. A Scope saves the totals when it begins and reports
 * differences, so it must be destroyed on the thread that made it, and nested Scopes must end
 * innermost first. Counting happens at the lowest replaced layer: operator new leaves it to malloc
 * where malloc is replaced, so one request is not counted twice.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VELMORA_SANITIZER_OWNS_THE_HEAP 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VELMORA_SANITIZER_OWNS_THE_HEAP 1
 #endif
#endif

#ifndef VELMORA_SANITIZER_OWNS_THE_HEAP
 #define VELMORA_SANITIZER_OWNS_THE_HEAP 0
#endif

namespace
{
// Plain thread-locals of trivial type in the executable's static TLS block:
// touching them never allocates, so the heap functions below may use them.
#define VELMORA_STATIC_TLS __attribute__ ((tls_model ("initial-exec")))
// Running totals, not reset when a Scope begins, so an outer Scope's differences still include
// what an inner one saw.
thread_local std::size_t allocationCount VELMORA_STATIC_TLS = 0;
thread_local std::size_t deallocationCount VELMORA_STATIC_TLS = 0;
thread_local std::size_t largestSize VELMORA_STATIC_TLS = 0;
thread_local int activeScopes VELMORA_STATIC_TLS = 0;
thread_local long long liveBytes VELMORA_STATIC_TLS = 0;     // usable bytes allocated less those released, in scopes
thread_local long long peakLiveBytes VELMORA_STATIC_TLS = 0; // the highest liveBytes since the innermost Scope began

// Takes the requested size before the C library has answered, so a request that then fails is
// counted too.
inline void countAllocation (std::size_t size) noexcept
{
    if (activeScopes > 0)
    {
        ++allocationCount;
        largestSize = size > largestSize ? size : largestSize;
    }
}

inline void countRelease (const void* p) noexcept
{
    if (p != nullptr && activeScopes > 0)
        ++deallocationCount;
}

// The block's usable size joins or leaves the live bytes (p may be null).
inline void countLive (void* p, bool allocated) noexcept
{
    if (p == nullptr || activeScopes == 0)
        return;
    // Usable size, not requested size, because a release has only the pointer to go by; a block
    // can then subtract what it added.
    const auto bytes = static_cast<long long> (malloc_usable_size (p));
    liveBytes += allocated ? bytes : -bytes;
    peakLiveBytes = liveBytes > peakLiveBytes ? liveBytes : peakLiveBytes;
}
} // namespace

#if ! VELMORA_SANITIZER_OWNS_THE_HEAP
// The C heap -------------------------------------------------------------------
// These definitions in the executable come before the C library's in symbol
// lookup, so every shared library's malloc lands here too; each forwards to
// the C library's own entry point. operator new and delete below go through
// malloc and free and are counted here.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);

void* malloc (std::size_t size) noexcept
{
    countAllocation (size);
    void* p = __libc_malloc (size);
    countLive (p, true);
    return p;
}

void* calloc (std::size_t count, std::size_t size) noexcept
{
    countAllocation (count * size);
    void* p = __libc_calloc (count, size);
    countLive (p, true);
    return p;
}

void* realloc (void* p, std::size_t size) noexcept
{
    if (p != nullptr && size == 0)
        countRelease (p);
    else
        countAllocation (size);
    // The old block leaves the total before the call, while its size can still be read. With 1000
    // live bytes and a block growing from 24 to 4104 usable bytes, the total goes 1000, 976, 5080;
    // if the call fails, the 24 come back and it is 1000 again.
    countLive (p, false);
    void* moved = __libc_realloc (p, size);
    countLive (moved != nullptr || size == 0 ? moved : p, true); // a failed realloc keeps the block
    return moved;
}

void free (void* p) noexcept
{
    countRelease (p);
    // Must come before the release: the size of a freed block may not be read.
    countLive (p, false);
    __libc_free (p);
}

void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation (size);
    void* p = __libc_memalign (alignment, size);
    countLive (p, true);
    return p;
}

void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countAllocation (size);
    void* p = __libc_memalign (alignment, size);
    countLive (p, true);
    return p;
}

int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
{
    // Refused before anything is counted. With 8-byte pointers, 64 passes (64 & 63 is 0), 24 is a
    // multiple of 8 but fails (24 & 23 is 16), and 0 passes the first two tests, hence the third.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0 || alignment == 0)
        return EINVAL;
    countAllocation (size);
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    countLive (p, true);
    *out = p;
    return 0;
}
} // extern "C"
#endif

namespace
{
void* allocate (std::size_t size, std::size_t alignment = 0) noexcept
{
    if (VELMORA_SANITIZER_OWNS_THE_HEAP)
        countAllocation (size); // else malloc counts it

    // operator new must not return null for 0 bytes, but malloc (0) may, and allocateOrThrow would
    // take that for a failure.
    if (size == 0)
        size = 1;

    void* p = nullptr;
    // Alignments malloc already guarantees, and the default 0, go to malloc; where max_align_t is
    // aligned to 16, a request for 64 goes to posix_memalign.
    if (alignment > alignof (std::max_align_t))
    {
        if (posix_memalign (&p, alignment, size) != 0)
            p = nullptr;
    }
    else
    {
        p = std::malloc (size);
    }
    if (VELMORA_SANITIZER_OWNS_THE_HEAP)
        countLive (p, true); // else malloc counts it
    return p;
}

void release (void* p) noexcept
{
    if (VELMORA_SANITIZER_OWNS_THE_HEAP)
    {
        countRelease (p); // else free counts it
        countLive (p, false);
    }
    std::free (p);
}

void* allocateOrThrow (std::size_t size, std::size_t alignment = 0)
{
    if (auto* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace AllocationCounter
{
Scope::Scope() noexcept
    : allocationsAtStart (allocationCount), deallocationsAtStart (deallocationCount), largestBefore (largestSize),
      liveAtStart (liveBytes), peakBefore (peakLiveBytes)
{
    // Starts this Scope's own maxima afresh; the initialisers above have saved the enclosing ones
    // for the destructor to merge back.
    largestSize = 0;
    peakLiveBytes = liveBytes;
    ++activeScopes;
}

Scope::~Scope()
{
    --activeScopes;
    largestSize = largestBefore > largestSize ? largestBefore : largestSize; // an enclosing Scope's largest
    // If the outer peak was 300 and this Scope rose from 100 to 250, 300 is restored; had it risen
    // to 400, the outer Scope would take over the 400.
    peakLiveBytes = peakBefore > peakLiveBytes ? peakBefore : peakLiveBytes;
}

std::size_t Scope::allocations() const noexcept { return allocationCount - allocationsAtStart; }
std::size_t Scope::deallocations() const noexcept { return deallocationCount - deallocationsAtStart; }
std::size_t Scope::largestAllocation() const noexcept { return largestSize; }
std::size_t Scope::peakBytes() const noexcept
{
    // An inner Scope may have restarted the peak below this Scope's start; a negative difference
    // would wrap when made unsigned.
    return peakLiveBytes > liveAtStart ? static_cast<std::size_t> (peakLiveBytes - liveAtStart) : 0;
}

bool seesCHeap() noexcept { return ! VELMORA_SANITIZER_OWNS_THE_HEAP; }
} // namespace AllocationCounter

// The replaceable global allocation functions ---------------------------------
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateOrThrow (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate (size, (std::size_t) a); }

// free takes blocks from malloc and posix_memalign alike, so every form of delete can ignore its
// size and alignment and share release.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
