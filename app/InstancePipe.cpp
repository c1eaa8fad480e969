// The second start's pipe to the running instance (app/InstancePipe.h).

#include "app/InstancePipe.h"

#include "core/AppDataFolder.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace instancepipe
{
namespace
{
constexpr size_t longestLine = 4096; // one write of at most PIPE_BUF bytes arrives whole

/** True when path is a named pipe of this user (not a link to one). */
bool isOwnPipe (const juce::File& path)
{
    // lstat looks at the link itself, so a link to a pipe fails the type test.
    struct stat info {};
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode) && info.st_uid == ::getuid();
}

/** The runtime folder when it is a folder of this user's alone. */
juce::File runtimeFolder()
{
    const auto given = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    if (given.isEmpty() || ! juce::File::isAbsolutePath (given))
        return {};
    // Any permission for group or others rejects the folder: mode 0700 passes, while 0750 leaves
    // 050 after the mask and falls back to the application data folder.
    struct stat info {};
    if (::stat (given.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
        return {};
    return juce::File (given);
}
} // namespace

// Both starts must arrive at the same path to meet, so it depends only on the user and the
// environment. The user id in the name keeps users apart.
juce::File pipeFile()
{
    auto folder = runtimeFolder();
    if (folder == juce::File())
        folder = appDataFolder();
    return folder.getChildFile ("Velmora Vocal-" + juce::String ((int) ::getuid()) + ".instance");
}

bool tellRunningInstance (const juce::String& commandLine)
{
    const auto path = pipeFile();
    if (! isOwnPipe (path))
        return false;
    // Without O_NONBLOCK, opening for writing would wait until a reader appears; with it, a pipe
    // left over without a reader fails at once.
    const int fd = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false; // ENXIO: nobody reads

    // A line break ends a message, so those inside the command line become spaces.
    std::string line = commandLine.replaceCharacters ("\r\n", "  ").toStdString();
    // Leaves room for the line break: at most 4095 bytes of text plus one make 4096.
    if (line.size() > longestLine - 1)
        line.resize (longestLine - 1);
    line += '\n';
    // A non-blocking write of this size goes in whole or not at all, so a full pipe counts as not
    // sent.
    const bool sent = ::write (fd, line.data(), line.size()) == (ssize_t) line.size();
    ::close (fd);
    return sent;
}

// The constructor does all the opening and starts the thread only when reading is possible; after
// an early return readFd stays -1, which listening() reports.
struct Listener::Reader final : juce::Thread
{
    Reader (juce::File pathIn, std::function<void (const juce::String&)> onStartedIn)
        : juce::Thread ("Velmora Vocal instance pipe"), path (std::move (pathIn)), onStarted (std::move (onStartedIn))
    {
        const auto name = path.getFullPathName();
        path.getParentDirectory().createDirectory();
        if (! isOwnPipe (path))
        {
            // exists() follows links, so a link to nothing needs the second test.
            if (path.exists() || path.isSymbolicLink())
                return; // something else is there: left alone
            if (::mkfifo (name.toRawUTF8(), 0600) != 0 || ! isOwnPipe (path))
                return;
        }
        // A non-blocking open for reading succeeds without a writer. It has to come before the
        // writer's open below, which would fail without a reader.
        readFd = ::open (name.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        if (readFd < 0)
            return;
        // A writer of our own keeps the pipe from reading as ended between starts.
        keepOpenFd = ::open (name.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
        startThread();
    }

    ~Reader() override
    {
        *alive = false;
        // The thread must end before its descriptor is closed. It notices the request within about
        // 100 ms, the poll's timeout.
        stopThread (2000);
        if (readFd >= 0)
        {
            ::close (readFd);
            if (isOwnPipe (path))
                path.deleteFile();
        }
        if (keepOpenFd >= 0)
            ::close (keepOpenFd);
    }

    void run() override
    {
        // Holds the bytes after the last line break, as a read may end in the middle of a line or
        // bring several lines at once.
        std::string pending;
        char bytes[1024];
        while (! threadShouldExit())
        {
            pollfd wanted { readFd, POLLIN, 0 };
            if (::poll (&wanted, 1, 100) <= 0 || (wanted.revents & POLLIN) == 0)
                continue;
            const auto got = ::read (readFd, bytes, sizeof (bytes));
            if (got <= 0)
                continue;
            pending.append (bytes, (size_t) got);
            for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
            {
                post (juce::String::fromUTF8 (pending.data(), (int) end));
                pending.erase (0, end + 1);
            }
            if (pending.size() > longestLine)
                pending.clear(); // no line is that long: not one of ours
        }
    }

    // Called on the pipe thread, it hands the line to the message thread. The callback holds
    // copies and no pointer to the Reader, which may be gone when it runs; alive then keeps
    // onStarted from being called.
    void post (const juce::String& line)
    {
        juce::MessageManager::callAsync ([alive = alive, onStarted = onStarted, line] {
            if (alive->load())
                onStarted (line);
        });
    }

    const juce::File path;
    const std::function<void (const juce::String&)> onStarted;
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    int readFd = -1, keepOpenFd = -1;
};

Listener::Listener (std::function<void (const juce::String&)> onStarted)
    : reader (std::make_unique<Reader> (pipeFile(), std::move (onStarted)))
{
}

// Defined here because destroying the unique_ptr needs the complete Reader type.
Listener::~Listener() = default;

bool Listener::listening() const noexcept
{
    return reader->readFd >= 0;
}
} // namespace instancepipe
