/*
 * Implements the roles an ARA binding gives a plug-in instance. Renderers and views enter
 * themselves in their document controller's lists when made and leave them when destroyed, so the
 * controller must outlive them. The processor extension owns the role objects and publishes them
 * through atomic pointers.
 */
#include "daw/AraRoles.h"
#include "daw/AraDocumentController.h"

#include <algorithm>

namespace ara
{
namespace
{
template <typename T>
void eraseAll (std::vector<T*>& list, const T* item)
{
    list.erase (std::remove (list.begin(), list.end(), item), list.end());
}
} // namespace

Renderer::Renderer (DocumentController& c) : controller (c)
{
    controller.renderers.push_back (this);
}

Renderer::~Renderer()
{
    eraseAll (controller.renderers, this);
}

void Renderer::addPlaybackRegion (PlaybackRegion* region)
{
    jassert (region != nullptr && &region->getRegionSequence().getDocument() == &controller.getDocument());
    // A region given twice is kept once, so one removal is enough.
    if (region == nullptr || std::find (regions.begin(), regions.end(), region) != regions.end())
        return;
    regions.push_back (region);
    // The count is stored after each change of the list, so other threads can read it without
    // touching the vector.
    regionCount = (int) regions.size();
}

void Renderer::removePlaybackRegion (PlaybackRegion* region)
{
    eraseAll (regions, region);
    regionCount = (int) regions.size();
}

HostPlaybackController* Renderer::getHostPlaybackController() const noexcept
{
    return controller.getHostInstance().playbackController;
}

void Renderer::markDocumentChanged()
{
    controller.notifyDocumentDataChanged();
}

std::vector<PlaybackRegion*> ViewSelection::getEffectivePlaybackRegions() const
{
    if (! playbackRegions.empty())
        return playbackRegions;

    std::vector<PlaybackRegion*> effective;
    // Both comparisons are strict, so regions that only touch the range stay out: for a range from
    // 10 s lasting 5 s, a region at 14 to 20 s is taken, while ones at 8 to 10 s or 15 to 18 s are
    // not.
    for (const auto* sequence : regionSequences)
        for (auto* region : sequence->getPlaybackRegions())
            if (! timeRange.has_value()
                || (region->getStartInPlaybackTime() < timeRange->start + timeRange->duration
                    && region->getEndInPlaybackTime() > timeRange->start))
                effective.push_back (region);
    return effective;
}

void ViewSelection::forget (const PlaybackRegion* region)
{
    eraseAll (playbackRegions, region);
}

void ViewSelection::forget (const RegionSequence* sequence)
{
    eraseAll (regionSequences, sequence);
}

EditorView::EditorView (DocumentController& c) : controller (c)
{
    controller.views.push_back (this);
}

EditorView::~EditorView()
{
    eraseAll (controller.views, this);
}

ProcessorExtension::~ProcessorExtension()
{
    releaseRoles();
}

void ProcessorExtension::bindToARA (DocumentController& controller, unsigned roles)
{
    // The earlier roles go first, so a role missing from the new flags ends up null. Flags of 5,
    // for example, make a playback renderer and an editor view but no editor renderer.
    releaseRoles();
    if ((roles & playbackRendererRole) != 0)
        ownedPlaybackRenderer = controller.createPlaybackRenderer();
    if ((roles & editorRendererRole) != 0)
        ownedEditorRenderer = controller.createEditorRenderer();
    if ((roles & editorViewRole) != 0)
        ownedEditorView = controller.createEditorView();

    // The controller is published last: a thread that sees the instance bound also finds its role
    // pointers set, as does didBindToARA.
    playbackRenderer = ownedPlaybackRenderer.get();
    editorRenderer = ownedEditorRenderer.get();
    editorView = ownedEditorView.get();
    documentController = &controller;
    didBindToARA();
}

void ProcessorExtension::releaseRoles()
{
    // The pointers are cleared before the objects go, so that the getters stop handing out roles
    // about to be destroyed.
    documentController = nullptr;
    playbackRenderer = nullptr;
    editorRenderer = nullptr;
    editorView = nullptr;
    ownedPlaybackRenderer.reset();
    ownedEditorRenderer.reset();
    ownedEditorView.reset();
}
} // namespace ara
