// The edit panel's note commands: the fourteen value rows, Natural and Hard
// tune, "Reset all", "Soften s's and breaths", "Use the take's key" and the
// separation row's new decoding of the whole take. Each changes the edits of
// the target notes (the selection, else every note) in the note view's own
// map, then hands it on through applyEdits; only a final change records an
// undo step.
// Message thread; the decoding runs in a job (editor/RedecodeJobs.h).

#include "editor/VelmoraVocalEditor.h"

#include "core/NoteSet.h"
#include "noteeditor/EditWalk.h"
#include "noteeditor/NoteRedecode.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cmath>

namespace
{
constexpr double hardTuneSpeedMs = 20.0; // what hard tune gives a note that pulls at once
constexpr double softenedDb = -12.0;
constexpr double sameSeparation = 1e-6;

/** Changes the targets' edits in the view's map in place (a target left
    neutral loses its entry) and installs the map on the view, rebuilding
    its lines, when that changed anything. */
template <typename Change>
void changeInView (NoteView& view, const std::vector<int>& targets, Change change)
{
    bool changed = false;
    auto& edits = view.edits;
    auto from = edits.begin();
    for (const int note : targets)
    {
        const auto [at, added] = editOfNote (edits, from, note);
        const NoteEdit before = at->second;
        change (at->second, note);
        const bool same = at->second == before;
        if (at->second.isNeutral())
        {
            changed = changed || ! added || ! same;
            from = edits.erase (at);
        }
        else
        {
            changed = changed || ! same;
            from = std::next (at);
        }
    }
    if (changed)
        view.setEdits (std::move (edits)); // moved through, not copied
}
} // namespace

void VelmoraVocalEditor::wireEditCommands()
{
    // A value row stores its value exactly as given in one field of each target.
    const auto row = [this] (double NoteEdit::*field) {
        return [this, field] (double value, bool final) {
            changeInView (noteView, targetNotes(), [field, value] (NoteEdit& e, int) { e.*field = value; });
            applyEdits (noteView.edits, final);
        };
    };
    editPanel.onVibrato = row (&NoteEdit::vibrato);
    editPanel.onDrift = row (&NoteEdit::drift);
    editPanel.onFormant = row (&NoteEdit::formant);
    editPanel.onLevel = row (&NoteEdit::levelDb);
    editPanel.onSpeed = row (&NoteEdit::speedMs);
    editPanel.onHumanize = row (&NoteEdit::humanize);
    editPanel.onAddedVibrato = row (&NoteEdit::addVibrato);
    editPanel.onRate = row (&NoteEdit::vibratoRate);
    editPanel.onLevelEven = row (&NoteEdit::levelEven);
    editPanel.onFadeIn = row (&NoteEdit::fadeInMs);
    editPanel.onFadeOut = row (&NoteEdit::fadeOutMs);
    editPanel.onSibilants = row (&NoteEdit::sibilantsDb);
    editPanel.onBreaths = row (&NoteEdit::breathsDb);
    // The correction pulls towards the track's scale.
    editPanel.onCorrection = [this] (double value, bool final) {
        const int code = shown->userKey.load();
        changeInView (noteView, targetNotes(), [value, code] (NoteEdit& e, int) {
            e.correction = value;
            e.scale = code;
        });
        applyEdits (noteView.edits, final);
    };

    editPanel.onHardTune = [this] (bool on) { setHardTune (on); };
    editPanel.onResetAll = [this] { resetTargetEdits(); };
    editPanel.onSoften = [this] { softenTargets(); };
    editPanel.onUseTakeKey = [this] { useTakeKey(); };
    editPanel.onSeparation = [this] (double s, bool final) { redecodeNotes (s, final); };
}

void VelmoraVocalEditor::setHardTune (bool on)
{
    const int code = shown->userKey.load();
    changeInView (noteView, targetNotes(), [on, code] (NoteEdit& e, int) {
        if (on && ! e.hardTune && juce::exactlyEqual (e.speedMs, 0.0))
            e.speedMs = hardTuneSpeedMs;
        if (! on)
            e.speedMs = e.humanize = 0.0;
        e.hardTune = on;
        e.scale = code;
    });
    applyEdits (noteView.edits, true);
}

void VelmoraVocalEditor::resetTargetEdits()
{
    auto edits = noteView.edits;
    for (const int note : targetNotes())
        edits.erase (note);
    applyEdits (edits, true);
}

void VelmoraVocalEditor::softenTargets()
{
    changeInView (noteView, targetNotes(), [] (NoteEdit& e, int) { e.sibilantsDb = e.breathsDb = softenedDb; });
    applyEdits (noteView.edits, true);
}

void VelmoraVocalEditor::useTakeKey()
{
    const auto result = shown->retuner->analysis();
    if (result == nullptr || ! result->key.found)
        return;
    setScale (result->key.number());
}

void VelmoraVocalEditor::redecodeNotes (double s, bool final)
{
    const auto result = shown->retuner->analysis();
    if (! final || result == nullptr || ! noteops::canRedecode (*result))
        return;
    if (std::abs (s - result->sensitivity) < sameSeparation)
    {
        // Back to the separation the notes have: a decoding still running is not wanted.
        redecodeJobs.cancel();
        pendingSeparation = -1.0;
        return;
    }

    pendingSeparation = s; // shown by the panel until the new notes are there
    std::shared_ptr<const AnalysisResult> from = result;
    redecodeJobs.start (from, s, [this, trackId = shown->instanceId, from] (std::shared_ptr<AnalysisResult> decoded) {
        installRedecoded (trackId, from, std::move (decoded));
    });
}

void VelmoraVocalEditor::installRedecoded (const juce::String& trackId, const std::shared_ptr<const AnalysisResult>& from,
                                           std::shared_ptr<AnalysisResult> decoded)
{
    // The track may have gone, another may be shown, or its notes changed
    // meanwhile (published and not adopted yet, or adopted).
    auto* track = trackWithId (trackId);
    const auto current = track != nullptr ? track->analysis.result() : nullptr;
    if (decoded == nullptr || track != shown || current == nullptr || track->retuner->analysis() == nullptr
        || ! sameNoteSet (*current, *from) || ! sameNoteSet (*track->retuner->analysis(), *from))
    {
        pendingSeparation = -1.0;
        return;
    }
    // What was measured of the take since (its pictures) stays.
    if (current != from)
        decoded = withNoteSetOf (*current, *decoded);

    auto edits = noteops::carriedEdits (*from, *decoded, noteView.edits);
    HistoryEntry step;
    step.analysis = decoded;
    step.edits = edits;
    pushHistory (std::move (step));
    publishNotesNow (std::move (decoded), nullptr, std::move (edits));
}
