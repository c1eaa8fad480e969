// The editor's track list and the names of its tracks. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "core/VelmoraVocalProcessor.h"
#include "daw/AraInstances.h"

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

juce::String VelmoraVocalEditor::trackName (const VelmoraVocalProcessor& track, int index) const
{
    if (track.trackName.isNotEmpty())
        return track.trackName;
    if (track.takeFilePath.isNotEmpty())
        return juce::File (track.takeFilePath).getFileNameWithoutExtension();
    return "Track " + juce::String (index + 1);
}

void VelmoraVocalEditor::adoptAnalysis() {}

void VelmoraVocalEditor::refreshTrackTabs() {}

void VelmoraVocalEditor::refreshOtherTracks() {}
