// The processor's side of an ARA binding, looked at on every timer tick:
// the roles the host gave the instance, the playback regions that form its
// take, whether they changed or only moved on the timeline together, and
// whether the sources must be read again. Bound instances are registered per
// document in araInstances. Message thread.

#include "ara/ReadAraSources.h"
#include "core/OneShotJobs.h"
#include "core/SnapshotLock.h"
#include "daw/AraInstances.h"
#include "daw/VelmoraDocumentController.h"
#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

#include <algorithm>

namespace
{
const char* wrapperName (int type) noexcept
{
    static constexpr const char* names[] = { "Undefined", "VST", "VST3", "AU", "AUv3", "AAX", "Standalone", "Unity", "LV2" };
    return type >= 0 && type < (int) std::size (names) ? names[type] : "";
}

const juce::String& hostDescription()
{
    static const juce::String description (juce::PluginHostType().getHostDescription());
    return description;
}

// " [start..end s from sourceStart]" for each region, after the count.
juce::String regionsLine (const juce::String& role, const std::vector<TakeRegion>& regions)
{
    juce::String line;
    line.preallocateBytes (role.getNumBytesAsUTF8() + 24 + regions.size() * 32);
    line << role << ": " << (int) regions.size() << " region(s)";
    for (const auto& r : regions)
    {
        char text[96];
        std::snprintf (text, sizeof (text), " [%.2f..%.2f s from %.2f]", r.start, r.end, r.sourceStart);
        line << text;
    }
    return line;
}

// The new regions moved on the timeline together from the old ones, by d.
bool movedTogether (const std::vector<TakeRegion>& now, const std::vector<TakeRegion>& was, double& d)
{
    if (now.empty() || now.size() != was.size())
        return false;
    d = now[0].start - was[0].start;
    for (size_t i = 0; i < now.size(); ++i)
    {
        const auto& a = now[i];
        const auto& b = was[i];
        if (a.source != b.source || ! juce::exactlyEqual (a.sourceStart, b.sourceStart) || ! juce::exactlyEqual (a.sourceEnd, b.sourceEnd)
            || std::abs (a.start - b.start - d) >= 1e-9 || std::abs (a.end - b.end - d) >= 1e-9)
            return false;
    }
    return true;
}
} // namespace

void VelmoraVocalProcessor::didBindToARA()
{
    juce::String roles ("ARA: an instance bound, roles:");
    if (getPlaybackRenderer() != nullptr)
        roles << " playback";
    if (getEditorRenderer() != nullptr)
        roles << " editor-renderer";
    if (getEditorView() != nullptr)
        roles << " editor-view";
    appendAraLog (roles);
}

void VelmoraVocalProcessor::leaveAraInstances()
{
    if (araDocument == nullptr)
        return;
    auto& registry = araInstances();
    if (const auto entry = registry.find (araDocument); entry != registry.end())
    {
        auto& list = entry->second;
        list.erase (std::remove (list.begin(), list.end(), this), list.end());
        if (list.empty())
            registry.erase (entry);
    }
    araDocument = nullptr;
}

