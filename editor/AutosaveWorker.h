#pragma once

#include "persistence/SessionStream.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

/*  The standalone program's autosave writer: it writes session snapshots
    into their file on a thread of its own, one at a time, so that the
    message thread only takes the snapshot.

    Design
    - The message thread takes the snapshot (sessionSnapshotOf: shared
      pointers to immutable data and plain copies) and hands it over with
      start(); the worker thread encodes and writes it through the session
      commands' safe write (writeSessionFile) and touches nothing but the
      snapshot and the files: no processor, no component. The processor may
      go while a save runs.
    - One save at a time: start() while a save runs starts nothing and says
      so; the caller skips that save (the autosave's next tick takes a new
      snapshot).
    - waitUntilIdle waits for the running save, up to a deadline: the
      program's quit waits for the running save, then hands over the last
      one and waits for it, both within one bound.
    - The writer may go while a save runs (a disk that hangs past the
      quit's bound): its thread is then let go, and ends once its write
      returns. It holds the snapshot and the state it reports to; nothing
      it uses goes with the writer.
    - A save that fails leaves the file as it was and no temporary file
      (the safe write's promise) and shows nothing; outcome() says how it
      ended.

    Threads: the constructor, start, waitUntilIdle and the destructor are
    the owner's thread (the message thread); busy and outcome any thread;
    the write runs on the worker thread. */
class AutosaveWorker
{
public:
    /** Writes a snapshot's stream into target; true when target holds it. */
    using Write = std::function<bool (const SessionSnapshot&, const juce::File&)>;

    /** Starts the worker thread. write is the safe write unless a test
        hands in its own (called on the worker thread only). */
    explicit AutosaveWorker (Write write = {});
    /** Ends the thread when no save runs, else lets it finish alone. Never
        waits. Owner's thread. */
    ~AutosaveWorker();

    AutosaveWorker (const AutosaveWorker&) = delete;
    AutosaveWorker& operator= (const AutosaveWorker&) = delete;

    /** Hands snapshot over to be written into target; false, and nothing
        started, while a save runs. Owner's thread. */
    bool start (SessionSnapshot snapshot, const juce::File& target);

    /** True from start() until that save's write has returned. Any thread. */
    bool busy() const;

    /** Waits until no save runs or deadline passes; true when none runs.
        Owner's thread. */
    bool waitUntilIdle (std::chrono::steady_clock::time_point deadline) const;

    /** How many saves have ended, and whether the last one wrote its file. */
    struct Outcome
    {
        int finished = 0;
        bool written = false;
    };
    /** Any thread. */
    Outcome outcome() const;

private:
    struct Shared;
    /** The worker thread: takes each job, writes it outside the lock, says
        how it ended; returns once the owner has gone and no job is left. */
    static void runSaves (const std::shared_ptr<Shared>& s);

    std::shared_ptr<Shared> shared;
    std::thread thread;
};
