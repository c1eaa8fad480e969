#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>
#include <vector>

class VelmoraVocalProcessor;

/*  The process-wide registry of every VelmoraVocalProcessor alive in the
    process: plug-in instances, the standalone program's processor and its
    child tracks. Listeners (the editors) hear about additions and removals on
    the message thread.

    The list may be read from any thread (all). An entry copied out of it
    can go at any time, when a host tears its instance down on another
    thread, so what one instance reads of the others is read under the
    registry's lock (isLinkIdTaken). Listeners are touched only on the
    message thread, since every notification goes through
    runOnMessageThread. */
class Instances
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The list changed. Message thread. */
        virtual void instancesChanged() = 0;
        /** p is going away: compare it, never use it. Message thread. */
        virtual void instanceRemoved (VelmoraVocalProcessor* p) = 0;
    };

    /** The registry, created on first use. Any thread. */
    static Instances& get();

    /** Appends p and tells the listeners, without waiting. Any thread. */
    void add (VelmoraVocalProcessor* p);

    /** Removes p (order of the rest kept), then tells the listeners
        instanceRemoved and instancesChanged; off the message thread it waits
        up to 2 s for them when wait is true. Any thread. */
    void remove (VelmoraVocalProcessor* p, bool wait = true);

    /** A copy of the list, in registration order. Any thread. */
    std::vector<VelmoraVocalProcessor*> all() const;

    /** True when a processor other than asker has the companion link id id.
        The ids are read under the registry's lock, which a processor's
        teardown takes to leave the list before its members go, so none is
        freed while it is read. Any thread (the link step's message thread,
        while host threads add and tear down instances). */
    bool isLinkIdTaken (int id, const VelmoraVocalProcessor* asker) const;

    /** Message thread only. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    Instances() = default;

    mutable std::mutex mutex;
    std::vector<VelmoraVocalProcessor*> processors;
    juce::ListenerList<Listener> listeners;
};

/** Runs fn on the message thread: at once when there is no message manager
    or when already on the message thread; otherwise posted, and when wait is
    true the caller waits up to 2 s for it to have run (after a time-out it
    still runs later). Returns false only when a wait timed out. Any thread. */
bool runOnMessageThread (std::function<void()> fn, bool wait);