void VelmoraVocalProcessor::updateAra()
{
    if (! isBoundToARA())
    {
        writeAraLog (*this, "not bound to ARA (" + hostDescription() + ", " + wrapperName ((int) wrapperType) + ")");
        return;
    }

    // Roles and regions.
    auto* playback = getPlaybackRenderer();
    auto* editor = getEditorRenderer();
    auto* view = getEditorView();
    const std::vector<ara::PlaybackRegion*>* regions = &araRegionScratch;
    araRegionScratch.clear();
    juce::String role;
    ara::DocumentController* controller = nullptr;
    if (playback != nullptr)
    {
        regions = &playback->getPlaybackRegions();
        role = "playback renderer";
        controller = &playback->getDocumentController();
    }
    else if (editor != nullptr)
    {
        regions = &editor->getPlaybackRegions();
        role = "editor renderer";
        controller = &editor->getDocumentController();
    }
    if (view != nullptr)
    {
        if (controller == nullptr)
            controller = &view->getDocumentController();
        if (role.isEmpty())
            role = "editor view";
    }
    if (controller == nullptr)
    {
        writeAraLog (*this, "bound, but in no role");
        return;
    }

    // Registration under the document.
    if (controller != araDocument)
    {
        leaveAraInstances();
        araDocument = controller;
        araInstances()[araDocument].push_back (this);
    }

    rendererWithoutRegions = playback != nullptr && regions->empty();
    if (regions->empty() && playback == nullptr && ! takeRegions.empty())
        return; // the take stays as it is

    // No regions of its own: the view's selection, else the whole document.
    regionsFromDocument = false;
    if (regions->empty() && playback == nullptr)
    {
        if (view != nullptr && getActiveEditor() != nullptr)
            araRegionScratch = view->getViewSelection().getEffectivePlaybackRegions();
        regionsFromDocument = araRegionScratch.empty();
        if (regionsFromDocument)
            for (const auto& sequence : controller->getDocument().getRegionSequences())
                araRegionScratch.insert (araRegionScratch.end(), sequence->getPlaybackRegions().begin(),
                                         sequence->getPlaybackRegions().end());
        regions = &araRegionScratch;
        if (! araRegionScratch.empty())
            role << " (the document's regions)";
    }

    // The regions as the take sees them; every source they use is watched.
    lookedRegions.resize (regions->size());
    for (size_t i = 0; i < regions->size(); ++i)
    {
        const auto* region = (*regions)[i];
        auto& modification = region->getAudioModification();
        auto& source = modification.getAudioSource();
        if (! source.isSampleAccessEnabled())
        {
            const char* name = source.getName();
            writeAraLog (*this, role + ": " + juce::String ((int) regions->size()) + " region(s); a source not readable yet ("
                                    + juce::String::fromUTF8 (name != nullptr ? name : "?") + ")");
            lookedRegions.clear();
            return;
        }
        watchSource (&source);

        auto& r = lookedRegions[i];
        r.source = &source;
        r.start = region->getStartInPlaybackTime();
        r.end = r.start + region->getDurationInPlaybackTime();
        r.sourceStart = region->getStartInAudioModificationTime();
        r.sourceEnd = r.sourceStart + region->getDurationInAudioModificationTime();
        r.modificationId = modification.getPersistentID();
    }

    // One line per change of the binding: the log skips a repeat, and the
    // line is built afresh only when what it says changed.
    if (role != lastLookedRole || ! sameRegions (lookedRegions, lastLookedRegions))
    {
        lastLookedRole = role;
        lastLookedRegions = lookedRegions;
        lastRegionsLine = regionsLine (role, lookedRegions);
    }
    writeAraLog (*this, lastRegionsLine);

    sortByStart (lookedRegions);
    const bool same = sameRegions (lookedRegions, takeRegions);
    if (same)
        for (size_t i = 0; i < takeRegions.size(); ++i)
            if (takeRegions[i].modificationId != lookedRegions[i].modificationId)
                takeRegions[i].modificationId = lookedRegions[i].modificationId; // reaches the archive without a read

    if (lookedRegions.empty() || (same && ! araRecompose) || araReading)
        return;

    // Moved together on the timeline: only the take's start moves, and the
    // notes are published again there.
    if (double d = 0.0; araComposed.load() && ! araRecompose && movedTogether (lookedRegions, takeRegions, d))
    {
        takeRegions = lookedRegions;
        takeStart = takeStart.load() + d;
        if (const auto current = analysis.result(); current != nullptr)
        {
            auto moved = std::make_shared<AnalysisResult> (*current);
            moved->startTime = takeStart.load();
            const auto syllables = analysis.syllables();
            bool rendersOwn = false;
            auto edits = editsInForce (rendersOwn);
            publishNotes (moved, syllables != nullptr ? std::make_shared<Syllables> (*syllables) : nullptr, std::move (edits));
            keepRetunerEdits = rendersOwn;
        }
        return;
    }

    // A new read. A fresh instance first adopts its track's state from the
    // project's archive.
    auto* velmora = ara::DocumentControllerSpecialisation::getSpecialisedDocumentController<VelmoraDocumentController> (controller);
    bool adopt = takeRegions.empty();
    if (adopt)
    {
        const std::lock_guard<std::mutex> lock (analysis.mutex);
        adopt = analysis.currentResult == nullptr && analysis.pending == nullptr && ! analysis.busy.load();
    }
    if (adopt && velmora != nullptr)
    {
        for (const auto& r : lookedRegions)
        {
            const auto stored = velmora->araArchive.find (r.modificationId);
            if (stored == velmora->araArchive.end())
                continue;
            if (const auto block = stored->second; block != nullptr)
            {
                setStateInformation (block->getData(), (int) block->getSize());
                writeAraLog (*this, juce::String::formatted ("the track's notes and edits from the project's ARA archive (%d KB)",
                                                             (int) (block->getSize() / 1024)));
            }
            break;
        }
    }
    if (velmora != nullptr)
        archiveIsNewer = ! velmora->keptArchive.isEmpty();

    araReading = true;
    araReadPending = true;
    araRecompose = false;
    requestedRegions = lookedRegions;

    // The project's rate, else that of another instance of the document, else 48 kHz.
    double rate = captureRate.load();
    if (rate <= 0.0)
    {
        rate = 48000.0;
        for (auto* other : araInstances()[araDocument])
            if (other != this && other->captureRate.load() > 0.0)
            {
                rate = other->captureRate.load();
                break;
            }
    }

    AraReadList readList;
    for (const auto& r : lookedRegions)
    {
        if (readList.count (r.source) != 0)
            continue;
        auto& entry = readList[r.source];
        if (const auto changes = sourceChanges.find (r.source); changes != sourceChanges.end())
            entry.changes = changes->second;
        const auto cached = sourceAudio.find (r.source);
        if (cached != sourceAudio.end() && cached->second != nullptr && juce::exactlyEqual (cached->second->sampleRate, rate)
            && cached->second->sourceSamples == r.source->getSampleCount())
            entry.audio = cached->second;
        else
            entry.reader = std::make_shared<ara::AudioSourceReader> (*r.source);
    }

    // The same regions read again: the job compares what it composes with
    // the take installed now.
    AraInstalledTake installed;
    if (same)
    {
        SnapshotWriteLock lock (snapshotLock);
        installed = { takeAudio0, takeAudio1, takeAudio1 != nullptr };
    }

    const auto job = araReadJob != nullptr ? araReadJob : &readAraSources;
    const bool launched = araReadJobs.launch ([this, job, alive = aliveFlag, list = std::move (readList), regions = lookedRegions, rate,
                                           installed = std::move (installed)]() mutable
                                         { job (this, std::move (alive), std::move (list), std::move (regions), rate, std::move (installed)); });
    if (! launched)
    {
        // No thread for the read: nothing will answer it, so the next tick tries again.
        araReading = false;
        araReadPending = false;
        araRecompose = true;
    }
}
