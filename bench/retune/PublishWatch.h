/*
 * Hands a publish from the publishing thread to a waiting caller through one mutex-guarded state:
 * expect() arms a test, the callback latches the first match, wait() blocks on it. Call expect()
 * before the post it awaits, as earlier publishes are not kept.
 */
#pragma once

#include "retune/Retuned.h"
#include "retune/Retuner.h"
#include "tests/core/RetunerTestAccess.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace benchretune
{
/*  Waits for the first publish that satisfies a test, from the Retuner
    thread's publish seam. */
class PublishWatch
{
public:
    using Test = std::function<bool (const Retuned&, PublishKind)>;

    explicit PublishWatch (Retuner& retuner)
    {
        // The callback shares ownership of the state rather than holding this, so the state
        // outlives the watch if a publish comes later.
        RetunerTestAccess::onPublish (retuner, [state = state] (const std::shared_ptr<Retuned>& r, PublishKind kind) {
            const std::lock_guard<std::mutex> lock (state->mutex);
            // The test runs with the mutex held, so it must not call expect() or wait().
            if (state->test && ! state->met && state->test (*r, kind))
            {
                state->met = true;
                state->wake.notify_all();
            }
        });
    }

    void expect (Test test)
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        state->test = std::move (test);
        state->met = false;
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock (state->mutex);
        // Returns at once if the match came first; without a match it blocks forever.
        state->wake.wait (lock, [this] { return state->met; });
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable wake;
        Test test;
        bool met = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};
} // namespace benchretune
