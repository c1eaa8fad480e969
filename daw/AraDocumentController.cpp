/*
 * Carries out the host's edits on the document model and keeps its cross-links whole. Owners hold
 * their objects through unique_ptr, while sequences, renderers and view selections hold plain
 * pointers to regions, so each destroy call works from the leaves up and clears those pointers
 * before the object is freed. Store and restore calls are wrapped in archive streams and handed to
 * the specialisation, which also makes the roles. The specialisation owns the controller, so the
 * pair is torn down from that side.
 */
#include "daw/AraDocumentController.h"

#include <algorithm>

namespace ara
{
namespace
{
// Erasing the unique_ptr destroys the object, so item dangles afterwards. An item that is not in
// the list changes nothing.
template <typename T>
void eraseOwned (std::vector<std::unique_ptr<T>>& list, const T* item)
{
    list.erase (std::remove_if (list.begin(), list.end(), [item] (const auto& p) { return p.get() == item; }), list.end());
}
} // namespace

DocumentController::DocumentController (DocumentControllerSpecialisation& s, const HostInstance& h, const DocumentProperties& properties)
    : specialisation (s), host (h), document (*this, properties.name)
{
}

DocumentController::~DocumentController()
{
    // The host lets go of every bound instance (and with it their roles)
    // before it destroys the controller.
    jassert (renderers.empty() && views.empty());

    // Each pass removes the last source from the list, which ends the loop. Sequences go after the
    // sources because destroying a region still edits the list of the sequence it lies on.
    while (! document.sources.empty())
        destroyAudioSource (document.sources.back().get());
    document.sequences.clear();
}

void DocumentController::notifyDocumentDataChanged()
{
    if (host.modelUpdateController != nullptr)
        host.modelUpdateController->notifyDocumentDataChanged();
}

AudioSource* DocumentController::createAudioSource (void* hostRef, AudioSourceProperties properties)
{
    document.sources.push_back (std::make_unique<AudioSource> (document, hostRef, std::move (properties)));
    return document.sources.back().get();
}

void DocumentController::updateAudioSourceProperties (AudioSource* source, AudioSourceProperties properties)
{
    source->properties = std::move (properties);
}

void DocumentController::enableAudioSourceSamplesAccess (AudioSource* source, bool enable)
{
    // The flag changes between the two calls. A listener can let go of its host reader in the
    // first, before access ends, and open one in the second, when isSampleAccessEnabled is already
    // true; AudioSourceReader depends on this order.
    source->listeners.call ([source, enable] (AudioSource::Listener& l) { l.willEnableAudioSourceSamplesAccess (source, enable); });
    source->sampleAccessEnabled = enable;
    source->listeners.call ([source, enable] (AudioSource::Listener& l) { l.didEnableAudioSourceSamplesAccess (source, enable); });
}

void DocumentController::updateAudioSourceContent (AudioSource* source, ContentUpdateScopes scopes)
{
    source->listeners.call ([source, scopes] (AudioSource::Listener& l) { l.doUpdateAudioSourceContent (source, scopes); });
}

void DocumentController::destroyAudioSource (AudioSource* source)
{
    // Going through destroyAudioModification takes the regions out of sequences, renderers and
    // selections. The source's own destructor would free them without doing so.
    while (! source->modifications.empty())
        destroyAudioModification (source->modifications.back().get());
    eraseOwned (document.sources, source);
}

AudioModification* DocumentController::createAudioModification (AudioSource* source, AudioModificationProperties properties)
{
    source->modifications.push_back (std::make_unique<AudioModification> (*source, std::move (properties)));
    return source->modifications.back().get();
}

void DocumentController::updateAudioModificationProperties (AudioModification* modification, AudioModificationProperties properties)
{
    modification->properties = std::move (properties);
}

void DocumentController::destroyAudioModification (AudioModification* modification)
{
    while (! modification->regions.empty())
        destroyPlaybackRegion (modification->regions.back().get());
    eraseOwned (modification->source.modifications, modification);
}

RegionSequence* DocumentController::createRegionSequence (RegionSequenceProperties properties)
{
    document.sequences.push_back (std::make_unique<RegionSequence> (document, std::move (properties)));
    return document.sequences.back().get();
}

void DocumentController::destroyRegionSequence (RegionSequence* sequence)
{
    jassert (sequence->regions.empty());
    // The assertion is gone in release builds, so this check is what keeps regions from being left
    // with a dangling sequence reference.
    if (! sequence->regions.empty())
        return;
    for (auto* view : views)
        view->selection.forget (sequence);
    eraseOwned (document.sequences, sequence);
}

PlaybackRegion* DocumentController::createPlaybackRegion (AudioModification* modification, PlaybackRegionProperties properties)
{
    jassert (properties.regionSequence != nullptr);
    modification->regions.push_back (std::make_unique<PlaybackRegion> (*modification, properties));
    auto* region = modification->regions.back().get();
    // The region is entered twice: its modification owns it, the sequence only lists it. Both
    // entries must be removed together, as destroyPlaybackRegion does.
    properties.regionSequence->regions.push_back (region);
    return region;
}

void DocumentController::updatePlaybackRegionProperties (PlaybackRegion* region, PlaybackRegionProperties properties)
{
    jassert (properties.regionSequence != nullptr);
    auto* was = region->properties.regionSequence;
    // A region that stays on its sequence keeps its place in the list; moving it to the end would
    // change the order for a mere trim.
    if (properties.regionSequence != was)
    {
        was->regions.erase (std::remove (was->regions.begin(), was->regions.end(), region), was->regions.end());
        properties.regionSequence->regions.push_back (region);
    }
    // Stored last, since the old sequence is read from these properties above.
    region->properties = properties;
}

void DocumentController::destroyPlaybackRegion (PlaybackRegion* region)
{
    // The region is still alive while roles and sequence drop their pointers to it; freeing it is
    // the last step.
    forgetRegion (region);
    auto& sequenceRegions = region->properties.regionSequence->regions;
    sequenceRegions.erase (std::remove (sequenceRegions.begin(), sequenceRegions.end(), region), sequenceRegions.end());
    eraseOwned (region->modification.regions, region);
}

void DocumentController::forgetRegion (PlaybackRegion* region)
{
    // Every renderer and view is told, without asking which of them holds the region.
    for (auto* renderer : renderers)
        renderer->removePlaybackRegion (region);
    for (auto* view : views)
        view->selection.forget (region);
}

bool DocumentController::storeObjectsToStream (HostArchiveWriter& writer, const StoreObjectsFilter* filter)
{
    OutputStream output (writer);
    // The stream lives only for this call, so the specialisation must not keep it. The result is
    // the specialisation's own: a failed host write reaches the host only if the specialisation
    // checks failed() and returns false.
    return specialisation.doStoreObjectsToStream (output, filter);
}

bool DocumentController::restoreObjectsFromStream (HostArchiveReader& reader, const RestoreObjectsFilter* filter)
{
    InputStream input (reader);
    return specialisation.doRestoreObjectsFromStream (input, filter);
}

std::unique_ptr<PlaybackRenderer> DocumentController::createPlaybackRenderer()
{
    // The specialisation returns a plain pointer made with new, and ownership is taken here at
    // once. An override must therefore not return an object that something else owns.
    return std::unique_ptr<PlaybackRenderer> (specialisation.doCreatePlaybackRenderer());
}

std::unique_ptr<EditorRenderer> DocumentController::createEditorRenderer()
{
    return std::unique_ptr<EditorRenderer> (specialisation.doCreateEditorRenderer());
}

std::unique_ptr<EditorView> DocumentController::createEditorView()
{
    return std::unique_ptr<EditorView> (specialisation.doCreateEditorView());
}

DocumentControllerSpecialisation::DocumentControllerSpecialisation (const HostInstance& host, const DocumentProperties& properties)
    : documentController (std::make_unique<DocumentController> (*this, host, properties))
{
}

DocumentControllerSpecialisation::~DocumentControllerSpecialisation() = default;

PlaybackRenderer* DocumentControllerSpecialisation::doCreatePlaybackRenderer()
{
    return new PlaybackRenderer (*documentController);
}

EditorRenderer* DocumentControllerSpecialisation::doCreateEditorRenderer()
{
    return new EditorRenderer (*documentController);
}

EditorView* DocumentControllerSpecialisation::doCreateEditorView()
{
    return new EditorView (*documentController);
}

void destroyDocumentController (DocumentController* controller)
{
    // Deleting the controller itself would leave the specialisation's unique_ptr to delete it a
    // second time. Deleting the specialisation runs the subclass's virtual destructor first, then
    // frees the controller and its document.
    if (controller != nullptr)
        delete &controller->getSpecialisation();
}
} // namespace ara
