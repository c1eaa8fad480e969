// A bounded lock between processes on a file of this user's (core/FileLock.h).

#include "core/FileLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileLock::FileLock (juce::File path) : file (std::move (path))
{
}

FileLock::~FileLock()
{
    exit();
}

FileLock::Entry FileLock::enter (int timeoutMs)
{
    if (held())
        return Entry::entered;

    file.getParentDirectory().createDirectory();
    const int opened = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (opened < 0)
        return Entry::unavailable;
    struct stat info {};
    if (::fstat (opened, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
    {
        ::close (opened);
        return Entry::unavailable;
    }

    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET; // l_start 0, l_len 0: the whole file; l_pid must be 0
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
    for (;;)
    {
        if (::fcntl (opened, F_OFD_SETLK, &whole) == 0)
        {
            fd = opened;
            return Entry::entered;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EACCES)
        {
            ::close (opened);
            return Entry::unavailable; // the file system has no such locks
        }
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
        {
            ::close (opened);
            return Entry::busy;
        }
        juce::Thread::sleep (juce::jlimit (1, 5, (int) left));
    }
}

void FileLock::exit()
{
    if (fd < 0)
        return;
    ::close (fd); // the lock goes with its open file description
    fd = -1;
}
