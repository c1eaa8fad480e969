#include "persistence/SessionStream.h"
#include "core/StreamReaders.h"
#include "core/VelmoraVocalProcessor.h"

#include <cmath>
#include <cstring>

namespace
{
bool namesExistingFile (const juce::String& path)
{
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
} // namespace

void VelmoraVocalProcessor::writeSession (juce::OutputStream& out)
{
    std::vector<VelmoraVocalProcessor*> tracks { this };
    for (auto& child : extraTracks)
        tracks.push_back (child.get());

    out.write (sessionformat::magic, sizeof (sessionformat::magic));
    out.writeInt (sessionformat::version);

    const auto withFile = (int) std::count_if (tracks.begin(), tracks.end(), [] (auto* t) { return t->takeFilePath.isNotEmpty(); });
    std::vector<const SessionEntry*> kept;
    for (const auto& entry : keptEntries)
    {
        const bool open = std::any_of (tracks.begin(), tracks.end(), [&entry] (auto* t) { return t->takeFilePath == entry.path; });
        if (! open && withFile + (int) kept.size() < sessionformat::maxTracks)
            kept.push_back (&entry);
    }
    out.writeInt (withFile + (int) kept.size());

    for (auto* t : tracks)
    {
        if (t->takeFilePath.isEmpty())
            continue;
        juce::MemoryBlock state;
        t->getStateInformation (state);
        writeEntry (out, t->takeFilePath, state, t->trackName, t->trackLevelDb.load(), t->trackMuted.load());
    }
    for (const auto* e : kept)
        writeEntry (out, e->path, e->state, e->name, e->levelDb, e->muted);
}

int VelmoraVocalProcessor::readSession (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    if (total < sessionformat::shortestStream)
        return 0;
    char magic[4] {};
    if (in.read (magic, 4) != 4 || std::memcmp (magic, sessionformat::magic, 4) != 0)
        return 0;
    const int32_t version = in.readInt();
    if (version > sessionformat::version)
        return 0;
    const int32_t count = in.readInt();

    keptEntries.clear();
    if (count < 1)
        return 0;

    int opened = 0;
    bool mainHolds = false;
    for (int i = 0; i < count && i < sessionformat::maxTracks && ! in.isExhausted(); ++i)
    {
        SessionEntry entry;
        entry.path = readTerminatedString (in);
        int32_t size = 0;
        if (! readRawInt (in, size) || size < 0 || size > sessionformat::maxStateBytes || ! hasBytesLeft (in, size))
            break;
        if (size > 0)
        {
            entry.state.setSize ((size_t) size);
            if (in.read (entry.state.getData(), size) != size)
                break;
        }
        if (version >= sessionformat::namesSince)
        {
            entry.name = readTerminatedString (in);
            const float level = in.readFloat();
            entry.levelDb = std::isfinite (level) ? level : 0.0f; // a NaN level would silence the mix
            entry.muted = in.readBool();
        }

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
