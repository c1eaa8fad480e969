/*
 * Holds the list of processors behind a mutex and tells listeners on the message thread when it
 * changes. Adding and removing edit the list in a short locked scope and notify after the lock is
 * released, so a listener can call back into the registry without deadlocking on the non-recursive
 * mutex. runOnMessageThread decides whether a notification runs at once, is posted, or is posted
 * and waited for.
 */
#include "processor/Instances.h"
#include "processor/VelmoraVocalProcessor.h"

#include <algorithm>

Instances& Instances::get()
{
    static Instances registry;
    return registry;
}

void Instances::add (VelmoraVocalProcessor* p)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        processors.push_back (p);
    }
    runOnMessageThread ([this] { listeners.call ([] (Listener& l) { l.instancesChanged(); }); }, false);
}

void Instances::remove (VelmoraVocalProcessor* p, bool wait)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        processors.erase (std::remove (processors.begin(), processors.end(), p), processors.end());
    }
    // instanceRemoved goes out before instancesChanged, so listeners can drop their references to
    // p before they look at the new list.
    runOnMessageThread ([this, p]
                        {
                            listeners.call ([p] (Listener& l) { l.instanceRemoved (p); });
                            listeners.call ([] (Listener& l) { l.instancesChanged(); });
                        },
                        wait);
}

std::vector<VelmoraVocalProcessor*> Instances::all() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return processors;
}

bool Instances::isLinkIdTaken (int id, const VelmoraVocalProcessor* asker) const
{
    std::lock_guard<std::mutex> lock (mutex);
    return std::any_of (processors.begin(), processors.end(),
                        [id, asker] (const VelmoraVocalProcessor* p) { return p != asker && p->linkId.load() == id; });
}

namespace
{
// A posted call that signals a waiting thread after it ran. The event is
// shared so a caller that gave up waiting may go before the message runs.
struct SignallingCall final : juce::CallbackMessage
{
    SignallingCall (std::function<void()> f, std::shared_ptr<juce::WaitableEvent> e)
        : fn (std::move (f)), done (std::move (e)) {}

    void messageCallback() override
    {
        if (fn)
            fn();
        if (done)
            done->signal();
    }

    std::function<void()> fn;
    std::shared_ptr<juce::WaitableEvent> done;
};
} // namespace

bool runOnMessageThread (std::function<void()> fn, bool wait)
{
    // With no message manager there is no loop to post to, so fn runs on the calling thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        fn();
        return true;
    }

    if (! wait)
    {
        (new SignallingCall (std::move (fn), nullptr))->post();
        return true;
    }

    auto done = std::make_shared<juce::WaitableEvent>();
    if (! (new SignallingCall (std::move (fn), done))->post())
        return true; // the message loop is gone: nothing to wait for
    // After a time-out the posted call still holds fn and its share of the event, so whatever fn
    // captured must stay valid beyond this return.
    return done->wait (2000);
}
