// The autosave's writer thread (editor/AutosaveWorker.h).

#include "editor/AutosaveWorker.h"

#include "editor/SessionSave.h"

#include <condition_variable>
#include <mutex>
#include <optional>

struct AutosaveWorker::Shared
{
    struct Job
    {
        SessionSnapshot snapshot;
        juce::File target;
    };

    explicit Shared (Write w) : write (std::move (w)) {}

    const Write write; // set before the thread starts, never changed
    mutable std::mutex mutex;
    mutable std::condition_variable wake, idle;
    std::optional<Job> job; // mutex: handed over, not yet taken
    bool running = false;   // mutex: from start() until the write returned
    bool stopping = false;  // mutex: the owner is gone
    Outcome outcome;        // mutex
};

void AutosaveWorker::runSaves (const std::shared_ptr<Shared>& s)
{
    std::unique_lock lock (s->mutex);
    for (;;)
    {
        s->wake.wait (lock, [&s] { return s->job.has_value() || s->stopping; });
        if (! s->job.has_value())
            return;
        auto job = std::move (*s->job);
        s->job.reset();
        lock.unlock();

        const bool written = s->write ? s->write (job.snapshot, job.target) : writeSessionFile (job.snapshot, job.target);
        job = {}; // the snapshot's references go here, not under the lock

        lock.lock();
        s->running = false;
        ++s->outcome.finished;
        s->outcome.written = written;
        s->idle.notify_all();
    }
}

AutosaveWorker::AutosaveWorker (Write write)
    : shared (std::make_shared<Shared> (std::move (write)))
{
    thread = std::thread ([s = shared] { runSaves (s); });
}

AutosaveWorker::~AutosaveWorker()
{
    bool running = false;
    {
        const std::lock_guard lock (shared->mutex);
        shared->stopping = true;
        running = shared->running;
    }
    shared->wake.notify_all();
    if (running)
        thread.detach(); // it holds its own share of what it writes and reports to
    else
        thread.join();
}

bool AutosaveWorker::start (SessionSnapshot snapshot, const juce::File& target)
{
    {
        const std::lock_guard lock (shared->mutex);
        if (shared->running)
            return false;
        shared->running = true;
        shared->job = Shared::Job { std::move (snapshot), target };
    }
    shared->wake.notify_one();
    return true;
}

bool AutosaveWorker::busy() const
{
    const std::lock_guard lock (shared->mutex);
    return shared->running;
}

bool AutosaveWorker::waitUntilIdle (std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock (shared->mutex);
    return shared->idle.wait_until (lock, deadline, [this] { return ! shared->running; });
}

AutosaveWorker::Outcome AutosaveWorker::outcome() const
{
    const std::lock_guard lock (shared->mutex);
    return shared->outcome;
}
