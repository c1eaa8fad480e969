// The edit panel's texts that need the editor's wider view: the line about
// the one selected note, the take's key on offer, undo and redo, the lead
// and the Match step with its two rows and summary, and the one-time hint
// that the Match step appeared. Each is written only when it differs from
// what the panel shows. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "editor/MatchStep.h"
#include "processor/VelmoraVocalProcessor.h"
#include "ui/Typefaces.h"

#include <cmath>

void VelmoraVocalEditor::refreshEditPanel()
{
    auto& track = *shown;
    auto& panel = editPanel;
    auto& body = editPanel.body;
    const auto result = track.retuner->analysis();

    // 1. The note line.
    juce::String noteLine;
    if (result != nullptr && noteView.selection.size() == 1 && noteView.selection.front() >= 0
        && noteView.selection.front() < (int) result->notes.size())
    {
        const int i = noteView.selection.front();
        const auto& note = result->notes[(size_t) i];
        const auto found = noteView.edits.find (i);
        const NoteEdit edit = found != noteView.edits.end() ? found->second : NoteEdit {};
        const double t = note.pitch + edit.correctionCents (note.pitch) / 100.0;
        const auto u = std::lround (t);
        const int cents = juce::roundToInt ((t - (double) u) * 100.0);
        const int ms = juce::roundToInt (note.duration * 1000.0);
        noteLine << noteName ((int) u) << "  " << (cents >= 0 ? juce::String ("+") : juce::String::fromUTF8 ("\xe2\x88\x92"))
                 << std::abs (cents) << " c" << juce::String::fromUTF8 ("  \xc2\xb7  ") << ms << " ms";
    }
    if (noteLine != body.noteReadout)
    {
        body.noteReadout = noteLine;
        panel.repaint (0, 0, panel.getWidth(), panel.headerBottom);
    }

    // 2. The take's key, on offer while the track uses another scale.
    juce::String takeKey;
    if (result != nullptr && result->key.found && ! result->notes.empty())
    {
        const int keyCode = result->key.number();
        if (track.userKey.load() != keyCode)
            takeKey = scaleName (keyCode);
    }
    if (takeKey != body.takeKeyText)
    {
        body.takeKeyText = takeKey;
        body.takeKeyButton.setButtonText ("Use " + takeKey + " (the take's key)");
        panel.relayout();
        body.repaint();
    }

    // 3. Undo and redo.
    panel.undoButton.setEnabled (canStepHistory (-1));
    panel.redoButton.setEnabled (canStepHistory (1));

    // 4. The lead.
    auto* lead = leadTrack();
    juce::String leadName;
    if (lead != nullptr)
    {
        const auto list = tracks();
        const auto at = std::find (list.begin(), list.end(), lead);
        leadName = trackName (*lead, (int) (at - list.begin()));
    }
    const auto leadText = leadName + juce::String::fromUTF8 (" \xe2\x96\xbe");
    if (body.leadButton.getButtonText() != leadText)
        body.leadButton.setButtonText (leadText);
    body.leadName = leadName;

    // 5. The Match step comes and goes with the lead.
    if ((lead != nullptr) != body.matchOffered)
    {
        body.matchOffered = lead != nullptr;
        if (lead == nullptr && panel.currentStep == EditPanel::matchStep)
            panel.openStep (0);
        panel.relayout();
        panel.repaint();
        body.repaint();
    }

    // 6. The hint, once per window.
    if (lead != nullptr && ! matchHintShown)
    {
        matchHintShown = true;
        noteView.showHint ("New step: Match. Tighten this track to \"" + leadName + "\".");
    }

    // 7. The timing row: the record's amount, else how far the notes already sit.
    double timingValue = 0.0;
    if (matchStillCurrent (timingMatch))
    {
        timingValue = timingMatch.amount;
    }
    else if (lead != nullptr)
    {
        const auto own = track.analysis.result();
        const auto leads = lead->analysis.result();
        if (own != nullptr && leads != nullptr)
        {
            if (own != estimateTrackResult || leads != estimateLeadResult)
            {
                estimateTrackResult = own;
                estimateLeadResult = leads;
                timingEstimate = std::max (timingEstimateOf (*own, matchWarps.warpOf (own, leads)), 0.0);
            }
            timingValue = timingEstimate;
        }
    }

    // 8. and 9. The pitch row, then both shown.
    const double pitchValue = matchStillCurrent (pitchMatch) ? pitchMatch.amount : 0.0;
    body.tightenRow.showValue (timingValue);
    body.followRow.showValue (pitchValue);
    body.tightenShown = timingValue;
    body.followShown = pitchValue;

    // 10. The summary, shown on the tab at once.
    const juce::String summary = timingValue > 0.004 || pitchValue > 0.004 ? "to " + body.leadName : juce::String ("off");
    if (summary != body.summaries[EditPanel::matchStep])
    {
        body.summaries[EditPanel::matchStep] = summary;
        panel.summarise();
    }
}
