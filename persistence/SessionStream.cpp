/*
 * Saves the tracks of a main processor as one stream and opens them again from it. Saving goes
 * through a snapshot: sessionSnapshotOf gathers the tracks and the kept entries, and
 * writeSessionSnapshot turns their blobs into bytes. Opening parses the stream into a local list
 * first, so a refused stream changes nothing in the processor. readSession then opens the entries
 * in order and moves those that gave no track into keptEntries, where the next snapshot finds
 * them.
 */
#include "persistence/SessionStream.h"
#include "core/StreamReaders.h"
#include "processor/VelmoraVocalProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
bool namesExistingFile (const juce::String& path)
{
    // The absolute-path test comes before the File is built, because juce::File asserts on a
    // relative path.
    return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile();
}

void writeEntry (juce::OutputStream& out, const juce::String& path, const juce::MemoryBlock& state, const juce::String& name,
                 float levelDb, bool muted)
{
    out.writeString (path);
    out.writeInt ((int) state.getSize());
    out.write (state.getData(), state.getSize());
    out.writeString (name);
    out.writeFloat (levelDb);
    out.writeBool (muted);
}

// A stored level within the mix's range; one that is not a number reads as 0 dB.
float storedLevel (float levelDb) noexcept
{
    // The finite test is needed because std::clamp hands a NaN through; 20 dB reads as 6 and -250
    // dB as -100.
    return std::isfinite (levelDb) ? std::clamp (levelDb, sessionformat::lowestLevelDb, sessionformat::highestLevelDb) : 0.0f;
}

// One entry read whole; false when the stream ends inside it or a size is
// impossible. Every string is followed by a fixed-size field, so a string
// cut short by the end of the stream is caught by the field after it.
bool readEntry (juce::InputStream& in, int32_t version, SessionEntry& entry)
{
    if (in.isExhausted())
        return false;
    entry.path = readTerminatedString (in);
    int32_t size = 0;
    // The size is held against the limit and the bytes that remain before any memory is set aside
    // for it.
    if (! readRawInt (in, size) || size < 0 || size > sessionformat::maxStateBytes || ! hasBytesLeft (in, size))
        return false;
    entry.state.setSize ((size_t) size);
    if (size > 0 && in.read (entry.state.getData(), size) != size)
        return false;

    // A version 1 entry ends with its state, so name, level and mute keep the defaults of
    // SessionEntry.
    if (version < sessionformat::namesSince)
        return true;
    if (in.isExhausted())
        return false;
    entry.name = readTerminatedString (in);
    if (! hasBytesLeft (in, sessionformat::levelAndMuteBytes))
        return false;
    entry.levelDb = storedLevel (in.readFloat());
    entry.muted = in.readBool();
    return true;
}
} // namespace

bool readSessionEntries (juce::InputStream& in, std::vector<SessionEntry>& entries)
{
    entries.clear();
    // A JUCE stream that cannot tell its length reports -1 and is refused here too.
    if (in.getTotalLength() < sessionformat::shortestStream)
        return false;
    char magic[4] {};
    if (in.read (magic, 4) != 4 || std::memcmp (magic, sessionformat::magic, 4) != 0)
        return false;
    const int32_t version = in.readInt();
    const int32_t count = in.readInt();
    if (version < 1 || version > sessionformat::version || count < 0 || count > sessionformat::maxTracks)
        return false;

    std::vector<SessionEntry> read ((size_t) count);
    for (auto& entry : read)
        if (! readEntry (in, version, entry))
            return false;
    entries = std::move (read);
    return true;
}

SessionSnapshot sessionSnapshotOf (VelmoraVocalProcessor& main)
{
    std::vector<VelmoraVocalProcessor*> tracks { &main };
    for (auto& child : main.extraTracks)
        tracks.push_back (child.get());

    SessionSnapshot session;
    for (auto* t : tracks)
        if (t->takeFilePath.isNotEmpty())
            session.tracks.push_back ({ t->takeFilePath, blobSourceOf (*t), t->trackName, t->trackLevelDb.load(), t->trackMuted.load() });

    const auto withFile = (int) session.tracks.size();
    for (const auto& entry : main.keptEntries)
    {
        // A kept entry whose file a track now holds is dropped, as that track writes its own
        // entry. The others fill only the room left under maxTracks, since the reader refuses a
        // larger count: with two places free, the first two are kept.
        const bool open = std::any_of (tracks.begin(), tracks.end(), [&entry] (auto* t) { return t->takeFilePath == entry.path; });
        if (! open && withFile + (int) session.kept.size() < sessionformat::maxTracks)
            session.kept.push_back (entry);
    }
    return session;
}

void writeSessionSnapshot (const SessionSnapshot& session, juce::OutputStream& out)
{
    out.write (sessionformat::magic, sizeof (sessionformat::magic));
    out.writeInt (sessionformat::version);
    out.writeInt ((int) (session.tracks.size() + session.kept.size()));

    for (const auto& t : session.tracks)
    {
        // The blob is built in memory first because its size goes into the stream ahead of its
        // bytes.
        juce::MemoryBlock state;
        writeBlob (t.blob, state);
        writeEntry (out, t.path, state, t.name, t.levelDb, t.muted);
    }
    for (const auto& e : session.kept)
        writeEntry (out, e.path, e.state, e.name, e.levelDb, e.muted);
}

void VelmoraVocalProcessor::writeSession (juce::OutputStream& out)
{
    writeSessionSnapshot (sessionSnapshotOf (*this), out);
}

int VelmoraVocalProcessor::readSession (juce::InputStream& in)
{
    std::vector<SessionEntry> entries;
    if (! readSessionEntries (in, entries))
        return 0;

    keptEntries.clear();
    int opened = 0;
    // Entries are tried on this processor until one opens; later ones go to addTrack. With A
    // missing and B and C good, A is kept, B opens here, C becomes an extra track, and the result
    // is 2.
    bool mainHolds = false;
    for (auto& entry : entries)
    {
        VelmoraVocalProcessor* track = nullptr;
        if (namesExistingFile (entry.path))
        {
            if (! mainHolds)
            {
                if (openTakeWithState (entry.path, entry.state.getData(), (int) entry.state.getSize()))
                {
                    track = this;
                    mainHolds = true;
                }
            }
            else
            {
                track = addTrack (entry.path, &entry.state);
            }
        }

        if (track != nullptr)
        {
            ++opened;
            track->trackName = entry.name;
            track->trackLevelDb.store (entry.levelDb);
            track->trackMuted.store (entry.muted);
        }
        else
        {
            keptEntries.push_back (std::move (entry));
        }
    }
    return opened;
}
