/*
 * Plays the DAW's side of ARA in memory and offers helpers to watch and steer the plug-in's reads.
 * FakeDaw owns the sample data and hands its address to the document controller as the host
 * reference; when the plug-in wants samples, that address comes back and is wrapped in a
 * MemoryReader. Regions are given to a processor after it has been bound with a renderer role. A
 * test can let reads run and wait for them with the message loop, or call recordReadsOf so that
 * they are just noted and then finish them by hand with composeAsRead.
 */
#include "AraFakeHost.h"
#include "core/AraLog.h"

#include <chrono>
#include <thread>

namespace fakehost
{
namespace
{
// The host's reader of one in-memory source.
struct MemoryReader final : ara::HostAudioReader
{
    // Keeps a reference, so the SourceAudio must outlive the reader.
    explicit MemoryReader (SourceAudio& a) : audio (a) {}

    bool readAudioSamples (juce::int64 position, juce::int64 count, float* const* channels) override
    {
        // Calls are numbered from 1 across all readers of the source. With failFromRead at 3,
        // calls 1 and 2 succeed and the third and later ones fail; 0 or less turns failing off.
        const int call = ++audio.reads;
        // Runs before failFromRead is looked at, so the hook can still make this very call fail.
        if (audio.beforeRead)
            audio.beforeRead (call);
        if (audio.failFromRead.load() > 0 && call >= audio.failFromRead.load())
            return false;
        for (size_t c = 0; c < audio.channels.size(); ++c)
            for (juce::int64 i = 0; i < count; ++i)
            {
                // Outside the source the result is silence, not an error: with 10 samples, 4 read
                // from position 8 give samples 8 and 9 and two zeros. A negative position wraps to
                // a huge index and so gives zeros too.
                const auto k = (size_t) (position + i);
                channels[c][i] = k < audio.channels[c].size() ? audio.channels[c][k] : 0.0f;
            }
        return true;
    }

