// The least form of the shown track's history, its lead track and the
// installation of an edit map, as the scale, harmony and Match commands use
// them: a step is appended after the one shown (later steps dropped), the
// lead is the chosen track or the first other track with a result.
// Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "core/VelmoraVocalProcessor.h"

// Installs an edit map in the shown track and keeps the steps its history can move between. An
// edit enters at applyEdits, which updates the note view, posts the map to the track's retuner
// and, when asked, calls recordStep; that adds the harmonies and the key and hands everything to
// pushHistory. A step therefore holds a complete state, not a difference from the one before. With
// five steps and the third shown (index 2), a push keeps three and the new step becomes index 3 of
// four.
void VelmoraVocalEditor::pushHistory (std::shared_ptr<AnalysisResult> result, std::shared_ptr<Syllables> words, EditMap edits,
                                      std::vector<int> selection, std::vector<HarmonyVoice> voices, int scaleId)
{
    auto& track = *shown;
    HistoryEntry step;
    step.analysis = std::move (result);
    step.words = std::move (words);
    step.edits = std::move (edits);
    step.selection = std::move (selection);
    step.harmonies = std::move (voices);
    step.scale = scaleId;
    if (! track.history.empty())
        track.history.resize ((size_t) juce::jlimit (0, (int) track.history.size(), track.historyIndex + 1));
    step.index = (int) track.history.size();
    track.history.push_back (std::move (step));
    track.historyCount = (int) track.history.size();
    track.historyIndex = track.historyCount - 1;
}

bool VelmoraVocalEditor::canStepHistory (int direction) const
{
    const auto& track = *shown;
    if (track.history.empty())
        return false;
    return direction < 0 ? track.historyIndex > 0 : track.historyIndex + 1 < (int) track.history.size();
}

VelmoraVocalProcessor* VelmoraVocalEditor::leadTrack() const
{
    const auto list = tracks();
    // The list is searched before chosenLead is dereferenced, so a pointer to a track that is no
    // longer listed is only compared, and the choice falls through to the first other track with a
    // result.
    if (chosenLead != nullptr && chosenLead != shown && std::find (list.begin(), list.end(), chosenLead) != list.end()
        && chosenLead->analysis.result() != nullptr)
        return chosenLead;
    for (auto* track : list)
        if (track != shown && track->analysis.result() != nullptr)
            return track;
    return nullptr;
}

bool VelmoraVocalEditor::matchStillCurrent (const MatchRecord& record) const
{
    const auto* lead = leadTrack();
    return record.track == shown && lead != nullptr && record.lead == lead
           && record.appliedAnalysis == shown->analysis.result() && record.appliedEdits == noteView.edits;
}

void VelmoraVocalEditor::applyEdits (EditMap& edits, bool record)
{
    EditMap cleaned;
    for (const auto& [note, edit] : edits)
        if (! edit.isNeutral())
            cleaned.emplace (note, edit);
    if (cleaned != noteView.edits || ! noteView.linesBuilt)
    {
        noteView.edits = cleaned;
        noteView.rebuildLines();
        noteView.findClashes();
        noteView.repaint();
    }
    auto& retuner = *shown->retuner;
    retuner.post (cleaned);
    // Read after the post, so that the timer does not take this edit for one made elsewhere and
    // load it back into the note view.
    lastEditGeneration = retuner.getEditGeneration();
    if (record)
        recordStep (retuner.analysis(), shown->analysis.syllables(), cleaned, noteView.selection);
    refreshWords();
}

void VelmoraVocalEditor::recordStep (std::shared_ptr<AnalysisResult> result, std::shared_ptr<Syllables> words, EditMap edits,
                                     std::vector<int> selection)
{
    std::vector<HarmonyVoice> voices;
    {
        // Only the copy is made under the lock, which is released before the step is built and
        // pushed.
        const std::lock_guard<std::mutex> lock (shown->stateLock);
        voices = shown->harmonies;
    }
    pushHistory (std::move (result), std::move (words), std::move (edits), std::move (selection), std::move (voices),
                 shown->userKey.load());
}
