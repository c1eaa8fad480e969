#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/*  The document archive: what the document controller keeps in the host's
    project for each track, the plug-in state of the instance that edits it,
    keyed by the persistent IDs of the audio modifications it plays.

    All integers little-endian; IDs as UTF-8 followed by one zero byte.

        "RADQ" (int32 0x51444152), int32 version 1, int32 track count T,
        T times: int32 ID count K, K IDs (sorted by byte value, no repeats),
                 int64 state size B, B bytes of the state blob

    An archive of a later version is kept whole and written back as it came
    while this build has no track of its own to store. The reader takes at
    most the first 100000 tracks and keeps only IDs of printable ASCII; it
    refuses a version-1 archive it cannot read whole: one cut short anywhere
    (the magic included), a negative count, more than 100000 IDs in a track,
    or a state above 2 GiB or longer than what is left.

    The controller's store and restore (ara/AraArchive.cpp) run on the
    host's thread; what they read or write of the message thread's (the
    registry, the instances' regions, the document, araArchive) they touch
    under the message manager's lock when they run elsewhere. */
namespace archive
{
constexpr juce::int32 magic = 0x51444152; // "RADQ"
constexpr juce::int32 version = 1;
constexpr int maxTracks = 100000;
constexpr int maxIds = 100000;
constexpr juce::uint64 maxStateBytes = 0x80000000; // 2 GiB
constexpr juce::int64 maxKeptBytes = 0x80000000;

/** One track of an archive: its IDs and its state blob (shared: the IDs of
    an archived track share one block in araArchive; never changed). */
struct Track
{
    std::vector<std::string> ids;
    std::shared_ptr<juce::MemoryBlock> state;
};

/** True for an ID the reader keeps: non-empty and only the 95 printable
    ASCII characters (space to tilde). */
bool isArchiveId (const std::string& id) noexcept;

/** Writes a version-1 archive of the tracks; nothing more once a write
    failed. False when a write failed. */
bool write (juce::OutputStream& output, const std::vector<Track>& tracks);

/** What the reader found. */
struct Contents
{
    bool isArchive = false;   // the stream starts with the magic (or is a cut inside it)
    juce::int32 version = 0;  // as stored (0 and below are read as 1)
    bool malformed = false;   // refused: cut short, out of bounds, or a failed host read
    std::vector<Track> tracks;          // version 1: each with its kept IDs (possibly none); none when malformed
    juce::MemoryBlock newer;            // a later version: the whole archive, magic first
};

/** Reads an archive. A later version is read whole unless withFilter (a
    partial restore takes nothing of it); a malformed archive gives no
    tracks, so that nothing of it is installed. streamFailed tells whether
    the stream saw a failed host read. */
Contents read (juce::InputStream& input, bool withFilter, const std::function<bool()>& streamFailed);
} // namespace archive
