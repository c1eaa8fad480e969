#pragma once

#include <cstddef>

/*  Counts heap allocations and frees made on the calling thread while a Scope
    is alive, through a replacement of the global operator new and delete
    linked into the test executable. Other threads (the message thread, the
    test framework's) are not counted, so a test can hold a Scope around the
    code it checks while the rest of the process goes on as usual.

        AllocationCounter::Scope scope;
        runAudioThreadCode();
        EXPECT_EQ (scope.allocations(), 0);
*/
namespace AllocationCounter
{
class Scope
{
public:
    Scope() noexcept;
    ~Scope();

    /** Calls of operator new (any form) on this thread since the Scope began. */
    std::size_t allocations() const noexcept;

    /** Calls of operator delete with a non-null pointer on this thread since then. */
    std::size_t deallocations() const noexcept;

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    std::size_t allocationsAtStart, deallocationsAtStart;
};
} // namespace AllocationCounter
