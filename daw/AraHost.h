#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/*  What an ARA host offers the plug-in's side of a document: access to the
    samples of its audio sources, its transport, a way to hear that the
    document's data changed, and the archive it stores the document in.
    The host implements these; the plug-in calls them. */
namespace ara
{
/** One reader of one audio source's samples. A reader is used by one
    thread at a time (the thread reading the source). */
class HostAudioReader
{
public:
    virtual ~HostAudioReader() = default;

    /** Reads count samples of every channel from position on into
        channels (one pointer per channel of the source). False when the
        host could not read them. */
    virtual bool readAudioSamples (juce::int64 position, juce::int64 count, float* const* channels) = 0;
};

/** The host's audio access controller. Message thread. */
class HostAudioAccessController
{
public:
    virtual ~HostAudioAccessController() = default;

    /** A reader for the source the host knows by hostRef; null when the
        host cannot give one. */
    virtual std::unique_ptr<HostAudioReader> createAudioReaderForSource (void* hostRef) = 0;
};

/** The host's transport, as its ARA playback controller offers it. Message thread. */
class HostPlaybackController
{
public:
    virtual ~HostPlaybackController() = default;
    virtual void requestStartPlayback() = 0;
    virtual void requestStopPlayback() = 0;
    virtual void requestSetPlaybackPosition (double seconds) = 0;
};

/** The host's model update controller. Message thread. */
class HostModelUpdateController
{
public:
    virtual ~HostModelUpdateController() = default;
    /** The plug-in's data of the document changed: the project needs saving. */
    virtual void notifyDocumentDataChanged() = 0;
};

/** The host's controllers for one document controller; any may be null. */
struct HostInstance
{
    HostAudioAccessController* audioAccessController = nullptr;
    HostPlaybackController* playbackController = nullptr;
    HostModelUpdateController* modelUpdateController = nullptr;
};

/** The archive the host reads a stored document from. Host's thread. */
class HostArchiveReader
{
public:
    virtual ~HostArchiveReader() = default;
    virtual juce::int64 getArchiveSize() = 0;
    /** Reads length bytes from position on; false when the host could not. */
    virtual bool readBytesFromArchive (juce::int64 position, juce::int64 length, void* buffer) = 0;
};

/** The archive the host stores a document in. Host's thread. */
class HostArchiveWriter
{
public:
    virtual ~HostArchiveWriter() = default;
    /** Writes length bytes at position; false when the host could not. */
    virtual bool writeBytesToArchive (juce::int64 position, juce::int64 length, const void* buffer) = 0;
};
} // namespace ara
