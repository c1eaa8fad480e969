// The editor's answers to the note view: its edit maps and selection, the
// note audition, a click on another track's note, the harmony note menu and
// the six note operations, which run through applyNoteOps. Message thread;
// the audition request crosses to the track's audition thread through
// Audition::startNote.

#include "editor/VelmoraVocalEditor.h"

#include "processor/VelmoraVocalProcessor.h"
#include "retune/ScaleCodes.h"

#include <cmath>

NoteEdit auditionEditOf (const EditMap& edits, int note, double cents)
{
    const auto found = edits.find (note);
    auto edit = found != edits.end() ? found->second : NoteEdit {};
    edit.cents = cents;
    edit.correction = 0.0;
    return edit;
}

void VelmoraVocalEditor::wireNoteCommands()
{
    noteView.onEditsChanged = [this] (const EditMap& edits, bool commit) {
        if (commit)
            applyEdits (edits, true); // while a gesture runs the view shows its own copy
    };
    noteView.onSelectionChanged = [this] { refreshWords(); };
    noteView.onAuditionNote = [this] (int note, double cents) { auditionNote (note, cents); };
    noteView.onStopAudition = [this] { stopAudition(); };
    noteView.onOtherNoteClicked = [this] (VelmoraVocalProcessor* track, double t, double pitch) {
        selectOtherTrackNote (track, t, pitch);
    };
    noteView.onHarmonyNoteMenu = [this] (int voice, int note) { showHarmonyNoteMenu (voice, note); };

    noteView.onAddNote = [this] (double start, double end, double pitch) { applyNoteOps (noteops::add (start, end, pitch)); };
    noteView.onShiftSelected = [this] (double seconds) { applyNoteOps (noteops::shift (seconds)); };
    noteView.onSetNoteRange = [this] (int note, double start, double end) {
        applyNoteOps (noteops::setRange (note, start, end));
    };
    noteView.onRemoveSelected = [this] { applyNoteOps (noteops::removeMarked()); };
    noteView.onJoinSelected = [this] { applyNoteOps (noteops::joinMarked()); };
    noteView.onSplitNote = [this] (int note, double t) { applyNoteOps (noteops::split (note, t)); };
}

void VelmoraVocalEditor::auditionNote (int note, double cents)
{
    const auto edit = auditionEditOf (noteView.edits, note, cents);
    const auto result = shown->retuner->analysis();
    // The audition counts a new one only for another note than it plays.
    if (result != nullptr && note >= 0 && note < (int) result->notes.size() && shown->audition != nullptr)
        shown->audition->startNote (note, edit);
    auditioned = shown;
}

void VelmoraVocalEditor::selectOtherTrackNote (VelmoraVocalProcessor* track, double t, double pitch)
{
    const auto listed = tracks();
    if (track == nullptr || std::find (listed.begin(), listed.end(), track) == listed.end())
        return;
    selectTrack (track);

    // Only a view that was kept knows the notes this click saw.
    const auto result = lastSeenAnalysis;
    if (result == nullptr || result != shown->retuner->analysis())
        return;

    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < (int) result->notes.size(); ++i)
    {
        const auto& n = result->notes[(size_t) i];
        const double start = n.start + result->startTime;
        if (! (start <= t && t < start + n.duration))
            continue;
        double edited = n.pitch;
        if (const auto e = noteView.edits.find (i); e != noteView.edits.end())
        {
            const double unsnapped = n.pitch + e->second.cents / 100.0;
            edited = unsnapped + (snapToScale (unsnapped, e->second.scale) - unsnapped) * e->second.correction;
        }
        const double distance = std::abs (edited - pitch);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    if (best >= 0)
        noteView.setSelection ({ best });
}
