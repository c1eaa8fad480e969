#pragma once

#include "daw/AraDocument.h"
#include "daw/AraHost.h"

#include <atomic>
#include <optional>

/*  The roles in which a host binds a plug-in instance to a document: the
    playback renderer and the editor renderer, each with the playback
    regions the host gave it, and the editor view with the host's selection.
    The document controller makes them at the binding (through its
    specialisation) and the instance's ProcessorExtension owns them.

    The host edits the roles on the message thread; the region count of a
    renderer is atomic, for the audio thread. A host binds an instance
    before it processes audio and does not bind it again while it does. */
namespace ara
{
/** The role flags of a binding. */
enum Roles : unsigned
{
    playbackRendererRole = 1u << 0,
    editorRendererRole = 1u << 1,
    editorViewRole = 1u << 2,
};

/** A renderer's part: the document controller and the host's regions. */
class Renderer
{
public:
    explicit Renderer (DocumentController& controller);
    virtual ~Renderer();

    DocumentController& getDocumentController() const noexcept { return controller; }

    /** The regions the host gave this role, in the host's order. Message thread. */
    const std::vector<PlaybackRegion*>& getPlaybackRegions() const noexcept { return regions; }
    /** Their number. Any thread. */
    int getNumPlaybackRegions() const noexcept { return regionCount.load(); }

    /** Host: adds or removes one of the document's regions. Message thread. */
    void addPlaybackRegion (PlaybackRegion* region);
    void removePlaybackRegion (PlaybackRegion* region);

    /** Host thread, like AudioProcessor::releaseResources. */
    virtual void releaseResources() {}

    /** The host's transport controller, when the host gave one. */
    HostPlaybackController* getHostPlaybackController() const noexcept;

    /** Tells the host that the document's data changed. Message thread. */
    void markDocumentChanged();

private:
    DocumentController& controller;
    std::vector<PlaybackRegion*> regions;
    std::atomic<int> regionCount { 0 };

    JUCE_DECLARE_NON_COPYABLE (Renderer)
};

class PlaybackRenderer : public Renderer
{
public:
    using Renderer::Renderer;
};

class EditorRenderer : public Renderer
{
public:
    using Renderer::Renderer;
};

/** A span of the host's timeline, in seconds. */
struct TimeRange
{
    double start = 0.0, duration = 0.0;
};

/** What the user selected in the host. */
class ViewSelection
{
public:
    std::vector<PlaybackRegion*> playbackRegions;
    std::vector<RegionSequence*> regionSequences;
    std::optional<TimeRange> timeRange;

    const std::vector<PlaybackRegion*>& getPlaybackRegions() const noexcept { return playbackRegions; }
    const std::vector<RegionSequence*>& getRegionSequences() const noexcept { return regionSequences; }

    /** The selected regions; when none is selected, the regions of the
        selected sequences that overlap the selected time range, or all of
        their regions when no time range is selected. */
    std::vector<PlaybackRegion*> getEffectivePlaybackRegions() const;

    /** Forgets a region or sequence the host destroys. */
    void forget (const PlaybackRegion* region);
    void forget (const RegionSequence* sequence);
};

class EditorView
{
public:
    explicit EditorView (DocumentController& controller);
    virtual ~EditorView();

    DocumentController& getDocumentController() const noexcept { return controller; }
    const ViewSelection& getViewSelection() const noexcept { return selection; }

    /** Host: the user's selection changed. Message thread. */
    void notifySelection (ViewSelection newSelection) { selection = std::move (newSelection); }

private:
    friend class DocumentController;

    DocumentController& controller;
    ViewSelection selection;

    JUCE_DECLARE_NON_COPYABLE (EditorView)
};

/** A plug-in instance's side of an ARA binding: the document controller it
    is bound to and the roles it was given. */
class ProcessorExtension
{
public:
    ProcessorExtension() = default;
    virtual ~ProcessorExtension();

    /** Any thread. */
    bool isBoundToARA() const noexcept { return documentController.load() != nullptr; }
    DocumentController* getDocumentController() const noexcept { return documentController.load(); }
    PlaybackRenderer* getPlaybackRenderer() const noexcept { return playbackRenderer.load(); }
    EditorRenderer* getEditorRenderer() const noexcept { return editorRenderer.load(); }
    EditorView* getEditorView() const noexcept { return editorView.load(); }

    /** Host: binds the instance to a document in the given roles (Roles
        flags); the controller makes the role objects. A later binding
        replaces the earlier one and its roles. Message thread. */
    void bindToARA (DocumentController& controller, unsigned roles);

protected:
    /** The instance was bound. Message thread. */
    virtual void didBindToARA() {}

private:
    void releaseRoles();

    std::atomic<DocumentController*> documentController { nullptr };
    std::atomic<PlaybackRenderer*> playbackRenderer { nullptr };
    std::atomic<EditorRenderer*> editorRenderer { nullptr };
    std::atomic<EditorView*> editorView { nullptr };
    std::unique_ptr<PlaybackRenderer> ownedPlaybackRenderer;
    std::unique_ptr<EditorRenderer> ownedEditorRenderer;
    std::unique_ptr<EditorView> ownedEditorView;

    JUCE_DECLARE_NON_COPYABLE (ProcessorExtension)
};
} // namespace ara
