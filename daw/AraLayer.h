#pragma once

#include <juce_events/juce_events.h>

/*  The ARA-shaped layer the processor talks to.

    Without the ARA SDK there is no ARA host to bind to; this small layer
    stands where the framework's ARA classes would: audio sources with
    listeners, the playback and editor renderers, and the processor-side
    extension that reports the binding. A host of our own (the tests' fake
    host) drives it; with nothing bound the processor takes its non-ARA
    branches. Message thread, unless a method says otherwise. */
namespace ara
{
/** What a content update may have changed. */
struct ContentUpdateScopes
{
    bool samplesUnchanged = false; // the signal itself stayed as it was
};

class AudioSource
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void doUpdateAudioSourceContent (AudioSource* source, ContentUpdateScopes scopes) = 0;
        virtual void willDestroyAudioSource (AudioSource* source) = 0;
    };

    virtual ~AudioSource() { listeners.call ([this] (Listener& l) { l.willDestroyAudioSource (this); }); }

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** The host tells the listeners that the source's content changed. */
    void notifyContentChanged (ContentUpdateScopes scopes)
    {
        listeners.call ([this, scopes] (Listener& l) { l.doUpdateAudioSourceContent (this, scopes); });
    }

private:
    juce::ListenerList<Listener> listeners;
};

/** The host's transport, as its ARA playback controller offers it. */
class HostPlaybackController
{
public:
    virtual ~HostPlaybackController() = default;
    virtual void requestStartPlayback() = 0;
    virtual void requestStopPlayback() = 0;
    virtual void requestSetPlaybackPosition (double seconds) = 0;
};

class Renderer
{
public:
    virtual ~Renderer() = default;
    /** Host thread, like AudioProcessor::releaseResources. */
    virtual void releaseResources() {}

    /** The document controller's host playback controller, if the host gave one. */
    virtual HostPlaybackController* getHostPlaybackController() const { return nullptr; }

    /** Tells the host that the document's data changed. Message thread. */
    virtual void markDocumentChanged() {}
};

class PlaybackRenderer : public Renderer
{
public:
    /** The playback regions the host gave this renderer. Any thread. */
    virtual int getNumPlaybackRegions() const { return 0; }
};
class EditorRenderer : public Renderer {};

/** The processor's side of an ARA binding. */
class ProcessorExtension
{
public:
    virtual ~ProcessorExtension() = default;

    bool isBoundToARA() const noexcept { return bound; }
    PlaybackRenderer* getPlaybackRenderer() const noexcept { return playbackRenderer; }
    EditorRenderer* getEditorRenderer() const noexcept { return editorRenderer; }

    /** Called by the host layer when it binds the instance to a document. */
    void bindToARA (PlaybackRenderer* playback, EditorRenderer* editor)
    {
        bound = true;
        playbackRenderer = playback;
        editorRenderer = editor;
        didBindToARA();
    }

protected:
    virtual void didBindToARA() {}

private:
    bool bound = false;
    PlaybackRenderer* playbackRenderer = nullptr;
    EditorRenderer* editorRenderer = nullptr;
};
} // namespace ara
