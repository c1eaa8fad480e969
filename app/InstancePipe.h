#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/*  How a second start of the program reaches the running one.

    The framework ends a second start itself (its single-instance lock), but
    on Linux it has no way to tell the running instance, whose window should
    come to the front. So the running instance listens on a named pipe keyed
    by the program and the user: "Velmora Vocal-<uid>.instance" in the user's
    runtime folder (XDG_RUNTIME_DIR, private to the user), else in the
    program's data folder. A second start writes its command line as one
    line into the pipe before it ends.

    The pipe is trusted only when it is a named pipe owned by this user
    (never followed through a link); anything else at its path is left
    alone and nothing is sent or heard. A write never waits: with nobody
    listening there is nothing to tell.

    Threads: the listener reads on a thread of its own and hands each line to
    the message thread; its callback never runs once the listener is gone. */
namespace instancepipe
{
/** The pipe's path. Any thread. */
juce::File pipeFile();

/** Writes the command line (one line, at most 4 KB) to the running
    instance; false when none listens. Any thread. */
bool tellRunningInstance (const juce::String& commandLine);

class Listener
{
public:
    /** Makes the pipe (when missing) and listens; onStarted gets each
        command line on the message thread. */
    explicit Listener (std::function<void (const juce::String& commandLine)> onStarted);
    /** Stops listening and removes the pipe. Message thread. */
    ~Listener();

    /** True when the pipe is open for reading. */
    bool listening() const noexcept;

private:
    struct Reader;
    std::unique_ptr<Reader> reader;

    JUCE_DECLARE_NON_COPYABLE (Listener)
};
} // namespace instancepipe
