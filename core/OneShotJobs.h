#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

/** Runs job on a new detached thread; false when no thread could be
    started. Used instead of juce::Thread::launch, whose self-deleting
    thread can free its start lock while the launching thread still
    releases it when the job ends at once. Any thread. */
inline bool launchDetached (std::function<void()> job)
{
    try
    {
        std::thread (std::move (job)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}

/** Detached one-shot jobs that their owner can wait for.

    A job runs on a thread of its own and keeps only the shared count alive,
    so the owner may go while a job still runs; but an owner that waits in
    its destructor makes sure that no job of it is left running while the
    process takes its message loop down. Jobs are expected to stop quickly
    once their owner's alive flag is cleared.

    Threads: launch on the message thread; the jobs on their own threads;
    waitForAll on the message thread (the owner's destructor). */
class OneShotJobs
{
public:
    /** Starts job on a new thread; false when no thread could be started. */
    bool launch (std::function<void()> job)
    {
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            ++state->running;
        }
        const bool launched = launchDetached ([s = state, job = std::move (job)]
        {
            job();
            const std::lock_guard<std::mutex> lock (s->mutex);
            --s->running;
            s->finished.notify_all();
        });
        if (! launched)
        {
            const std::lock_guard<std::mutex> lock (state->mutex);
            --state->running;
        }
        return launched;
    }

    /** Waits up to timeoutMs for every launched job to end; true when none
        is left running. */
    bool waitForAll (int timeoutMs)
    {
        std::unique_lock<std::mutex> lock (state->mutex);
        return state->finished.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                         [this] { return state->running == 0; });
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable finished;
        int running = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};
