#include "SafeFileWrite.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safewrite
{
namespace
{
// The n-th sibling name a write to target may use: "Song.velmora.saving",
// then "Song.velmora (2).saving" and so on.
juce::File candidate (const juce::File& target, int n)
{
    const auto name = target.getFileName();
    return target.getSiblingFile (n <= 1 ? name + ".saving" : name + " (" + juce::String (n) + ").saving");
}

// True when the folder holds an entry of that name: a file, a folder or a
// link, even one that points nowhere.
bool nameTaken (const juce::File& f)
{
    struct stat info {};
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 || errno != ENOENT;
}

// Far more names than any folder holds: past it the write fails.
constexpr int mostCandidates = 10000;

// Makes the temporary file as a new, empty file of the user's alone (mode
// 0600): never through a link, never over a name already there, so that no
// link planted at the name can steer the bytes elsewhere. -1 when no name
// can be made; else the open descriptor, and made is the file.
int makeTemporary (const juce::File& target, juce::File& made)
{
    for (int n = 1; n <= mostCandidates;)
    {
        const auto f = candidate (target, n);
        const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
        {
            ::fchmod (fd, 0600); // a umask that takes the owner's bits away still leaves the file writable
            made = f;
            return fd;
        }
        if (errno == EINTR)
            continue;
        if (errno != EEXIST)
            return -1;
        ++n;
    }
    return -1;
}

// The process' umask, read without changing it (reading it with umask()
// would change it for every other thread for a moment); 022 when the
// system does not report it.
mode_t currentUmask()
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/self/status").loadFileAsString());
    for (const auto& line : lines)
    {
        if (! line.startsWith ("Umask:"))
            continue;
        const auto digits = line.fromFirstOccurrenceOf (":", false, false).trim();
        if (digits.isEmpty() || ! digits.containsOnly ("01234567"))
            break;
        return (mode_t) (std::strtoul (digits.toRawUTF8(), nullptr, 8) & 0777);
    }
    return 022;
}

// The mode the file gets when it is moved over target: the target's own
// when there is one, else a new file's under the umask.
mode_t modeFor (const juce::File& target)
{
    struct stat info {};
    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
        return info.st_mode & 07777;
    return 0666 & ~currentUmask();
}

// Waits until what was written to fd is on the disk; false when the system
// reports that it could not be written.
bool syncDescriptor (int fd)
{
    int result = 0;
    do
        result = ::fsync (fd);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// Waits until the folder's list of names is on the disk.
bool syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = syncDescriptor (fd);
    ::close (fd);
    return synced;
}

// Checks the temporary file (a regular file, not a link; expectedSize bytes
// when that is not negative), gives it target's mode, syncs it and moves it
// over target.
bool moveIntoPlace (const juce::File& temporary, const juce::File& target, juce::int64 expectedSize)
{
    const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ready = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (expectedSize < 0 || (juce::int64) info.st_size == expectedSize)
                 && ::fchmod (fd, modeFor (target)) == 0;
    // The new bytes reach the disk before the name points at them, so that a
    // crash after the rename never leaves the target empty or cut short.
    ready = ready && syncDescriptor (fd);
    ::close (fd);
    if (! ready || target.isDirectory() || ! temporary.replaceFileIn (target))
        return false;
    // The rename itself lasts once the folder is on the disk. The target holds
    // the new file already, so a folder that cannot be synced (not every file
    // system supports it) does not fail the write.
    syncFolder (target.getParentDirectory());
    return true;
}

// Writes size bytes of data to fd; false on an error or a short write.
bool writeAll (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = ::write (fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= (size_t) n;
    }
    return true;
}

bool targetUsable (const juce::File& target)
{
    return target != juce::File() && target.getParentDirectory().isDirectory();
}
} // namespace

juce::File temporaryFor (const juce::File& target)
{
    int n = 1;
    while (n < mostCandidates && nameTaken (candidate (target, n)))
        ++n;
    return candidate (target, n);
}

bool writeFile (const juce::File& target, const std::function<bool (const juce::File& temporary)>& fill)
{
    if (fill == nullptr || ! targetUsable (target))
        return false;

    juce::File temporary;
    const int fd = makeTemporary (target, temporary);
    if (fd < 0)
        return false;
    ::close (fd); // fill opens it by name, as the writers it calls do

    // The file is there from the start, so a writer that wrote nothing
    // leaves it empty: that is no file of any kind the program writes.
    const bool written = fill (temporary) && temporary.getSize() > 0 && moveIntoPlace (temporary, target, -1);
    if (! written)
        temporary.deleteFile();
    return written;
}

bool writeBytes (const juce::File& target, const void* data, size_t size)
{
    if (! targetUsable (target))
        return false;

    juce::File temporary;
    const int fd = makeTemporary (target, temporary);
    if (fd < 0)
        return false;
    bool written = writeAll (fd, data, size);
    written = ::close (fd) == 0 && written;
    written = written && moveIntoPlace (temporary, target, (juce::int64) size);
    if (! written)
        temporary.deleteFile();
    return written;
}

bool writeBytes (const juce::File& target, const juce::MemoryBlock& bytes)
{
    return writeBytes (target, bytes.getData(), bytes.getSize());
}
} // namespace safewrite
