#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

/*  The one worker pool "Pool" of the process, on which every Retuner (the
    lead and harmony voices of every processor and track) queues its render
    workers and traits jobs.

    Design notes
    - The process holds the pool only weakly (a function-local mutex and
      weak reference); the Retuners hold it. It is made when the first
      Retuner asks for it and goes with the last one that holds it (the
      pool stops and joins its own threads); a Retuner made after that
      makes a new pool.
    - max(1, c - 1) threads for c logical processors, asking for the high
      priority. On Linux JUCE does not raise a thread's priority (an
      ordinary user may not), so the threads run at normal priority.
    - Nothing queued on the pool may hold the pool itself: its last holder
      would then destroy it on one of its own threads. */

/** Threads of the pool on a machine with this many logical processors. */
int sharedPoolThreadsFor (int logicalCores) noexcept;

/** The process's pool, made for this many logical processors when none is
    alive. Any thread; throws what the pool's construction throws. */
std::shared_ptr<juce::ThreadPool> acquireSharedPool (int logicalCores);

/*  A Retuner's hold on the pool: the first get() fetches it once, even when
    several threads ask at the same time; a fetch that throws is tried again
    by the next call. */
class SharedPoolHold
{
public:
    explicit SharedPoolHold (int logicalCores) noexcept : cores (logicalCores) {}

    /** The pool, fetched on the first call. Any thread. */
    juce::ThreadPool& get();

    /** The pool when it has been fetched, else null. Any thread, after the
        fetches that may run at the same time have returned. */
    juce::ThreadPool* fetched() const noexcept { return pool.get(); }

private:
    const int cores;
    std::once_flag once;
    std::shared_ptr<juce::ThreadPool> pool;
};
