// The document archive's format (archive::write and archive::read) and the
// document controller's store and restore over it.

#include "ara/AraArchive.h"
#include "core/AraLog.h"
#include "core/StreamReaders.h"
#include "daw/AraInstances.h"
#include "daw/VelmoraDocumentController.h"
#include "processor/VelmoraVocalProcessor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

namespace archive
{
bool isArchiveId (const std::string& id) noexcept
{
    return ! id.empty() && std::all_of (id.begin(), id.end(), [] (char c) { return c >= 0x20 && c <= 0x7e; });
}

bool write (juce::OutputStream& output, const std::vector<Track>& tracks)
{
    static const juce::MemoryBlock none;
    bool ok = output.writeInt (magic) && output.writeInt (version) && output.writeInt ((int) tracks.size());
    for (const auto& track : tracks)
    {
        if (! ok)
            break;
        const auto& state = track.state != nullptr ? *track.state : none;
        ok = output.writeInt ((int) track.ids.size());
        for (const auto& id : track.ids)
            ok = ok && output.write (id.data(), id.size()) && output.writeByte (0);
        ok = ok && output.writeInt64 ((juce::int64) state.getSize()) && output.write (state.getData(), state.getSize());
    }
    return ok;
}

namespace
{
// Reads count bytes into destination; false on a short read.
bool readWhole (juce::InputStream& input, void* destination, juce::int64 count)
{
    auto* at = static_cast<char*> (destination);
    while (count > 0)
    {
        const int piece = (int) std::min<juce::int64> (count, 1 << 30);
        const int got = input.read (at, piece);
        if (got != piece)
            return false;
        at += got;
        count -= got;
    }
    return true;
}

// A raw little-endian int64; false when fewer than 8 bytes arrive.
bool readRawInt64 (juce::InputStream& input, juce::int64& value)
{
    char bytes[8] {};
    if (! readWhole (input, bytes, 8))
        return false;
    value = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes);
    return true;
}

// One zero-terminated string's bytes; nothing when the stream ends before its zero.
std::optional<std::string> readId (juce::InputStream& input)
{
    std::string id;
    for (char c = 0; input.read (&c, 1) == 1;)
    {
        if (c == 0)
            return id;
        id.push_back (c);
    }
    return std::nullopt;
}

// Reads one version-1 track record; false when it is cut short, claims a
// count or a size beyond the reader's bounds, or a state longer than what
// is left.
bool readTrack (juce::InputStream& input, juce::int64 total, Track& track)
{
    int32_t idCount = 0;
    if (! readRawInt (input, idCount) || idCount < 0 || idCount > maxIds)
        return false;
    for (int j = 0; j < idCount; ++j)
    {
        auto id = readId (input);
        if (! id)
            return false;
        if (isArchiveId (*id))
            track.ids.push_back (std::move (*id));
    }

    juce::int64 size = 0;
    if (! readRawInt64 (input, size) || (juce::uint64) size > maxStateBytes || size > total - input.getPosition())
        return false;
    auto state = std::make_shared<juce::MemoryBlock> ((size_t) size);
    if (! readWhole (input, state->getData(), size))
        return false;
    track.state = std::move (state);
    return true;
}
} // namespace

