#include "SafeFileWrite.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace safewrite
{
// Waits until what was written to the file (or, for a folder, its list of
// names) is on the disk. False when it cannot be opened or the system
// reports that the data could not be written.
static bool syncToDisk (const juce::File& f, int openFlags)
{
    const int fd = ::open (f.getFullPathName().toRawUTF8(), openFlags | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int result = 0;
    do
        result = ::fsync (fd);
    while (result != 0 && errno == EINTR);
    ::close (fd);
    return result == 0;
}

juce::File temporaryFor (const juce::File& target)
{
    auto temporary = target.getSiblingFile (target.getFileName() + ".saving");
    return temporary.exists() ? temporary.getNonexistentSibling (true) : temporary;
}

static bool moveIntoPlace (const juce::File& temporary, const juce::File& target, juce::int64 expectedSize)
{
    if (! temporary.existsAsFile())
        return false;
    if (expectedSize >= 0 && temporary.getSize() != expectedSize)
        return false;
    if (target.isDirectory())
        return false;
    // The new bytes reach the disk before the name points at them, so that a
    // crash after the rename never leaves the target empty or cut short.
    if (! syncToDisk (temporary, 0) || ! temporary.replaceFileIn (target))
        return false;
    // The rename itself lasts once the folder is on the disk. The target holds
    // the new file already, so a folder that cannot be synced (not every file
    // system supports it) does not fail the write.
    syncToDisk (target.getParentDirectory(), O_DIRECTORY);
    return true;
}

bool writeFile (const juce::File& target, const std::function<bool (const juce::File& temporary)>& fill)
{
    if (target == juce::File() || ! target.getParentDirectory().isDirectory())
        return false;

    const auto temporary = temporaryFor (target);
    const bool written = fill != nullptr && fill (temporary) && moveIntoPlace (temporary, target, -1);
    if (! written)
        temporary.deleteFile();
    return written;
}

bool writeBytes (const juce::File& target, const void* data, size_t size)
{
    if (target == juce::File() || ! target.getParentDirectory().isDirectory())
        return false;

    const auto temporary = temporaryFor (target);
    bool written = false;
    {
        juce::FileOutputStream out (temporary);
        written = out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.write (data, size);
        if (written)
        {
            out.flush();
            written = out.getStatus().wasOk();
        }
    }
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
