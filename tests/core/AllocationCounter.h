#pragma once

#include <cstddef>

/*  Counts heap allocations and frees made on the calling thread while a Scope
    is alive. Other threads (the message thread, the test framework's) are
    not counted, so a test can hold a Scope around the code it checks while
    the rest of the process goes on as usual.

        AllocationCounter::Scope scope;
        runAudioThreadCode();
        EXPECT_EQ (scope.allocations(), 0);

    Two hooks, both linked into the test executable:
    - the replaceable global operator new and delete (every form);
    - in a build without AddressSanitizer or ThreadSanitizer, the C heap
      too: malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign
      and free, which is how juce::HeapBlock and AudioBuffer::setSize reach
      the heap. They forward to the C library's own entry points.
    Under those two sanitizers the sanitizer runtime owns the C heap and a
    second definition of malloc would fight it, so only operator new and
    delete are counted there (seesCHeap() says which); the zero-allocation
    tests still run, with the narrower hook. */
namespace AllocationCounter
{
class Scope
{
public:
    Scope() noexcept;
    ~Scope();

    /** Allocations on this thread since the Scope began: operator new (any
        form) and, where seesCHeap(), the C heap's allocating calls
        (realloc counts as one). */
    std::size_t allocations() const noexcept;

    /** Releases of a non-null pointer on this thread since then (operator
        delete, and free or realloc to size 0 where seesCHeap()). */
    std::size_t deallocations() const noexcept;

    /** The size in bytes of the largest of those allocations (0 when none). */
    std::size_t largestAllocation() const noexcept;

    /** The most bytes (usable sizes) this thread held at once since the
        Scope began beyond what it held then: its allocations less its
        releases, blocks made before the Scope counting against it when
        released. */
    std::size_t peakBytes() const noexcept;

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    std::size_t allocationsAtStart, deallocationsAtStart, largestBefore;
    long long liveAtStart, peakBefore;
};

/** True when malloc and its kin are counted as well as operator new. */
bool seesCHeap() noexcept;
} // namespace AllocationCounter
