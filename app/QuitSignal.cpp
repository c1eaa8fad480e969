// SIGTERM, SIGINT and SIGHUP as a quit request on the message thread (app/QuitSignal.h).

#include "app/QuitSignal.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };
int wakeFds[2] = { -1, -1 };
struct sigaction previous[std::size (quitSignals)] {};

void requestQuit (int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write (wakeFds[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

QuitSignal::QuitSignal (std::function<void()> onQuitRequested) : onQuit (std::move (onQuitRequested))
{
    if (::pipe2 (wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    juce::LinuxEventLoop::registerFdCallback (wakeFds[0], [this] (int fd) {
        char bytes[16];
        while (::read (fd, bytes, sizeof (bytes)) > 0)
        {
        }
        if (onQuit)
            onQuit();
    });
    struct sigaction action {};
    action.sa_handler = &requestQuit;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A signal ignored from the start stays ignored (started with nohup, or
    // in the background of a shell without job control).
    for (size_t i = 0; i < std::size (quitSignals); ++i)
        if (::sigaction (quitSignals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler != SIG_IGN)
            ::sigaction (quitSignals[i], &action, nullptr);
}

QuitSignal::~QuitSignal()
{
    if (wakeFds[0] < 0)
        return;
    for (size_t i = 0; i < std::size (quitSignals); ++i)
        ::sigaction (quitSignals[i], &previous[i], nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (wakeFds[0]);
    ::close (wakeFds[0]);
    ::close (wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
}
