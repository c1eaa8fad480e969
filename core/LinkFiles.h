#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

/*  Careful access to files that other programs put in the companion link's
    folders (the device's clip list and heartbeat, other instances' files,
    the audio files a clip list names, the take cache).

    Such files are outside input: only regular files are read. A FIFO, a
    device or a folder is refused before it is opened (opening a FIFO would
    block), and a file is opened non-blocking and checked again on its open
    descriptor, so that a file swapped for a FIFO in between is refused too.
    Reads are bounded, and JSON is parsed only when its nesting is shallow
    (the framework's parser recurses once per level).

    Threads: any thread but the audio thread; nothing here keeps state. */
namespace linkfiles
{
/** What one stat of a path says (a symlink counts by its target). */
struct FileFacts
{
    bool exists = false;      // anything is there
    bool regular = false;     // a regular file
    bool folder = false;      // a folder
    juce::int64 size = 0;     // bytes; 0 when nothing is there
    juce::int64 modified = 0; // milliseconds since 1970 (UTC); 0 when nothing is there
};
FileFacts factsOf (const juce::File& file);

/** Sets the modification time (milliseconds since 1970, UTC) of what is at
    the path, following a symlink. True when it was set. */
bool setModificationTimeMs (const juce::File& file, juce::int64 milliseconds);

/** True when path names a regular file (a symlink counts by its target)
    that this process may read. */
bool isReadableRegularFile (const juce::File& file);

/** True when the file itself (not a symlink's target) is a regular file. */
bool isPlainRegularFile (const juce::File& file);

/** The whole content of a regular file of at most maxBytes; nothing when the
    file is missing, not a regular file, larger, cannot be read, or yields
    more or fewer bytes than its size (it grew or shrank meanwhile). */
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxBytes);

/** A stream over a regular file (refused as above), or null. */
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);

/** The JSON value of UTF-8 bytes; a void var when the bytes are not valid
    UTF-8, nest deeper than maxDepth arrays and objects, hold a number of
    more than 18 integer or 4 exponent digits (the framework's parser would
    wrap it), or do not parse. */
juce::var parseJson (const juce::MemoryBlock& bytes, int maxDepth = 32);

/** Makes folder (its parents as usual) with mode 0700 when missing. True
    when it is then a folder itself (not a symlink), owned by this process's
    user and of mode 0700. The user's own folder that others may read but
    not write gets mode 0700; anything else (a symlink, not a folder,
    another user's, one that others may write into) is refused and left as
    it is, so that no other user can have put files there or point it
    elsewhere. */
bool makePrivateFolder (const juce::File& folder);

/** Deletes the file when it is a regular file (a symlink, folder or other
    kind stays). True when nothing regular is left there. */
bool deleteRegularFile (const juce::File& file);
} // namespace linkfiles
