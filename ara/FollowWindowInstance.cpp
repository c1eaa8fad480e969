// An ARA take whose own window is closed plays the render of the first other
// instance of its document whose window is open, while both are composed of
// the same regions: the user hears the edits being made. Its own snapshots
// wait aside meanwhile and come back when that ends. Message thread (the
// processor's timer).

#include "core/SnapshotLock.h"
#include "daw/AraInstances.h"
#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
// The first other instance of the document with its window open.
VelmoraVocalProcessor* instanceWithWindow (const VelmoraVocalProcessor& self)
{
    const auto& registry = araInstances();
    const auto entry = registry.find (self.araDocument);
    if (entry == registry.end())
        return nullptr;
    for (auto* other : entry->second)
        if (other != &self && other->getActiveEditor() != nullptr)
            return other;
    return nullptr;
}
} // namespace

void VelmoraVocalProcessor::followWindowInstance()
{
    const bool wasFollowing = playingOther.load();

    VelmoraVocalProcessor* shown = nullptr;
    if (araComposed.load() && getActiveEditor() == nullptr && araDocument != nullptr)
        shown = instanceWithWindow (*this);

    const bool follow = shown != nullptr && shown->araComposed.load() && sameRegions (shown->takeRegions, takeRegions);
    OwnSnapshots play;
    if (follow)
    {
        {
            SnapshotWriteLock lock (shown->snapshotLock);
            play = { shown->retunedInPlay, shown->editedNotes, shown->harmonyMix, shown->renderBypass.load() };
        }
        hearAsSung = shown->hearAsSung.load();
        guideMix = shown->guideMix.load();
        if (! wasFollowing)
            writeAraLog (*this, "playing the render of the instance with the window (its edits)");
    }
    else if (wasFollowing)
    {
        play = std::move (ownSnapshots);
        writeAraLog (*this, "playing its own render again");
    }
    else
    {
        return;
    }

    OwnSnapshots released;
    {
        const std::lock_guard<std::mutex> rebuild (rebuildMutex);
        if (follow && ! wasFollowing)
            ownSnapshots = { retunedInPlay, editedNotes, harmonyMix, renderBypass.load() };

        if (play.render != retunedInPlay || play.notes != editedNotes || play.bypass != renderBypass.load() || play.mix != harmonyMix)
        {
            SnapshotWriteLock lock (snapshotLock);
            if (play.render != retunedInPlay)
                pieceCursor = 0;
            released.render = std::exchange (retunedInPlay, play.render);
            released.notes = std::exchange (editedNotes, play.notes);
            renderBypass = play.bypass;
            if (play.mix != harmonyMix)
            {
                released.mix = std::exchange (harmonyMix, play.mix);
                harmonyCursors.fill (0);
            }
        }
        playingOther = follow;
    }

    if (! follow)
        publishEditedNotes(); // a render of its own made meanwhile
}
