// The editor's track list, its shown track and the small views of a track's
// state (its name, whether it holds work, the open button). Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "core/VelmoraVocalProcessor.h"
#include "daw/AraInstances.h"

namespace
{
constexpr juce::uint32 confirmWindowMs = 4000;
} // namespace

std::vector<VelmoraVocalProcessor*> VelmoraVocalEditor::tracks() const
{
    std::vector<VelmoraVocalProcessor*> list;
    if (processor.standalone)
    {
        list.push_back (&processor);
        for (const auto& child : processor.extraTracks)
            list.push_back (child.get());
        for (auto* other : Instances::get().all())
            if (other != &processor && other->standalone && ! other->isChild)
                list.push_back (other);
        return list;
    }

    if (processor.araDocument != nullptr)
    {
        const auto& registry = araInstances();
        if (const auto it = registry.find (processor.araDocument); it != registry.end())
            list = it->second;
        if (std::find (list.begin(), list.end(), &processor) == list.end())
            list.insert (list.begin(), &processor);
        return list;
    }

    for (auto* other : Instances::get().all())
        if (! other->standalone)
            list.push_back (other);
    if (std::find (list.begin(), list.end(), &processor) == list.end())
        list.insert (list.begin(), &processor);
    return list;
}

void VelmoraVocalEditor::selectTrack (VelmoraVocalProcessor* p)
{
    auto* next = p != nullptr ? p : &processor;
    if (next == shown)
        return;
    shown = next;
    refreshOpenButton();
    adoptAnalysis();
    refreshOtherTracks();
}

juce::String VelmoraVocalEditor::trackName (const VelmoraVocalProcessor& track, int index) const
{
    if (track.trackName.isNotEmpty())
        return track.trackName;
    if (track.takeFilePath.isNotEmpty())
        return juce::File (track.takeFilePath).getFileNameWithoutExtension();
    return "Track " + juce::String (index + 1);
}

bool VelmoraVocalEditor::trackHasWork() const
{
    auto& t = *shown;
    if (! t.retuner->currentEdits().empty())
        return true;
    {
        const std::lock_guard<std::mutex> lock (t.stateLock);
        if (! t.harmonies.empty() || t.keptNewerState.getSize() > 0)
            return true;
    }
    if (t.historyCount > 1)
        return true;
    if (const auto analysis = t.retuner->analysis(); analysis != nullptr && (analysis->edited || analysis->hasSungTimes()))
        return true;
    return t.archiveIsNewer;
}

void VelmoraVocalEditor::adoptAnalysis() {}

void VelmoraVocalEditor::refreshTrackTabs() {}

void VelmoraVocalEditor::refreshOtherTracks() {}

void VelmoraVocalEditor::refreshOpenButton()
{
    const bool pending = openClickTime != 0 && millisecondClock() - openClickTime < confirmWindowMs;
    const bool hasTake = shown->analysis.result() != nullptr || shown->takeName.isNotEmpty();
    const juce::String text = pending ? juce::String ("Click again to replace: the edits go")
                              : hasTake ? juce::String::fromUTF8 ("Replace audio\xe2\x80\xa6")
                                        : juce::String::fromUTF8 ("Open audio\xe2\x80\xa6");
    if (text == openButton.getButtonText())
        return;
    openButton.setButtonText (text);
    openButton.setTooltip (hasTake ? "Another file in place of this track's (its notes and edits go). For one more track: + Add audio"
                                   : "A file to transcribe and edit");
    resized();
}
