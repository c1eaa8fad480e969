/*
 * Turns sequential stream calls into positioned reads and writes on the host's archive: each
 * stream keeps its own position, passes it with the call, and moves it on only when the host
 * reports success.
 */
#include "daw/AraArchiveStreams.h"

namespace ara
{
InputStream::InputStream (HostArchiveReader& r) : reader (r), size (std::max<juce::int64> (0, r.getArchiveSize())) {}

int InputStream::read (void* destBuffer, int maxBytesToRead)
{
    // With a size of 100 and the position at 90, a request for 16 bytes gives 10 and the next
    // gives 0. A negative request counts as 0.
    const auto count = (int) std::min<juce::int64> (std::max (0, maxBytesToRead), size - position);
    if (count <= 0)
        return 0;
    if (! reader.readBytesFromArchive (position, count, destBuffer))
    {
        readFailed = true;
        // The caller's buffer holds zeros, not leftover memory, even if it ignores the returned 0.
        std::memset (destBuffer, 0, (size_t) count);
        return 0;
    }
    position += count;
    return count;
}

bool InputStream::setPosition (juce::int64 newPosition)
{
    position = std::clamp<juce::int64> (newPosition, 0, size);
    return true;
}

bool OutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

bool OutputStream::write (const void* data, size_t numBytes)
{
    if (numBytes == 0)
        return true;
    if (! writer.writeBytesToArchive (position, (juce::int64) numBytes, data))
    {
        writeFailed = true;
        return false;
    }
    position += (juce::int64) numBytes;
    return true;
}

AudioModification* RestoreObjectsFilter::getAudioModificationToRestoreStateWithID (const std::string& archivedID) const
{
    const auto found = audioModificationsByArchivedID.find (archivedID);
    return found != audioModificationsByArchivedID.end() ? found->second : nullptr;
}
} // namespace ara
