#pragma once

#include <functional>

/*  The system's request to close the program on Linux: SIGTERM (sent when
    the desktop session ends, or by a process manager), SIGINT (Ctrl+C in
    the terminal it was started from) and SIGHUP (that terminal closed).
    Their default handling (and the framework's for SIGINT) would end the
    process at once or skip the program's quit handling, without the
    window's last autosave; here each signal only wakes the message thread,
    which calls onQuitRequested (the program's quit handling).

    The handler writes one byte into a pipe (all it may do in a signal);
    the message loop watches the pipe's other end. One watcher per process;
    message thread. */
class QuitSignal
{
public:
    explicit QuitSignal (std::function<void()> onQuitRequested);
    /** Puts the signal's previous handling back. */
    ~QuitSignal();

    QuitSignal (const QuitSignal&) = delete;
    QuitSignal& operator= (const QuitSignal&) = delete;

private:
    std::function<void()> onQuit;
};
