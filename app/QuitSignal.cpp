// SIGTERM as a quit request on the message thread (app/QuitSignal.h).

#include "app/QuitSignal.h"

#include <juce_events/juce_events.h>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace
{
int wakeFds[2] = { -1, -1 };
struct sigaction previous {};

void requestQuit (int)
{
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write (wakeFds[1], &byte, 1);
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
    ::sigaction (SIGTERM, &action, &previous);
}

QuitSignal::~QuitSignal()
{
    if (wakeFds[0] < 0)
        return;
    ::sigaction (SIGTERM, &previous, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback (wakeFds[0]);
    ::close (wakeFds[0]);
    ::close (wakeFds[1]);
    wakeFds[0] = wakeFds[1] = -1;
}
