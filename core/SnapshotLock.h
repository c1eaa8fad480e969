#pragma once

#include <juce_core/juce_core.h>

#include <thread>

/*  The writer's side of the processor's snapshotLock: spin 20 tries, then
    yield between tries. Only the message thread (and offline renders) write
    snapshots; the audio thread only ever tries the lock once. Hold it just
    for pointer swaps, and release replaced pointers after it. */
class SnapshotWriteLock
{
public:
    explicit SnapshotWriteLock (juce::SpinLock& l) : lock (l)
    {
        for (int i = 0; i < 20; ++i)
            if (lock.tryEnter())
                return;
        while (! lock.tryEnter())
            std::this_thread::yield();
    }

    ~SnapshotWriteLock() { lock.exit(); }

    SnapshotWriteLock (const SnapshotWriteLock&) = delete;
    SnapshotWriteLock& operator= (const SnapshotWriteLock&) = delete;

private:
    juce::SpinLock& lock;
};
