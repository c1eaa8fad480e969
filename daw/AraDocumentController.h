#pragma once

#include "daw/AraArchiveStreams.h"
#include "daw/AraDocument.h"
#include "daw/AraHost.h"
#include "daw/AraRoles.h"

/*  The document controller of one ARA document, and its specialisation.

    DocumentController is the framework's part: it owns the document, takes
    the host's edits of the model (sources, modifications, sequences,
    regions) and tells the listeners, makes the roles for a binding, and
    hands the host's store and restore calls to the specialisation over
    archive streams. It knows the roles it made, so that a region the host
    destroys leaves every renderer and view selection first.

    DocumentControllerSpecialisation is the plug-in's part: a subclass
    stores and restores its own data and may make its own roles. It owns
    the framework's controller; the host gets the controller and destroys
    both through destroyDocumentController.

    Message thread, except store and restore (the host's thread). */
namespace ara
{
class DocumentControllerSpecialisation;

struct DocumentProperties
{
    std::string name;
};

class DocumentController
{
public:
    DocumentController (DocumentControllerSpecialisation& specialisation, const HostInstance& host,
                        const DocumentProperties& properties);
    ~DocumentController();

    Document& getDocument() noexcept { return document; }
    const Document& getDocument() const noexcept { return document; }
    DocumentControllerSpecialisation& getSpecialisation() const noexcept { return specialisation; }
    const HostInstance& getHostInstance() const noexcept { return host; }

    /** Tells the host that the document's data changed. */
    void notifyDocumentDataChanged();

    // The host's edits of the model ------------------------------------------
    AudioSource* createAudioSource (void* hostRef, AudioSourceProperties properties);
    void updateAudioSourceProperties (AudioSource* source, AudioSourceProperties properties);
    /** Listeners hear willEnable and didEnable around the change. */
    void enableAudioSourceSamplesAccess (AudioSource* source, bool enable);
    void updateAudioSourceContent (AudioSource* source, ContentUpdateScopes scopes);
    /** Destroys the source's modifications and regions first. */
    void destroyAudioSource (AudioSource* source);

    AudioModification* createAudioModification (AudioSource* source, AudioModificationProperties properties);
    void updateAudioModificationProperties (AudioModification* modification, AudioModificationProperties properties);
    void destroyAudioModification (AudioModification* modification);

    RegionSequence* createRegionSequence (RegionSequenceProperties properties);
    /** Only an empty sequence may go. */
    void destroyRegionSequence (RegionSequence* sequence);

    PlaybackRegion* createPlaybackRegion (AudioModification* modification, PlaybackRegionProperties properties);
    /** Moves, trims or re-lays a region (a new sequence puts it at that sequence's end). */
    void updatePlaybackRegionProperties (PlaybackRegion* region, PlaybackRegionProperties properties);
    void destroyPlaybackRegion (PlaybackRegion* region);

    // The host's archive -----------------------------------------------------
    /** The whole document (filter null) or a part of it. Host's thread. */
    bool storeObjectsToStream (HostArchiveWriter& writer, const StoreObjectsFilter* filter);
    bool restoreObjectsFromStream (HostArchiveReader& reader, const RestoreObjectsFilter* filter);

    // Roles, made for a binding through the specialisation -------------------
    std::unique_ptr<PlaybackRenderer> createPlaybackRenderer();
    std::unique_ptr<EditorRenderer> createEditorRenderer();
    std::unique_ptr<EditorView> createEditorView();

private:
    friend class Renderer;
    friend class EditorView;

    void forgetRegion (PlaybackRegion* region);

    DocumentControllerSpecialisation& specialisation;
    HostInstance host;
    Document document;
    std::vector<Renderer*> renderers;
    std::vector<EditorView*> views;

    JUCE_DECLARE_NON_COPYABLE (DocumentController)
};

class DocumentControllerSpecialisation
{
public:
    DocumentControllerSpecialisation (const HostInstance& host, const DocumentProperties& properties);
    virtual ~DocumentControllerSpecialisation();

    DocumentController& getDocumentController() noexcept { return *documentController; }

    /** The specialisation of type T behind a framework controller; null for another type. */
    template <typename T>
    static T* getSpecialisedDocumentController (const DocumentController* controller)
    {
        return controller != nullptr ? dynamic_cast<T*> (&controller->getSpecialisation()) : nullptr;
    }

protected:
    friend class DocumentController;

    virtual bool doRestoreObjectsFromStream (InputStream& input, const RestoreObjectsFilter* filter) = 0;
    virtual bool doStoreObjectsToStream (OutputStream& output, const StoreObjectsFilter* filter) = 0;
    virtual PlaybackRenderer* doCreatePlaybackRenderer();
    virtual EditorRenderer* doCreateEditorRenderer();
    virtual EditorView* doCreateEditorView();

private:
    std::unique_ptr<DocumentController> documentController;

    JUCE_DECLARE_NON_COPYABLE (DocumentControllerSpecialisation)
};

/** The host's end of a document controller: deletes its specialisation,
    and with it the controller and the document. The host has let go of
    every instance bound to it before. */
void destroyDocumentController (DocumentController* controller);
} // namespace ara