Contents read (juce::InputStream& source, bool withFilter, const std::function<bool()>& streamFailed)
{
    Contents contents;
    const auto total = source.getTotalLength();
    if (total <= 0)
        return contents;
    juce::BufferedInputStream input (source, 1 << 16);

    // A stream cut inside the magic is an archive cut short all the same.
    const auto magicBytes = juce::ByteOrder::swapIfBigEndian ((juce::uint32) magic);
    char start[sizeof (magicBytes)] {};
    const int startBytes = input.read (start, (int) sizeof (start));
    if (startBytes <= 0 || std::memcmp (start, &magicBytes, (size_t) startBytes) != 0)
        return contents;
    contents.isArchive = true;
    if (startBytes < (int) sizeof (start) || ! readRawInt (input, contents.version))
    {
        contents.malformed = true;
        return contents;
    }

    if (contents.version > version)
    {
        if (withFilter)
            return contents;
        const auto rest = total - input.getPosition();
        if (rest > maxKeptBytes)
        {
            contents.malformed = true;
            return contents;
        }
        contents.newer.setSize ((size_t) (8 + rest));
        auto* head = static_cast<char*> (contents.newer.getData());
        const juce::uint32 words[] = { juce::ByteOrder::swapIfBigEndian ((juce::uint32) magic),
                                       juce::ByteOrder::swapIfBigEndian ((juce::uint32) contents.version) };
        std::memcpy (head, words, sizeof (words));
        contents.malformed = ! readWhole (input, static_cast<char*> (contents.newer.getData()) + 8, rest);
        return contents;
    }

    int32_t trackCount = 0;
    contents.malformed = ! readRawInt (input, trackCount) || trackCount < 0;
    for (int i = 0; i < trackCount && i < maxTracks && ! contents.malformed; ++i)
    {
        Track track;
        contents.malformed = ! readTrack (input, total, track);
        contents.tracks.push_back (std::move (track));
    }
    contents.malformed = contents.malformed || streamFailed();
    if (contents.malformed)
        contents.tracks.clear();
    return contents;
}
} // namespace archive

namespace
{
// The message thread's state (the registry, the instances, the document,
// araArchive) for a store or restore on the host's thread: held under the
// message manager's lock there, as is on the message thread.
class MessageThreadState
{
public:
    MessageThreadState()
    {
        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! juce::MessageManager::existsAndIsCurrentThread())
        {
            lock.emplace();
            lock->enter();
        }
    }

    ~MessageThreadState()
    {
        if (lock)
            lock->exit();
    }

private:
    std::optional<juce::MessageManager::Lock> lock;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadState)
};

// The sorted, repeat-free non-empty modification IDs of an instance's take.
std::vector<std::string> trackIdsOf (const VelmoraVocalProcessor& p)
{
    std::vector<std::string> ids;
    for (const auto& region : p.takeRegions)
        if (! region.modificationId.empty())
            ids.push_back (region.modificationId);
    std::sort (ids.begin(), ids.end());
    ids.erase (std::unique (ids.begin(), ids.end()), ids.end());
    return ids;
}

// Whether the newcomer takes a track over from the instance that holds it:
// the one with its window open, else the one whose render got more edits.
bool takesOver (VelmoraVocalProcessor& newcomer, VelmoraVocalProcessor& holder)
{
    const bool newcomerOpen = newcomer.getActiveEditor() != nullptr;
    if (newcomerOpen != (holder.getActiveEditor() != nullptr))
        return newcomerOpen;
    return newcomer.retuner->getEditGeneration() > holder.retuner->getEditGeneration();
}

bool anyIn (const std::vector<std::string>& ids, const std::set<std::string>& set)
{
    return std::any_of (ids.begin(), ids.end(), [&set] (const std::string& id) { return set.count (id) != 0; });
}
} // namespace

