// The edits of the shown track's notes and its undo history: an edit map is
// installed on the note view and the lead Retuner, a note operation turns
// the notes into a new note set that the processor publishes and the window
// adopts at once, and each such change is one step of the history the
// processor keeps. Undo and redo move the shown step and restore what it
// holds. Message thread.

#include "editor/VelmoraVocalEditor.h"
#include "editor/History.h"

#include "core/NoteSet.h"
#include "editor/HarmonyCommands.h"
#include "persistence/WavExport.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/PitchFrames.h"

#include <cmath>
#include <numeric>

namespace
{
/** The note set a step shows, made for the current result: for the same
    take, the current result with the step's notes (so what was measured of
    the take since the step was recorded stays); else the step's result. */
std::shared_ptr<AnalysisResult> noteSetFor (const AnalysisResult& step, const AnalysisResult* current)
{
    if (current == nullptr || current->id != step.id)
        return std::make_shared<AnalysisResult> (step);
    return withNoteSetOf (*current, step);
}
} // namespace

bool sameHistoryStep (const HistoryEntry& a, const HistoryEntry& b)
{
    return a.analysis == b.analysis && a.edits == b.edits && a.scale == b.scale && sameHarmonyVoices (a.harmonies, b.harmonies);
}

void recordHistoryStep (VelmoraVocalProcessor& track, HistoryEntry step)
{
    step.harmonies = voicesOf (track);
    step.scale = track.userKey.load();

    auto& history = track.history;
    if (history.empty())
    {
        history.push_back (std::move (step));
        track.historyIndex = 0;
        return;
    }

    const auto shownIndex = (size_t) std::min<juce::uint64> (track.historyIndex, history.size() - 1);
    if (sameHistoryStep (step, history.at (shownIndex)))
        return;

    history.eraseFrom (shownIndex + 1);
    history.push_back (std::move (step));
    if (history.size() > maxHistorySteps)
        history.eraseFront();
    track.historyIndex = history.size() - 1;
    track.markChanged();
}

// ------------------------------------------------------------------------------

std::vector<int> VelmoraVocalEditor::targetNotes() const
{
    if (! noteView.selection.empty())
        return noteView.selection;

    std::vector<int> all;
    if (const auto result = shown->retuner->analysis(); result != nullptr)
    {
        all.resize (result->notes.size());
        std::iota (all.begin(), all.end(), 0);
    }
    return all;
}

EditMap VelmoraVocalEditor::editTargetNotes (std::function<void (NoteEdit&, int)> change) const
{
    auto edits = noteView.edits;
    for (const int note : targetNotes())
        change (edits[note], note);
    return edits;
}

void VelmoraVocalEditor::applyEdits (const EditMap& edits, bool recordStep)
{
    EditMap cleaned;
    for (const auto& [note, edit] : edits)
        if (! edit.isNeutral())
            cleaned.emplace_hint (cleaned.end(), note, edit);

    // The view's own map holds the cleaned one when cleaning dropped nothing.
    const bool viewHasThem = &edits == &noteView.edits ? cleaned.size() == edits.size() : cleaned == noteView.edits;
    if (! viewHasThem || ! noteView.linesBuilt)
        noteView.setEdits (cleaned);

    auto& retuner = *shown->retuner;
    retuner.post (recordStep ? EditMap (cleaned) : std::move (cleaned)); // only the undo step needs it after
    lastEditGeneration = retuner.getEditGeneration();

    if (recordStep)
    {
        HistoryEntry step;
        step.analysis = retuner.analysis();
        step.words = shown->analysis.syllables();
        step.edits = std::move (cleaned);
        step.selection = noteView.selection;
        pushHistory (std::move (step));
    }
    refreshWords();
}

void VelmoraVocalEditor::applyNoteOps (const noteops::Op& operation)
{
    const auto result = shown->retuner->analysis();
    if (result == nullptr)
        return;

    auto words = shown->analysis.syllables();
    if (words != nullptr && words->result != result)
        words.reset();

    auto entries = noteops::entriesFrom (*result, words.get(), noteView.edits, noteView.selection);
    // Made only for an operation that reads the sung pitch.
    const noteops::SungLine pitch ([&result] { return pitchFramesOf (*result, (int) std::floor (result->duration / 0.01) + 2); });
    if (! operation (entries, pitch))
        return;

    auto applied = noteops::apply (std::move (entries), *result, words.get());
    applied.result->edited = true;

    HistoryEntry step;
    step.analysis = applied.result;
    step.words = applied.syllables;
    step.edits = applied.edits;
    step.selection = applied.selection;
    pushHistory (std::move (step));

    pendingSelection = std::move (applied.selection);
    selectionPending = true;
    publishNotesNow (std::move (applied.result), std::move (applied.syllables), std::move (applied.edits));
}

void VelmoraVocalEditor::publishNotesNow (std::shared_ptr<AnalysisResult> result, std::shared_ptr<Syllables> words, EditMap edits)
{
    auto& track = *shown;
    track.publishNotes (std::move (result), std::move (words), std::move (edits));
    track.adoptAnalysis();
    adoptAnalysis();
    takeLeadResult();
}

void VelmoraVocalEditor::pushHistory (HistoryEntry step)
{
    recordHistoryStep (*shown, std::move (step));
}

bool VelmoraVocalEditor::canStepHistory (int direction) const
{
    const auto& track = *shown;
    if (track.history.empty())
        return false;
    return direction > 0 ? track.historyIndex + 1 < track.history.size() : track.historyIndex > 0;
}

void VelmoraVocalEditor::stepHistory (int direction)
{
    if (! canStepHistory (direction))
        return;

    auto& track = *shown;
    track.historyIndex = direction > 0 ? track.historyIndex + 1 : track.historyIndex - 1;
    track.markChanged();

    const auto shownIndex = (size_t) track.historyIndex;
    const auto& step = track.history.at (shownIndex);
    track.userKey.exchange (step.scale);

    bool voicesChanged = false;
    {
        const std::lock_guard<std::mutex> lock (track.stateLock);
        if (! sameHarmonyVoices (track.harmonies, step.harmonies))
        {
            track.harmonies = step.harmonies;
            voicesChanged = true;
        }
    }
    if (voicesChanged)
    {
        ++track.editGeneration;
        refreshHarmonies();
    }

    auto& retuner = *track.retuner;
    const auto current = retuner.analysis();
    if (step.analysis != nullptr && step.analysis != current)
    {
        auto analysis = noteSetFor (*step.analysis, current.get());
        auto words = step.words != nullptr ? std::make_shared<Syllables> (*step.words) : nullptr;
        auto edits = step.edits;
        pendingSelection = step.selection;
        selectionPending = true;
        track.history.setNotes (shownIndex, analysis, words);
        publishNotesNow (std::move (analysis), std::move (words), std::move (edits));
    }
    else
    {
        noteView.setEdits (step.edits);
        retuner.post (step.edits);
        lastEditGeneration = retuner.getEditGeneration();
    }
    refreshWords();
}
