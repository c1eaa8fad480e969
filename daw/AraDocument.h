#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/*  The ARA document model: audio sources with their audio modifications,
    the playback regions cut from those, and the region sequences (tracks)
    the regions are laid on. The host builds and edits the model through its
    DocumentController (AraDocumentController.h); the plug-in only reads it.

    Ownership follows ARA's: the document owns its audio sources and region
    sequences, a source owns its modifications, a modification owns its
    playback regions; a sequence only lists the regions laid on it. Times
    are seconds: playback time on the host's timeline, modification time
    into the source.

    Message thread, except where a method says otherwise. */
namespace ara
{
class AudioModification;
class AudioSource;
class Document;
class DocumentController;
class PlaybackRegion;
class RegionSequence;

/** What a content update of an audio source may have changed. */
struct ContentUpdateScopes
{
    /** Bit 0: the source's samples are as they were (a rename, say). */
    static constexpr uint32_t signalScopeRemainsUnchanged = 1u << 0;

    uint32_t flags = 0;

    bool signalRemainsUnchanged() const noexcept { return (flags & signalScopeRemainsUnchanged) != 0; }
};

struct AudioSourceProperties
{
    std::string name; // may be empty: the source has no name
    std::string persistentID;
    juce::int64 sampleCount = 0;
    double sampleRate = 0.0;
    int channelCount = 0;
};

struct AudioModificationProperties
{
    std::string name;
    std::string persistentID; // may be empty
};

struct RegionSequenceProperties
{
    std::string name;
};

struct PlaybackRegionProperties
{
    RegionSequence* regionSequence = nullptr; // required
    double startInModificationTime = 0.0;
    double durationInModificationTime = 0.0;
    double startInPlaybackTime = 0.0;
    double durationInPlaybackTime = 0.0;
};

class AudioSource
{
public:
    /** Told about a source's changes, on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void doUpdateAudioSourceContent (AudioSource*, ContentUpdateScopes) {}
        virtual void willEnableAudioSourceSamplesAccess (AudioSource*, bool /*enable*/) {}
        virtual void didEnableAudioSourceSamplesAccess (AudioSource*, bool /*enable*/) {}
        virtual void willDestroyAudioSource (AudioSource*) {}
    };

    AudioSource (Document& document, void* hostRef, AudioSourceProperties properties);
    ~AudioSource();

    Document& getDocument() const noexcept { return document; }
    /** The host's reference for its audio access controller. */
    void* getHostRef() const noexcept { return hostRef; }

    /** The name, or null when the source has none. */
    const char* getName() const noexcept { return properties.name.empty() ? nullptr : properties.name.c_str(); }
    const std::string& getPersistentID() const noexcept { return properties.persistentID; }
    juce::int64 getSampleCount() const noexcept { return properties.sampleCount; }
    double getSampleRate() const noexcept { return properties.sampleRate; }
    int getChannelCount() const noexcept { return properties.channelCount; }
    bool isSampleAccessEnabled() const noexcept { return sampleAccessEnabled; }

    const std::vector<std::unique_ptr<AudioModification>>& getAudioModifications() const noexcept { return modifications; }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    friend class DocumentController; // the host edits the model through it

    Document& document;
    void* const hostRef;
    AudioSourceProperties properties;
    bool sampleAccessEnabled = false;
    std::vector<std::unique_ptr<AudioModification>> modifications;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (AudioSource)
};

class AudioModification
{
public:
    AudioModification (AudioSource& source, AudioModificationProperties properties);
    ~AudioModification();

    AudioSource& getAudioSource() const noexcept { return source; }
    const std::string& getName() const noexcept { return properties.name; }
    const std::string& getPersistentID() const noexcept { return properties.persistentID; }
    const std::vector<std::unique_ptr<PlaybackRegion>>& getPlaybackRegions() const noexcept { return regions; }

private:
    friend class DocumentController;

    AudioSource& source;
    AudioModificationProperties properties;
    std::vector<std::unique_ptr<PlaybackRegion>> regions;

    JUCE_DECLARE_NON_COPYABLE (AudioModification)
};

class PlaybackRegion
{
public:
    PlaybackRegion (AudioModification& modification, PlaybackRegionProperties properties);

    AudioModification& getAudioModification() const noexcept { return modification; }
    AudioSource& getAudioSource() const noexcept { return modification.getAudioSource(); }
    RegionSequence& getRegionSequence() const noexcept { return *properties.regionSequence; }

    double getStartInPlaybackTime() const noexcept { return properties.startInPlaybackTime; }
    double getDurationInPlaybackTime() const noexcept { return properties.durationInPlaybackTime; }
    double getEndInPlaybackTime() const noexcept { return properties.startInPlaybackTime + properties.durationInPlaybackTime; }
    double getStartInAudioModificationTime() const noexcept { return properties.startInModificationTime; }
    double getDurationInAudioModificationTime() const noexcept { return properties.durationInModificationTime; }

private:
    friend class DocumentController;

    AudioModification& modification;
    PlaybackRegionProperties properties;

    JUCE_DECLARE_NON_COPYABLE (PlaybackRegion)
};

class RegionSequence
{
public:
    RegionSequence (Document& document, RegionSequenceProperties properties);

    Document& getDocument() const noexcept { return document; }
    const std::string& getName() const noexcept { return properties.name; }
    /** The regions laid on this sequence, in the order they joined it. */
    const std::vector<PlaybackRegion*>& getPlaybackRegions() const noexcept { return regions; }

private:
    friend class DocumentController;

    Document& document;
    RegionSequenceProperties properties;
    std::vector<PlaybackRegion*> regions;

    JUCE_DECLARE_NON_COPYABLE (RegionSequence)
};

class Document
{
public:
    Document (DocumentController& controller, std::string name);
    ~Document();

    DocumentController& getDocumentController() const noexcept { return controller; }
    const std::string& getName() const noexcept { return name; }
    const std::vector<std::unique_ptr<AudioSource>>& getAudioSources() const noexcept { return sources; }
    const std::vector<std::unique_ptr<RegionSequence>>& getRegionSequences() const noexcept { return sequences; }

private:
    friend class DocumentController;

    DocumentController& controller;
    std::string name;
    std::vector<std::unique_ptr<AudioSource>> sources;
    std::vector<std::unique_ptr<RegionSequence>> sequences;

    JUCE_DECLARE_NON_COPYABLE (Document)
};
} // namespace ara
