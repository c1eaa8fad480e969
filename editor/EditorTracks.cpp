// The tracks the editor knows: the list (made afresh at each call), each
// track's name, the lead that harmonies and the Match step follow, the tabs
// with their states and hint, the other tracks' notes drawn behind the roll,
// the quiet flags of Solo, and the instances that come and go. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "processor/VelmoraVocalProcessor.h"

std::vector<VelmoraVocalProcessor*> VelmoraVocalEditor::tracks() const
{
    std::vector<VelmoraVocalProcessor*> list;
    if (processor.standalone)
    {
        // The extra-track list changes only on the message thread, so it is
        // read without the track lock.
        list.push_back (&processor);
        for (const auto& child : processor.extraTracks)
            list.push_back (child.get());
        for (auto* other : Instances::get().all())
            if (other->standalone && ! other->isChild && std::find (list.begin(), list.end(), other) == list.end())
                list.push_back (other);
        return list;
    }

    // Every plug-in instance of the same ARA document or of none; every
    // plug-in instance when this one is bound to no document.
    for (auto* other : Instances::get().all())
        if (! other->standalone
            && (processor.araDocument == nullptr || other->araDocument == nullptr || other->araDocument == processor.araDocument))
            list.push_back (other);
    return list;
}

VelmoraVocalProcessor* VelmoraVocalEditor::trackWithId (const juce::String& id) const
{
    const auto list = tracks();
    const auto found = std::find_if (list.begin(), list.end(), [&id] (const VelmoraVocalProcessor* t) { return t->instanceId == id; });
    return found != list.end() ? *found : nullptr;
}

juce::String VelmoraVocalEditor::trackName (const VelmoraVocalProcessor& track, int index) const
{
    if (track.trackName.isNotEmpty())
        return track.trackName;
    // Reading the published result takes the analysis mutex, which a const
    // track cannot lend; nothing of the track changes.
    if (const auto result = const_cast<VelmoraVocalProcessor&> (track).analysis.result(); result != nullptr && result->name.isNotEmpty())
        return result->name.containsChar ('.') ? result->name.upToLastOccurrenceOf (".", false, false) : result->name;
    if (track.takeFilePath.isNotEmpty())
        return juce::File (track.takeFilePath).getFileNameWithoutExtension();
    return "Track " + juce::String (index + 1);
}

VelmoraVocalProcessor* VelmoraVocalEditor::leadTrack() const
{
    const auto list = tracks();
    const auto publishes = [] (VelmoraVocalProcessor* t) { return t->analysis.result() != nullptr; };
    if (chosenLead != nullptr && chosenLead != shown && std::find (list.begin(), list.end(), chosenLead) != list.end()
        && publishes (chosenLead))
        return chosenLead;
    for (auto* t : list)
        if (t != shown && publishes (t))
            return t;
    return nullptr;
}

bool VelmoraVocalEditor::matchStillCurrent (const MatchRecord& record) const
{
    if (record.track != shown)
        return false;
    auto* lead = leadTrack();
    return lead != nullptr && record.lead == lead && record.appliedAnalysis == shown->analysis.result()
           && record.appliedEdits == noteView.edits;
}

void VelmoraVocalEditor::refreshTrackTabs()
{
    const auto list = tracks();
    TrackTabs::Contents contents;
    contents.tabs.reserve (list.size());
    for (size_t i = 0; i < list.size(); ++i)
    {
        auto& t = *list[i];
        juce::String state;
        if (t.analysis.busy.load())
            state = "transcribing";
        else if (t.renderBypass.load())
            state = "edits off";
        else if (t.standalone && t.trackMuted.load())
            state = "muted";
        contents.tabs.push_back ({ &t, trackName (t, (int) i), state });
    }

    if (list.size() >= 3)
    {
        if (! otherTracksShown)
            contents.hintText = "Other tracks hidden";
        else if (allOthersBehind)
            contents.hintText = "Every other track behind";
        else if (auto* lead = leadTrack(); lead != nullptr)
            contents.hintText = trackName (*lead, (int) (std::find (list.begin(), list.end(), lead) - list.begin())) + " behind";
    }
    contents.shown = shown;
    contents.otherTracksShown = otherTracksShown;
    contents.soloShown = soloShown;
    contents.standalone = processor.standalone;
    trackTabs.setContents (std::move (contents));

    if (const bool visible = list.size() >= 2; visible != trackTabs.isVisible())
    {
        trackTabs.setVisible (visible);
        resized();
    }
}

void VelmoraVocalEditor::refreshOtherTracks()
{
    std::vector<NoteView::OtherTrackNote> notes;
    if (otherTracksShown)
    {
        auto* lead = leadTrack();
        const auto list = tracks();
        for (size_t i = 0; i < list.size(); ++i)
        {
            auto* t = list[i];
            if (t == shown || (lead != nullptr && ! allOthersBehind && t != lead))
                continue;
            const auto result = t->retuner->analysis();
            if (result == nullptr)
                continue;
            const auto name = trackName (*t, (int) i);
            const auto& edits = t->retuner->currentEdits();
            for (size_t n = 0; n < result->notes.size(); ++n)
            {
                const auto& note = result->notes[n];
                const double start = note.start + result->startTime;
                double pitch = note.pitch;
                if (const auto e = edits.find ((int) n); e != edits.end())
                    pitch += e->second.correctionCents (note.pitch) / 100.0;
                notes.push_back ({ start, start + note.duration, pitch, name, t, t == lead });
            }
        }
    }

    if (notes == noteView.otherNotes)
        return;
    noteView.otherNotes = std::move (notes);
    noteView.findClashes();
    noteView.repaint();
}

void VelmoraVocalEditor::muteOtherTracks()
{
    for (auto* track : tracks())
        track->quiet = soloShown && track != shown;
}

void VelmoraVocalEditor::instancesChanged()
{
    refreshTrackTabs();
    refreshOtherTracks();
    if (soloShown)
        muteOtherTracks();
}

void VelmoraVocalEditor::instanceRemoved (VelmoraVocalProcessor* p)
{
    // p is going: every pointer to it is forgotten here, and what may still
    // call back later (menus, the rename alert, the call-out box's rows)
    // finds it no longer listed.
    if (openCallOut != nullptr)
        openCallOut->dismiss();
    if (p == chosenLead)
        chosenLead = nullptr;
    if (p == auditioned)
        stopAudition(); // no longer listed: only forgotten, its audition goes with it
    if (p == lastHarmonyTrack)
        lastHarmonyTrack = nullptr;
    if (p == shown)
        selectTrack (&processor);
    trackViews.erase (p);
}

bool VelmoraVocalEditor::isListed (const VelmoraVocalProcessor* track) const
{
    const auto list = tracks();
    return track != nullptr && std::find (list.begin(), list.end(), track) != list.end();
}

std::function<void()> VelmoraVocalEditor::whileListed (VelmoraVocalProcessor* track,
                                                       std::function<void (VelmoraVocalEditor&, VelmoraVocalProcessor&)> action)
{
    return [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this), id = track->instanceId, action = std::move (action)] {
        if (safe == nullptr)
            return;
        if (auto* t = safe->trackWithId (id))
            action (*safe, *t);
    };
}