bool VelmoraDocumentController::doStoreObjectsToStream (ara::OutputStream& output, const ara::StoreObjectsFilter* filter)
{
    const MessageThreadState messageThread;

    std::set<std::string> filterIds;
    if (filter != nullptr)
        for (const auto* modification : filter->getAudioModificationsToStore())
            if (modification != nullptr)
                filterIds.insert (modification->getPersistentID());

    // The live tracks: one per set of IDs, from the instance that wins it.
    struct Live
    {
        std::vector<std::string> ids;
        VelmoraVocalProcessor* processor;
    };
    std::vector<Live> live;
    const auto& registry = araInstances();
    if (const auto entry = registry.find (&getDocumentController()); entry != registry.end())
        for (auto* p : entry->second)
        {
            if (p->takeRegions.empty() || p->regionsFromDocument || p->analysis.result() == nullptr)
                continue;
            auto ids = trackIdsOf (*p);
            if (ids.empty())
                continue;
            const auto holder = std::find_if (live.begin(), live.end(), [&ids] (const Live& l) { return l.ids == ids; });
            if (holder == live.end())
                live.push_back ({ std::move (ids), p });
            else if (takesOver (*p, *holder->processor))
                holder->processor = p;
        }
    if (filter != nullptr)
        live.erase (std::remove_if (live.begin(), live.end(), [&filterIds] (const Live& l) { return ! anyIn (l.ids, filterIds); }),
                    live.end());

    if (! keptArchive.isEmpty())
    {
        if (! live.empty())
        {
            appendAraLog ("ARA: the newer version's archive replaced by this build's work on the tracks");
        }
        else if (filter == nullptr)
        {
            appendAraLog ("ARA: the archive is a newer version's, nothing done here: stored back as it came");
            return output.write (keptArchive.getData(), keptArchive.getSize());
        }
    }

    std::vector<archive::Track> tracks;
    std::set<std::string> liveIds;
    for (auto& l : live)
    {
        auto state = std::make_shared<juce::MemoryBlock>();
        l.processor->getStateInformation (*state);
        liveIds.insert (l.ids.begin(), l.ids.end());
        tracks.push_back ({ std::move (l.ids), std::move (state) });
    }

    // Archived tracks of this document's modifications that no live
    // instance stores, one per block they came in, in the blocks' order.
    std::set<std::string> docIds;
    for (const auto& source : getDocumentController().getDocument().getAudioSources())
        for (const auto& modification : source->getAudioModifications())
            docIds.insert (modification->getPersistentID());
    std::map<const juce::MemoryBlock*, archive::Track> carried;
    for (const auto& [id, block] : araArchive)
        if (block != nullptr && liveIds.count (id) == 0 && docIds.count (id) != 0 && (filter == nullptr || filterIds.count (id) != 0))
        {
            auto& track = carried[block.get()];
            track.ids.push_back (id);
            track.state = block;
        }
    for (auto& [block, track] : carried)
        tracks.push_back (std::move (track));

    const bool ok = archive::write (output, tracks);
    juce::int64 bytes = 0;
    for (const auto& track : tracks)
        bytes += (juce::int64) track.state->getSize();
    appendAraLog (juce::String::formatted ("ARA: stored %d track(s) in the project's archive (%d KB)", (int) tracks.size(), (int) (bytes / 1024)));
    return ok;
}

bool VelmoraDocumentController::doRestoreObjectsFromStream (ara::InputStream& input, const ara::RestoreObjectsFilter* filter)
{
    // The host's archive is read first, with no lock; only its entry into
    // the controller's maps waits for the message thread's state.
    auto contents = archive::read (input, filter != nullptr, [&input] { return input.failed(); });
    if (! contents.isArchive)
        return ! input.failed();
    if (contents.malformed)
    {
        appendAraLog ("ARA: the project's archive is cut short or damaged: nothing of it restored");
        return false;
    }

    const MessageThreadState messageThread;
    if (contents.version > archive::version)
    {
        if (filter != nullptr)
            return true;
        keptArchive = std::move (contents.newer);
        appendAraLog (juce::String::formatted ("ARA: the archive is version %d, this reads %d: kept as it is", contents.version, archive::version));
        return true;
    }

    int stored = 0;
    for (auto& track : contents.tracks)
    {
        const auto& block = track.state;
        bool entered = false;
        for (const auto& id : track.ids)
        {
            std::string key = id;
            if (filter != nullptr)
            {
                const auto* modification = filter->getAudioModificationToRestoreStateWithID (id);
                if (modification == nullptr)
                    continue;
                key = modification->getPersistentID();
                if (key.empty())
                    continue; // no region could find it
            }
            araArchive[key] = block;
            entered = true;
        }
        stored += entered ? 1 : 0;
    }
    appendAraLog (juce::String::formatted ("ARA: the project's archive has %d track(s) for this document", stored));
    return ! input.failed();
}
