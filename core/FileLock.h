#pragma once

#include <juce_core/juce_core.h>

/*  A lock between processes held on a file of this user's: an open file
    description lock (fcntl F_OFD_SETLK) on the whole file. Unlike a process
    lock, two FileLocks on one path exclude each other within one process as
    well, and closing one never lets go of another.

    The file is made with mode 0600 (its folders too, when missing) and never
    reached through a link; a path that is not a regular file of this user
    is not locked (unavailable), so another user's file cannot hold us up or
    stand in for ours. Every wait is bounded: enter() tries until the time
    given has passed.

    One thread at a time: the owner serialises its own callers. */
class FileLock
{
public:
    enum class Entry
    {
        entered,    // this object holds the lock
        busy,       // another holder kept it for the whole wait
        unavailable // no lock can be made at the path (folder, owner, link, file system)
    };

    explicit FileLock (juce::File path);
    /** Lets go when held. */
    ~FileLock();

    /** Takes the lock, waiting at most timeoutMs (0: one try). Entering a
        lock already held returns entered. */
    Entry enter (int timeoutMs);
    /** Lets go; nothing when not held. */
    void exit();

    bool held() const noexcept { return fd >= 0; }
    const juce::File& path() const noexcept { return file; }

    /** Holds the lock for a scope. */
    class Scoped
    {
    public:
        Scoped (FileLock& lockIn, int timeoutMs) : lock (lockIn), entry (lockIn.enter (timeoutMs)) {}
        ~Scoped()
        {
            if (entry == Entry::entered)
                lock.exit();
        }
        Entry result() const noexcept { return entry; }

        Scoped (const Scoped&) = delete;
        Scoped& operator= (const Scoped&) = delete;

    private:
        FileLock& lock;
        const Entry entry;
    };

    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

private:
    const juce::File file;
    int fd = -1;
};