    SourceAudio& audio;
};

// Guards records, which a read job may fill while the test's thread looks at it. The list is
// shared by all processors and grows until forgetRecordedReads.
std::mutex recordMutex;
std::vector<RecordedRead> records;

// Takes the place of the processor's read job. It reads no samples and doesn't touch the
// processor, so araReading stays as it was until composeAsRead.
void recordRead (VelmoraVocalProcessor*, std::shared_ptr<std::atomic<bool>>, AraReadList list, std::vector<TakeRegion> regions, double rate,
                 AraInstalledTake)
{
    RecordedRead read { std::move (regions), rate, 0, 0 };
    for (const auto& [source, entry] : list)
    {
        // Counts sources that came with a reader to read from and those that came with audio
        // already; an entry with both counts in both.
        read.readers += entry.reader != nullptr ? 1 : 0;
        read.cached += entry.audio != nullptr ? 1 : 0;
    }
    {
        const std::lock_guard<std::mutex> lock (recordMutex);
        records.push_back (std::move (read));
    }
    // The empty lambda owns the list, so the readers are destroyed with it once the message has
    // been handled. That needs a running message loop.
    juce::MessageManager::callAsync ([readers = std::move (list)] {}); // readers go on the message thread
}

// An update takes the whole set of properties, so callers start from the current ones and change
// what they need. The order here must follow the fields: source times before playback times.
ara::PlaybackRegionProperties propertiesOf (const ara::PlaybackRegion& r)
{
    return { &r.getRegionSequence(), r.getStartInAudioModificationTime(), r.getDurationInAudioModificationTime(),
             r.getStartInPlaybackTime(), r.getDurationInPlaybackTime() };
}

// Prefers the playback renderer when a processor has both. The result is null if it was bound with
// neither role, and giveRegion and takeRegion use it unchecked, so bind first.
ara::Renderer* rendererOf (ara::ProcessorExtension& p)
{
    if (auto* r = p.getPlaybackRenderer())
        return r;
    return p.getEditorRenderer();
}
} // namespace

FakeDaw::FakeDaw (const ara::Factory* factory, std::string documentName)
{
    // Without a factory the fake makes its own from the plug-in's settings, without going through
    // createARAFactory.
    if (factory == nullptr)
        factory = ara::createARAFactory<VelmoraDocumentController> (velmoraFactoryConfig());
    // This object fills all three host roles, so it must stay at the same address while the
    // controller lives.
    const ara::HostInstance host { this, this, this };
    const ara::DocumentProperties properties { std::move (documentName) };
    documentController = factory->createDocumentControllerWithDocument (&host, &properties);
}

FakeDaw::~FakeDaw()
{
    // Done in the destructor's body, before the members go, so the controller can still reach the
    // sources while it shuts down.
    ara::destroyDocumentController (documentController);
}

VelmoraDocumentController& FakeDaw::velmora() noexcept
{
    return *ara::DocumentControllerSpecialisation::getSpecialisedDocumentController<VelmoraDocumentController> (documentController);
}

ara::AudioSource* FakeDaw::addSource (std::string name, std::vector<std::vector<float>> channels, double rate, bool accessible,
                                      std::string persistentId)
{
    // Held by pointer because the address is the source's host reference and must not change when
    // the vector grows.
    sources.push_back (std::make_unique<SourceAudio>());
    auto& audio = *sources.back();
    audio.channels = std::move (channels);
    // The first channel sets the length; a shorter second channel reads as silence at its end. No
    // channels at all gives a length of 0.
    const auto length = audio.channels.empty() ? 0 : (juce::int64) audio.channels[0].size();
    auto* source = documentController->createAudioSource (&audio, { std::move (name), std::move (persistentId), length, rate,
                                                                    (int) audio.channels.size() });
    if (accessible)
        documentController->enableAudioSourceSamplesAccess (source, true);
    return source;
}

SourceAudio& FakeDaw::audioOf (ara::AudioSource* source)
{
    return *static_cast<SourceAudio*> (source->getHostRef());
}

void FakeDaw::enableSampleAccess (ara::AudioSource* source, bool enable)
{
    documentController->enableAudioSourceSamplesAccess (source, enable);
}

void FakeDaw::changeContent (ara::AudioSource* source, uint32_t scopeFlags)
{
    documentController->updateAudioSourceContent (source, { scopeFlags });
}

void FakeDaw::destroySource (ara::AudioSource* source)
{
    // The SourceAudio stays in the list until the host is destroyed, so a reference from audioOf
    // remains valid.
    documentController->destroyAudioSource (source);
}

ara::RegionSequence* FakeDaw::addSequence (std::string name)
{
    return documentController->createRegionSequence ({ std::move (name) });
}

ara::PlaybackRegion* FakeDaw::addRegion (ara::RegionSequence* sequence, ara::AudioSource* source, double start, double duration,
                                         double sourceStart, std::string modificationId, double sourceDuration)
{
    // Each region gets a modification of its own, named by a running count from 1.
    auto* modification = documentController->createAudioModification (
        source, { "modification " + std::to_string (++modifications), std::move (modificationId) });
    // A negative sourceDuration means the same length as in playback. Given 4 with a duration of
    // 2, the region squeezes 4 seconds of source into 2.
    return documentController->createPlaybackRegion (
        modification, { sequence, sourceStart, sourceDuration >= 0.0 ? sourceDuration : duration, start, duration });
}

void FakeDaw::moveRegion (ara::PlaybackRegion* region, double newStart)
{
    auto p = propertiesOf (*region);
    p.startInPlaybackTime = newStart;
    documentController->updatePlaybackRegionProperties (region, p);
}

void FakeDaw::trimRegionStart (ara::PlaybackRegion* region, double seconds)
{
    // Start and source move together so that the remaining audio keeps its place: a region at 10 s
    // lasting 4 s from source time 1 s, trimmed by 0.5, starts at 10.5, lasts 3.5 and plays from
    // 1.5. A negative value extends it to the left.
    auto p = propertiesOf (*region);
    p.startInPlaybackTime += seconds;
    p.durationInPlaybackTime -= seconds;
    p.startInModificationTime += seconds;
    p.durationInModificationTime -= seconds;
    documentController->updatePlaybackRegionProperties (region, p);
}

void FakeDaw::destroyRegion (ara::PlaybackRegion* region)
{
    documentController->destroyPlaybackRegion (region);
}

void FakeDaw::bind (ara::ProcessorExtension& processor, unsigned roles)
{
    processor.bindToARA (*documentController, roles);
}

void FakeDaw::giveRegion (ara::ProcessorExtension& processor, ara::PlaybackRegion* region)
{
    rendererOf (processor)->addPlaybackRegion (region);
}

void FakeDaw::takeRegion (ara::ProcessorExtension& processor, ara::PlaybackRegion* region)
{
    rendererOf (processor)->removePlaybackRegion (region);
}

void FakeDaw::select (ara::ProcessorExtension& processor, ara::ViewSelection selection)
{
    // Needs a processor bound with the editor view role.
    processor.getEditorView()->notifySelection (std::move (selection));
}

std::unique_ptr<ara::HostAudioReader> FakeDaw::createAudioReaderForSource (void* hostRef)
{
    return std::make_unique<MemoryReader> (*static_cast<SourceAudio*> (hostRef));
}

bool MemoryArchive::readBytesFromArchive (juce::int64 position, juce::int64 length, void* buffer)
{
    // failAt is the last end position that still works: at 100, 4 bytes from 96 are read and 4
    // from 97 fail. A negative failAt turns this off. On failure the buffer is left untouched.
    if (position < 0 || position + length > (juce::int64) bytes.getSize() || (failAt >= 0 && position + length > failAt))
        return false;
    std::memcpy (buffer, static_cast<const char*> (bytes.getData()) + position, (size_t) length);
    return true;
}

bool MemoryArchive::writeBytesToArchive (juce::int64 position, juce::int64 length, const void* buffer)
{
    if (position < 0 || (failAt >= 0 && position + length > failAt))
        return false;
    // Grows to fit and fills new space with zeros: with 10 bytes held, 4 written at 20 make 24,
    // and bytes 10 to 19 are zero. Writes inside the present size overwrite in place.
    if ((juce::int64) bytes.getSize() < position + length)
        bytes.setSize ((size_t) (position + length), true);
    std::memcpy (static_cast<char*> (bytes.getData()) + position, buffer, (size_t) length);
    return true;
}

void recordReadsOf (VelmoraVocalProcessor& processor)
{
    processor.araReadJob = &recordRead;
}

std::vector<RecordedRead> recordedReads (size_t atLeast, int waitMs)
{
    // Looks every 10 ms, with the lock released during the sleep so that recordRead can add its
    // entry. On timeout the caller gets whatever is there, so it has to check the size. No
    // messages are handled meanwhile.
    for (int i = 0; i < waitMs / 10; ++i)
    {
        {
            const std::lock_guard<std::mutex> lock (recordMutex);
            if (records.size() >= atLeast)
                return records;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    const std::lock_guard<std::mutex> lock (recordMutex);
    return records;
}

void forgetRecordedReads()
{
    const std::lock_guard<std::mutex> lock (recordMutex);
    records.clear();
}

// Leaves the processor as if its requested read had just been composed, for use after
// recordReadsOf. A pending further read is dropped, and takeStart becomes the first region's
// start, or 0 with no regions.
void composeAsRead (VelmoraVocalProcessor& p)
{
    p.araReading = false;
    p.araReadPending = false;
    p.takeRegions = p.requestedRegions;
    p.takeStart = p.takeRegions.empty() ? 0.0 : p.takeRegions.front().start;
    p.araComposed = true;
    ++p.composeCount;
}

juce::StringArray logLinesWith (const juce::String& text)
{
    juce::StringArray lines, found;
    // A missing log file loads as an empty string and so gives no matches.
    lines.addLines (araLogFile().loadFileAsString());
    for (const auto& line : lines)
        if (line.contains (text))
            found.add (line);
    return found;
}

juce::StringArray logLinesOf (const VelmoraVocalProcessor& processor, const juce::String& text)
{
    // The log tag is the processor's address in hex. The space after it keeps one address from
    // matching the beginning of a longer one.
    const auto tag = juce::String::toHexString (static_cast<juce::pointer_sized_int> (reinterpret_cast<uintptr_t> (&processor))) + " ";
    juce::StringArray lines, found;
    lines.addLines (araLogFile().loadFileAsString());
    for (const auto& line : lines)
    {
        const auto rest = line.substring (9); // after "%H:%M:%S "
        // The text must come directly after the tag, unlike in logLinesWith, where it may be
        // anywhere. Results lose the time and the tag.
        if (rest.startsWith (tag) && rest.substring (tag.length()).startsWith (text))
            found.add (rest.substring (tag.length()));
    }
    return found;
}

void ReadGate::wait()
{
    std::unique_lock<std::mutex> lock (mutex);
    isReached = true;
    changed.notify_all();
    // Waiting releases the mutex, so open and reached can get in. If the gate is already open this
    // returns at once, and after 5 seconds it goes on regardless, so a test that forgets to open
    // it can't hang.
    changed.wait_for (lock, std::chrono::seconds (5), [this] { return isOpen; });
}

void ReadGate::open()
{
    const std::lock_guard<std::mutex> lock (mutex);
    isOpen = true;
    // Both kinds of waiter share one condition variable, so all are woken and each checks its own
    // flag. The gate stays open for later waits.
    changed.notify_all();
}

bool ReadGate::reached (int waitMs)
{
    std::unique_lock<std::mutex> lock (mutex);
    // True at once if wait was entered earlier, since the flag is never reset; false when the time
    // runs out.
    return changed.wait_for (lock, std::chrono::milliseconds (waitMs), [this] { return isReached; });
}

bool waitForRead (VelmoraVocalProcessor& p, int waitMs)
{
    // Runs the message loop in 5 ms rounds so that posted messages arrive, and must be called on
    // the message thread. A waitMs of 12 allows three rounds.
    for (int waited = 0; p.araReading && waited < waitMs; waited += 5)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return ! p.araReading;
}

bool tickAndRead (VelmoraVocalProcessor& p)
{
    p.updateAra();
    // False either when the update left no read running or when the read didn't finish in time.
    return p.araReading && waitForRead (p);
}

void pumpMessages (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace fakehost
