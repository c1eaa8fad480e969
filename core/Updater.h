#pragma once

#include <juce_events/juce_events.h>

#include <mutex>

/*  The process-wide update checker: a thread ("Velmora Vocal updates") and
    a change broadcaster, created on first use and destroyed at process exit.
    The last processor of the process stops its thread (stopForShutdown). */
class Updater : public juce::Thread, public juce::ChangeBroadcaster
{
public:
    static Updater& instance();
    /** The running build's version, the project's version ("1.0.0"). Any thread. */
    static juce::String runningVersion();
    ~Updater() override;

    /** Asks the thread to exit, wakes it, cancels a running download and
        waits at most timeoutMs for it to end, so closing a project never
        hangs on a stuck download. Returns whether the thread has ended.
        Message thread (or the host's thread destroying the last processor). */
    bool stopForShutdown (int timeoutMs);

    /** Starts the daily update check when one is due. There is no check
        yet: this does nothing until the daily check comes. Message thread
        (the editor calls it when it is constructed). */
    void checkIfDue();

    juce::WaitableEvent wake;

private:
    Updater();
    void run() override;

    std::mutex downloadLock;
    juce::InputStream* runningDownload = nullptr; // guarded by downloadLock
};
