#pragma once

#include "persistence/StateWriter.h"
#include "processor/SessionEntry.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

/*  The session stream: every track of the standalone program's main
    processor in one binary stream (the session files and "session.bin").

    "QXSN", an int32 version (2), an int32 count, then per entry the take
    file's path (UTF-8 and a 0 byte), an int32 state size and that many bytes
    of the track's state blob, and from version 2 on the track's name, its
    level in dB (float) and its mute (one byte). Little-endian, no trailer,
    no checksum. The processor writes and reads it (writeSession,
    readSession); entries whose file cannot be opened are kept as
    SessionEntry records and written back by the next save.

    Writing happens in two steps, as a blob's: sessionSnapshotOf copies on
    the message thread what the stream holds of every track (its blob's
    copies, its path, name, level and mute) and the kept entries;
    writeSessionSnapshot writes those copies, on any thread, touching no
    processor. writeSession is the two in a row.

    A stream is read whole before anything of it is used: one cut short, of
    another version or with more entries than a main processor holds (the
    writer never writes more) is refused as a whole. */
namespace sessionformat
{
constexpr char magic[4] = { 'Q', 'X', 'S', 'N' };
constexpr int32_t version = 2;
constexpr int32_t namesSince = 2;      // the name, level and mute of each entry
constexpr int maxTracks = maxSessionTracks; // entries read, and tracks a main processor holds, the main one included
constexpr int32_t maxStateBytes = 0x10000000;
constexpr juce::int64 shortestStream = 12; // the magic, the version and the count
constexpr juce::int64 levelAndMuteBytes = 5;

// A stored track level (dB) is held to this range when read: the mix sets
// no level above +6 dB, and a track is silent at -100 dB or below, so no
// level that can be set is changed (and none can overflow the gain).
constexpr float lowestLevelDb = -100.0f;
constexpr float highestLevelDb = 6.0f;
} // namespace sessionformat

/** Reads every entry of a session stream (levels held to their range):
    false, with entries empty, when the stream is no session this program
    reads or cannot be read whole. Any thread; it opens no file. */
bool readSessionEntries (juce::InputStream& in, std::vector<SessionEntry>& entries);

/** What a session stream is written from: the main processor's tracks
    with a take file, in track order, then the kept entries to write back. */
struct SessionSnapshot
{
    struct Track
    {
        juce::String path;
        BlobSource blob;
        juce::String name;
        float levelDb = 0.0f;
        bool muted = false;
    };
    std::vector<Track> tracks;
    std::vector<SessionEntry> kept;
};

/** The copies the session stream of main holds. Message thread (the
    thread that changes main's tracks and kept entries). */
SessionSnapshot sessionSnapshotOf (VelmoraVocalProcessor& main);

/** Writes the session stream of a snapshot. Any thread. */
void writeSessionSnapshot (const SessionSnapshot& session, juce::OutputStream& out);
