/*
 * Hands out one process-wide thread pool, built on demand and shared by reference counting, while
 * SharedPoolHold caches its reference.
 */
#include "retune/SharedPool.h"

#include <algorithm>

int sharedPoolThreadsFor (int logicalCores) noexcept
{
    return std::max (1, logicalCores - 1);
}

std::shared_ptr<juce::ThreadPool> acquireSharedPool (int logicalCores)
{
    static std::mutex mutex;
    static std::weak_ptr<juce::ThreadPool> current;

    // The lock spans both the check and the store, so two simultaneous first callers can't each
    // build a pool.
    const std::lock_guard<std::mutex> lock (mutex);
    if (auto pool = current.lock())
        return pool;

    auto pool = std::make_shared<juce::ThreadPool> (juce::ThreadPoolOptions {}
                                                        .withThreadName ("Pool")
                                                        .withNumberOfThreads (sharedPoolThreadsFor (logicalCores))
                                                        .withDesiredThreadPriority (juce::Thread::Priority::high));
    current = pool;
    return pool;
}

juce::ThreadPool& SharedPoolHold::get()
{
    std::call_once (once, [this] { pool = acquireSharedPool (cores); });
    return *pool;
}
