// The harmony display of the shown track, brought up to date in one pass
// after every change of its voices and whenever the processor rebuilt them:
// the audio chip falls back to what is left to drag, the edit panel's rows
// show the voices, and the roll draws each voice's notes as its renderer
// sings them. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "persistence/WavExport.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/HarmonyRetuner.h"

namespace
{
/** The roll's short label of a voice. */
juce::String shortVoiceLabel (const HarmonyVoice& voice)
{
    if (! voice.intervalOverrides.empty())
        return "Harmony";
    const auto up = juce::String::fromUTF8 ("\xe2\x86\x91");
    const auto down = juce::String::fromUTF8 ("\xe2\x86\x93");
    switch (voice.interval)
    {
        case 0: return "Double";
        case 1: return "2nd " + up;
        case 2: return "3rd " + up;
        case 3: return "4th " + up;
        case 4: return "5th " + up;
        case 5: return "6th " + up;
        case 7: return "8ve " + up;
        case -1: return "2nd " + down;
        case -2: return "3rd " + down;
        case -3: return "4th " + down;
        case -4: return "5th " + down;
        case -5: return "6th " + down;
        case -7: return "8ve " + down;
        default: return voice.interval > 0 ? up : down;
    }
}
} // namespace

void VelmoraVocalEditor::refreshHarmonies()
{
    auto& track = *shown;
    const auto voices = voicesOf (track); // a copy: the host's thread may replace the list

    // 1. What the audio chip can still drag.
    if (voices.size() < 2 && dragAllHarmonies)
    {
        dragAllHarmonies = false;
        if (dragHarmonies)
            audioChip.label = "Drag harmony";
        audioChip.repaint();
    }
    if (voices.empty() && dragHarmonies)
    {
        dragHarmonies = false;
        audioChip.label = "Drag audio";
        audioChip.repaint();
    }

    // 2. and 3. The rows, the roll's labels and quiet flags, the notes sung.
    const bool anySolo = std::any_of (voices.begin(), voices.end(), [] (const HarmonyVoice& v) { return v.solo; });
    const auto result = track.retuner->analysis();
    std::vector<EditPanel::HarmonyRow> rows;
    std::vector<juce::String> labels;
    std::vector<bool> quiet;
    std::vector<NoteView::HarmonyNote> notes;
    if (result != nullptr && ! voices.empty())
    {
        const int inUse = track.harmonyCount.load();
        const auto noteCount = (int) result->notes.size();
        for (int i = 0; i < (int) voices.size(); ++i)
        {
            const auto& v = voices[(size_t) i];
            const auto label = v.intervalOverrides.empty() ? harmonyIntervalName (v.interval) : juce::String ("Mixed intervals");
            rows.push_back ({ label, v.muted, v.solo, v.levelDb, v.pan, v.formant });
            labels.push_back (shortVoiceLabel (v));
            quiet.push_back (v.muted || (anySolo && ! v.solo));
            if (i >= (int) track.harmonyRetuners.size() || i >= inUse || track.harmonyRetuners[(size_t) i] == nullptr)
                continue;
            for (const auto& [n, edit] : track.harmonyRetuners[(size_t) i]->voiceEdits)
            {
                if (n < 0 || n >= noteCount)
                    continue;
                const auto& note = result->notes[(size_t) n];
                notes.push_back ({ note.start, note.start + note.duration, note.pitch + edit.correctionCents (note.pitch) / 100.0,
                                   n, i });
            }
        }
    }

    // 4. The edit panel.
    auto& body = editPanel.body;
    const int count = juce::jmin ((int) rows.size(), EditPanel::maxHarmonyRows);
    bool panelChanged = false;
    juce::StringArray names;
    for (int i = 0; i < count; ++i)
    {
        auto row = rows[(size_t) i];
        names.add (row.name);
        row.name += juce::String::fromUTF8 (" \xe2\x96\xbe");
        panelChanged |= editPanel.showHarmonyRow (i, row);
    }
    const double humanize = voices.empty() ? 0.4 : voices.front().humanize;
    const juce::String addText = count > 0 ? "Add another harmony" : "Add a harmony";
    const juce::String summary = count == 0 ? juce::String ("none") : names.joinIntoString (", ");
    panelChanged |= body.characterRow.showValue (humanize);
    if (body.addHarmonyButton.getButtonText() != addText)
    {
        body.addHarmonyButton.setButtonText (addText);
        panelChanged = true;
    }
    if (body.summaries[3] != summary)
    {
        body.summaries[3] = summary;
        editPanel.summarise();
        panelChanged = true;
    }
    if (count != body.harmonyCount)
    {
        body.harmonyCount = count;
        editPanel.relayout();
        body.repaint();
        panelChanged = true;
    }
    if (panelChanged)
        editPanel.repaint();

    // 5. The roll, only on a change.
    if (notes != noteView.harmonyNotes || labels != noteView.voiceNames || quiet != noteView.voiceMuted)
    {
        const bool hoverKept = std::any_of (notes.begin(), notes.end(), [this] (const NoteView::HarmonyNote& h) {
            return h.note == noteView.hoverHarmonyNote && h.voice == noteView.hoverHarmonyVoice;
        });
        noteView.harmonyNotes = std::move (notes);
        noteView.voiceNames = std::move (labels);
        noteView.voiceMuted = std::move (quiet);
        if (! hoverKept)
        {
            noteView.hoverHarmonyNote = -1;
            noteView.hoverHarmonyVoice = -1;
        }
        noteView.repaint();
    }

    // 6.
    lastHarmonyBuilds = track.harmonyEditsVersion;
    lastHarmonyTrack = &track;
}
