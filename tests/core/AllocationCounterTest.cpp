#include <gtest/gtest.h>

#include "AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Pointers go through here so the compiler cannot drop an allocation and
// its free as a pair.
void* volatile sink = nullptr;

struct Case
{
    const char* name;
    std::function<void()> run;
    std::size_t allocations, deallocations;
    bool cHeap; // seen only by the C heap hook
};
} // namespace

// The hook must see every way the audio code could reach the heap, or the
// zero-allocation tests pass for the wrong reason.
TEST (AllocationCounter, SeesEveryRouteToTheHeap)
{
    const Case cases[] = {
        { "operator new and delete", [] { auto* p = new int (3); sink = p; delete p; }, 1, 1, false },
        { "vector", [] { std::vector<float> v (64); sink = v.data(); }, 1, 1, false },
        { "aligned new", [] { struct alignas (64) Wide { float x[16]; }; auto* p = new Wide(); sink = p; delete p; }, 1, 1, false },
        { "malloc and free", [] { sink = std::malloc (24); std::free (sink); }, 1, 1, true },
        { "calloc", [] { sink = std::calloc (4, 8); std::free (sink); }, 1, 1, true },
        { "realloc", [] { sink = std::malloc (8); sink = std::realloc (sink, 4096); std::free (sink); }, 2, 1, true },
        { "posix_memalign", [] { void* p = nullptr; ASSERT_EQ (posix_memalign (&p, 64, 100), 0); sink = p; std::free (sink); }, 1, 1, true },
        { "aligned_alloc", [] { sink = std::aligned_alloc (64, 128); std::free (sink); }, 1, 1, true },
        { "HeapBlock", [] { juce::HeapBlock<float> block (256, true); sink = block.get(); }, 1, 1, true },
        { "AudioBuffer::setSize", [] { juce::AudioBuffer<float> b; b.setSize (2, 512); sink = b.getWritePointer (0); }, 1, 1, true },
    };

    for (const auto& c : cases)
    {
        if (c.cHeap && ! AllocationCounter::seesCHeap())
            continue; // a sanitizer owns the C heap in this build
        std::size_t allocations = 0, deallocations = 0;
        {
            AllocationCounter::Scope scope;
            c.run();
            allocations = scope.allocations();
            deallocations = scope.deallocations();
        }
        EXPECT_EQ (allocations, c.allocations) << c.name;
        EXPECT_EQ (deallocations, c.deallocations) << c.name;
    }
}

TEST (AllocationCounter, CountsOnlyTheCallingThread)
{
    AllocationCounter::Scope scope;
    std::size_t seenThere = 1;
    {
        std::thread other ([&seenThere]
                           {
                               AllocationCounter::Scope there;
                               sink = std::malloc (16);
                               std::free (sink);
                               std::vector<int> v (8);
                               sink = v.data();
                               seenThere = there.allocations();
                           });
        const auto before = scope.allocations(); // the thread's own start is ours
        other.join();
        EXPECT_EQ (scope.allocations(), before);
    }
    EXPECT_EQ (seenThere, AllocationCounter::seesCHeap() ? 2u : 1u);
}
