/*
 * Checks the registry of open processors and the helper that runs a function on the message
 * thread. The test thread is itself the message thread, so calls made from it are delivered at
 * once, while calls from a second thread wait until the test runs the message loop. The registry
 * is shared by the whole process, so each test removes what it added.
 */
#include <gtest/gtest.h>

#include "processor/Instances.h"

#include <thread>

namespace
{
// The registry never dereferences its entries, so plain addresses do.
VelmoraVocalProcessor* fake (uintptr_t n) { return reinterpret_cast<VelmoraVocalProcessor*> (n * 64); }

// Writes every notice into one list, so the order between the two kinds can be checked. Dividing
// the address by 64 gives back the number passed to fake.
struct RecordingListener final : Instances::Listener
{
    std::vector<std::string> calls;
    void instancesChanged() override { calls.push_back ("changed"); }
    void instanceRemoved (VelmoraVocalProcessor* p) override { calls.push_back ("removed " + std::to_string (reinterpret_cast<uintptr_t> (p) / 64)); }
};

// Detaches the listener before it is destroyed, even when a test leaves early, since the registry
// outlives it.
struct ListenerScope
{
    RecordingListener listener;
    ListenerScope() { Instances::get().addListener (&listener); }
    ~ListenerScope() { Instances::get().removeListener (&listener); }
};
} // namespace

TEST (Instances, KeepsOrderAndNotifiesOnTheMessageThread)
{
    ListenerScope scope;
    auto& registry = Instances::get();

    registry.add (fake (1));
    registry.add (fake (2));
    registry.add (fake (3));
    EXPECT_EQ (registry.all(), (std::vector<VelmoraVocalProcessor*> { fake (1), fake (2), fake (3) }));

    registry.remove (fake (2));
    EXPECT_EQ (registry.all(), (std::vector<VelmoraVocalProcessor*> { fake (1), fake (3) }));

    // On the message thread every notice runs at once, in order.
    EXPECT_EQ (scope.listener.calls, (std::vector<std::string> { "changed", "changed", "changed", "removed 2", "changed" }));

    registry.remove (fake (1));
    registry.remove (fake (3));
    EXPECT_TRUE (registry.all().empty());
}

TEST (Instances, RemovalOffTheMessageThreadWaitsForItsNotice)
{
    ListenerScope scope;
    auto& registry = Instances::get();
    registry.add (fake (7));
    // Drops the notice of the add, so that only those of the removal remain.
    scope.listener.calls.clear();

    std::atomic<bool> returned { false };
    std::thread other ([&] { registry.remove (fake (7)); returned = true; });

    // The other thread waits until the message loop has delivered both calls.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    // Joining before the loop had run would block the very thread the notices are waiting for.
    other.join();
    EXPECT_TRUE (returned);
    EXPECT_EQ (scope.listener.calls, (std::vector<std::string> { "removed 7", "changed" }));
}

TEST (RunOnMessageThread, GivesUpWaitingAfterTwoSecondsAndRunsLater)
{
    bool ran = false;
    bool answered = true;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    // The message thread (this one) is blocked in join() while the other waits.
    std::thread other ([&] { answered = runOnMessageThread ([&] { ran = true; }, true); });
    other.join();

    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_FALSE (answered);
    // Leaves 100 ms of slack below the two seconds for timer differences.
    EXPECT_GE (waited, 1900.0);
    EXPECT_FALSE (ran);

    // The function is still queued and refers to ran, so it has to run before this test returns.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (ran);
}

TEST (RunOnMessageThread, RunsAtOnceOnTheMessageThread)
{
    bool ran = false;
    // Even without asking to wait, the call reports success here, because the function has already
    // run.
    EXPECT_TRUE (runOnMessageThread ([&] { ran = true; }, false));
    EXPECT_TRUE (ran);
}
