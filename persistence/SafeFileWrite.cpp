/*
 * Saves a file by writing a temporary sibling and then putting it in the target's place, so a
 * failure on the way leaves the old file. The parent folder must already exist, and a failed save
 * deletes its temporary.
 */
#include "SafeFileWrite.h"

namespace safewrite
{
juce::File temporaryFor (const juce::File& target)
{
    // An existing file of that name is left alone and a free name is used.
    auto temporary = target.getSiblingFile (target.getFileName() + ".saving");
    return temporary.exists() ? temporary.getNonexistentSibling (true) : temporary;
}

static bool moveIntoPlace (const juce::File& temporary, const juce::File& target, juce::int64 expectedSize)
{
    if (! temporary.existsAsFile())
        return false;
    // A negative size skips this check, for callers that do not know the length.
    if (expectedSize >= 0 && temporary.getSize() != expectedSize)
        return false;
    if (target.isDirectory())
        return false;
    return temporary.replaceFileIn (target);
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
        // The block closes the stream before the file is moved.
        juce::FileOutputStream out (temporary);
        written = out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && out.write (data, size);
        if (written)
        {
            // Writes are buffered, so a full disk may show only after the flush.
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
