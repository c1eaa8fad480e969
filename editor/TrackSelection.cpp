// Switching the track the editor shows, and ending a note audition. The
// track left keeps its view (the result on the roll, the selected notes,
// the take of the edit panel's first step) in trackViews until it is shown
// again; its gesture under way and its chosen harmony note end. The
// header's per-track controls are set quietly from the new track, so that
// no callback writes the old track's values into it. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "processor/VelmoraVocalProcessor.h"

void VelmoraVocalEditor::stopAudition()
{
    if (auditioned == nullptr)
        return;
    const auto listed = tracks();
    if (std::find (listed.begin(), listed.end(), auditioned) != listed.end() && auditioned->audition != nullptr)
        auditioned->audition->endNote();
    auditioned = nullptr;
}

void VelmoraVocalEditor::selectTrack (VelmoraVocalProcessor* p)
{
    auto* track = p != nullptr ? p : &processor;
    if (track == shown)
        return;

    stopAudition();

    // A gesture under way and the chosen harmony note were the track left's:
    // neither acts on the track shown, whatever notes it holds.
    if (noteView.dragMode != 0)
        noteView.finishDrag (false);
    noteView.forgetHarmonyNote();

    auto& left = trackViews[shown];
    left.analysis = lastSeenAnalysis;
    left.selection = noteView.selection;
    left.stepTake = lastStepTake;

    pendingSelection.clear();
    selectionPending = false;

    shown = track;

    std::vector<int> selection;
    if (const auto kept = trackViews.find (track); kept != trackViews.end())
    {
        lastSeenAnalysis = kept->second.analysis;
        selection = std::move (kept->second.selection);
        lastStepTake = kept->second.stepTake;
        trackViews.erase (kept);
    }
    else
    {
        lastSeenAnalysis = nullptr;
        const auto held = track->retuner->analysis();
        lastStepTake = held != nullptr ? held->id : 0;
    }

    noteView.liveLine = track->standalone ? nullptr : &track->liveLine;

    keepView = true;
    adoptAnalysis();

    if (lastSeenAnalysis != nullptr && lastSeenAnalysis == track->retuner->analysis())
    {
        noteView.setEdits (track->retuner->currentEdits());
        noteView.setSelection (std::move (selection));
    }
    else
    {
        // The next tick hands the roll the track's result with the
        // selection that goes with it; until then the roll must not keep
        // the selection of the track it left, which that tick would carry
        // over to a result of the same take.
        noteView.setSelection ({});
    }

    noteView.scaleCode = track->userKey.load();
    noteView.followPlayhead = track->newFollow.load();

    guideMix.showValue (juce::jlimit (0.0f, 1.0f, track->guideMix.load()));
    captureButton.setToggleState (track->listening.load(), juce::dontSendNotification);
    (track->hearAsSung.load() ? originalButton : editedButton).setToggleState (true, juce::dontSendNotification);
    spectrumButton.setToggleState (track->newSpectrum.load(), juce::dontSendNotification);

    if (settingsSheet != nullptr && settingsSheet->isVisible())
        settingsSheet->refresh();

    if (soloShown)
        muteOtherTracks();

    refreshTrackTabs();
    refreshOtherTracks();
    resized();
    repaint();
}
