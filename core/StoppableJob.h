#pragma once

#include <atomic>
#include <functional>
#include <thread>

/** One job at a time on a thread of its own, which its owner can stop.

    The job is handed a stop test that answers true once stop() (or the
    next start()) asked it to end; a long job asks it between bounded steps
    and gives up. start() stops and joins the job before it first, so a
    newer request wins without waiting for the older one's end, and the
    destructor does the same. The job must not throw.

    Threads: start, stop and the destructor on the owner's thread (the
    message thread, or the thread that tears the owner down), never two at
    once. The job runs on its own thread; its stop test may be asked there
    and on any helper thread the job starts, several at once. */
class StoppableJob
{
public:
    using Job = std::function<void (const std::function<bool()>& stopRequested)>;

    StoppableJob() = default;
    StoppableJob (const StoppableJob&) = delete;
    StoppableJob& operator= (const StoppableJob&) = delete;
    ~StoppableJob() { stop(); }

    /** Stops the job before, then runs job on a new thread. Throws
        std::system_error when no thread can be started. */
    void start (Job job)
    {
        stop();
        stopping.store (false);
        thread = std::thread ([this, hook = onStopCheck, job = std::move (job)]
        {
            const std::function<bool()> stopRequested = [this, &hook]
            {
                if (hook)
                    hook (stopping);
                return stopping.load();
            };
            job (stopRequested);
        });
    }

    /** Asks the running job to stop and waits for it to end; nothing when
        no job runs. */
    void stop()
    {
        stopping.store (true);
        if (thread.joinable())
            thread.join();
    }

    /** Called by the stop test with the flag it is about to read, on the
        thread that asks: lets a test hold a job until it is asked to stop,
        or count the steps it took. A job keeps the hook set when it was
        started. */
    std::function<void (const std::atomic<bool>& stopping)> onStopCheck;

private:
    std::thread thread;
    std::atomic<bool> stopping { false };
};
