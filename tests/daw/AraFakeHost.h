#pragma once

#include "ara/ReadAraSources.h"
#include "daw/AraFactory.h"
#include "daw/AraLayer.h"
#include "daw/VelmoraDocumentController.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

/*  A fake ARA host: one document of the plug-in's, made through its
    factory record, with in-memory audio sources, region sequences and
    regions, the roles of bound instances, and the host's controllers
    recording what the plug-in asks of them.

    Make the FakeDaw before the processors bound to it (the host lets its
    instances go before the document). Message thread. */
namespace fakehost
{
/** One source's samples, held by the host. reads counts the host reader's
    calls; from failFromRead on (counting from 1) every call fails.
    beforeRead, when set, runs on the reading thread before each call with
    its number (a test can hold a read there). */
struct SourceAudio
{
    std::vector<std::vector<float>> channels;
    std::atomic<int> reads { 0 };
    std::atomic<int> failFromRead { 0 }; // 0: never fails
    std::function<void (int call)> beforeRead;
};

/** A gate a reading thread waits at until the test opens it. */
class ReadGate
{
public:
    /** Blocks the calling thread until open() (at most 5 s); tells reached(). */
    void wait();
    void open();
    /** Waits (up to waitMs) until a thread waits at the gate. */
    bool reached (int waitMs = 2000);

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isOpen = false, isReached = false;
};

class FakeDaw final : private ara::HostAudioAccessController,
                      private ara::HostPlaybackController,
                      private ara::HostModelUpdateController
{
public:
    /** A document of the plug-in's, made through the given factory record
        (the framework's record of VelmoraDocumentController by default). */
    explicit FakeDaw (const ara::Factory* factory = nullptr, std::string documentName = "Project");
    ~FakeDaw() override;

    ara::DocumentController& controller() noexcept { return *documentController; }
    VelmoraDocumentController& velmora() noexcept;

    /** A source of the given channels at rate, sample access on unless said. */
    ara::AudioSource* addSource (std::string name, std::vector<std::vector<float>> channels, double rate, bool accessible = true,
                                 std::string persistentId = {});
    SourceAudio& audioOf (ara::AudioSource* source);
    void enableSampleAccess (ara::AudioSource* source, bool enable);
    void changeContent (ara::AudioSource* source, uint32_t scopeFlags);
    void destroySource (ara::AudioSource* source);

    ara::RegionSequence* addSequence (std::string name = "Track");

    /** A region playing [start, start + duration) of the timeline from
        sourceStart into the source, at the source's speed unless a source
        duration is given; the source gets a modification with modificationId. */
    ara::PlaybackRegion* addRegion (ara::RegionSequence* sequence, ara::AudioSource* source, double start, double duration,
                                    double sourceStart = 0.0, std::string modificationId = {}, double sourceDuration = -1.0);
    void moveRegion (ara::PlaybackRegion* region, double newStart);
    /** Cuts the first seconds off a region: its start and its source start move on. */
    void trimRegionStart (ara::PlaybackRegion* region, double seconds);
    void destroyRegion (ara::PlaybackRegion* region);

    /** Binds the processor in the roles (ara::Roles flags). */
    void bind (ara::ProcessorExtension& processor, unsigned roles);
    /** Hands a bound instance's renderer (the playback one, else the editor one) a region. */
    void giveRegion (ara::ProcessorExtension& processor, ara::PlaybackRegion* region);
    void takeRegion (ara::ProcessorExtension& processor, ara::PlaybackRegion* region);
    void select (ara::ProcessorExtension& processor, ara::ViewSelection selection);

    /** What the plug-in asked of the transport, and how often it marked the document changed. */
    std::vector<std::string> playbackRequests;
    int documentChanges = 0;

private:
    std::unique_ptr<ara::HostAudioReader> createAudioReaderForSource (void* hostRef) override;
    void requestStartPlayback() override { playbackRequests.push_back ("play"); }
    void requestStopPlayback() override { playbackRequests.push_back ("stop"); }
    void requestSetPlaybackPosition (double s) override { playbackRequests.push_back ("go " + std::to_string (s)); }
    void notifyDocumentDataChanged() override { ++documentChanges; }

    ara::DocumentController* documentController = nullptr;
    std::vector<std::unique_ptr<SourceAudio>> sources;
    int modifications = 0;
};

/** An archive held in memory; from failAt on (a byte position) every read
    or write fails. */
struct MemoryArchive final : ara::HostArchiveReader, ara::HostArchiveWriter
{
    juce::MemoryBlock bytes;
    juce::int64 failAt = -1;

    juce::int64 getArchiveSize() override { return (juce::int64) bytes.getSize(); }
    bool readBytesFromArchive (juce::int64 position, juce::int64 length, void* buffer) override;
    bool writeBytesToArchive (juce::int64 position, juce::int64 length, const void* buffer) override;
};

/** What the processor's read jobs were handed, recorded by recordRead in
    place of the source reader (install it with recordReadsOf). */
struct RecordedRead
{
    std::vector<TakeRegion> regions;
    double rate = 0.0;
    int readers = 0, cached = 0; // sources to read, sources from the cache
};

void recordReadsOf (VelmoraVocalProcessor& processor);
/** Waits (up to waitMs) for at least that many reads to reach the record
    and returns them. */
std::vector<RecordedRead> recordedReads (size_t atLeast, int waitMs = 2000);
void forgetRecordedReads();

/** Runs the message loop until the processor's read has answered (at most
    waitMs); false when it has not. */
bool waitForRead (VelmoraVocalProcessor& processor, int waitMs = 3000);

/** One ARA tick that must start a read, and that read answered; false when
    no read started or none answered. */
bool tickAndRead (VelmoraVocalProcessor& processor);

/** The source reader's answer as its composition leaves the processor:
    the requested regions installed as the take, starting at the first. */
void composeAsRead (VelmoraVocalProcessor& processor);

/** Lines of the diagnostics log that contain text. */
juce::StringArray logLinesWith (const juce::String& text);
/** The processor's lines of the log (without time and tag) that start with text. */
juce::StringArray logLinesOf (const VelmoraVocalProcessor& processor, const juce::String& text = {});

/** Runs the message loop for a while. */
void pumpMessages (int ms = 30);
} // namespace fakehost
