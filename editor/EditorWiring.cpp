// The callbacks the editor gives its children, the settings sheet's view of
// the shown track, and the small operations behind them. Operations whose
// behaviour comes with a later part of the editor are kept here as
// documented no-ops, so the wiring already calls them. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "core/VelmoraVocalProcessor.h"
#include "settings/Updater.h"

void VelmoraVocalEditor::wireNoteView()
{
    noteView.onToolChanged = [this] (int tool) {
        toolPill.tool = tool;
        toolPill.repaint();
    };
    toolPill.onChange = [this] (int tool) { noteView.setTool (tool); };
    // The note commands, the edits and the harmony notes are the note
    // editor's; their callbacks come with it.
}

void VelmoraVocalEditor::wireEditPanel()
{
    editPanel.onStepChanged = [this] (int step) {
        toolPill.setAvailableTools (EditPanel::toolsFor (step, editPanel.hardTune));
    };
    editPanel.onHelp = [this] (int) {
        showShortcutSheet (true);
        shortcutSheet.showPage (ShortcutSheet::buttonsPage);
    };
    toolPill.setAvailableTools (EditPanel::toolsFor (editPanel.currentStep, editPanel.hardTune));
}

void VelmoraVocalEditor::wireStripsAndTabs()
{
    trackTabs.onSelectTrack = [this] (VelmoraVocalProcessor* track) { selectTrack (track); };
    trackTabs.onSolo = [this] (bool on) {
        soloShown = on;
        muteOtherTracks();
    };

    spectrumStrip.onModeChanged = [this] (bool envelope) { shown->viewFlagB = envelope; };
    spectrumStrip.onResize = [this] (int height) {
        shown->stripHeight = juce::jmax (0, height);
        resized();
    };
    spectrumStrip.onExplain = [this] (const juce::String& title, const juce::String& text, juce::Rectangle<int> area) {
        if (title.isEmpty())
        {
            helpCard.setVisible (false);
            return;
        }
        juce::AttributedString s;
        s.append (title + "\n", juce::Colour (0xffeeeeee));
        s.append (text, juce::Colour (0xffb0b0b0));
        helpCard.layout.createLayout (s, 300.0f);
        const auto h = (int) std::ceil (helpCard.layout.getHeight()) + 24;
        const auto at = area + spectrumStrip.getPosition();
        helpCard.setBounds (juce::jmin (at.getRight(), getWidth() - 324), juce::jmax (0, at.getY() - h), 324, h);
        helpCard.setVisible (true);
        helpCard.toFront (false);
    };
    laneStrip.onChanged = [this] { spectrumStrip.repaint(); };
    laneStrip.onHeightWanted = [this] (int height) {
        shown->stripHeight = juce::jmax (0, height);
        resized();
    };
    laneStrip.currentHeight = [this] { return spectrumStrip.getHeight(); };
}

SettingsSheet::Callbacks VelmoraVocalEditor::settingsCallbacks()
{
    SettingsSheet::Callbacks c;
    c.barsFrom = [this] { return shown->tempoMode.load(); };
    c.setBarsFrom = [this] (int mode) { shown->tempoMode = mode; };
    c.tempo = [this] { return shown->manualBpm.load(); };
    c.setTempo = [this] (double bpm) { shown->manualBpm = bpm; };
    c.beatsPerBar = [this] { return shown->beatsPerBar.load(); };
    c.setBeatsPerBar = [this] (int beats) { shown->beatsPerBar = beats; };
    c.setMidiOptions = [this] (bool snap, bool bend, bool velocity) {
        shown->midiSnap = snap;
        shown->midiBend = bend;
        shown->midiVelocity = velocity;
    };
    c.followPlayhead = [this] { return shown->newFollow.load(); };
    c.setFollowPlayhead = [this] (bool on) { shown->newFollow = on; };
    c.barsChanged = [this] { barCache.tempoMapCountSeen = -1; };
    // The singing tempo, the voice profile's takes and Forget come with the
    // voice profile.
    return c;
}

BarGrid VelmoraVocalEditor::barGrid()
{
    return ::barGrid (*shown, barCache);
}

VelmoraVocalProcessor& VelmoraVocalEditor::transportProcessor() const
{
    return shown->isChild ? processor : *shown;
}

void VelmoraVocalEditor::setOwnPlayRange (double start, double end, bool on)
{
    auto& p = transportProcessor();
    p.ownLoopStart = start;
    p.ownLoopEnd = end;
    p.ownLoop = on;
}

void VelmoraVocalEditor::showSidePanel (int panel)
{
    sidePanel = panel;
    editPanel.setVisible (panel == 1);
    lyricsPanel.setVisible (panel == 2);
    editButton.setToggleState (panel == 1, juce::dontSendNotification);
    wordsButton.setToggleState (panel == 2, juce::dontSendNotification);
    resized();
}

void VelmoraVocalEditor::showShortcutSheet (bool show)
{
    shortcutSheet.setBounds (getLocalBounds());
    shortcutSheet.setVisible (show);
    if (show)
        shortcutSheet.toFront (false);
}

void VelmoraVocalEditor::showSettingsSheet (bool show)
{
    if (show)
        settingsSheet->refresh();
    settingsSheet->setVisible (show);
    if (show)
        settingsSheet->toFront (false);
    gear.active = show;
    gear.repaint();
    resized();
}

std::vector<int> VelmoraVocalEditor::targetNotes() const
{
    if (! noteView.selection.empty())
        return noteView.selection;
    std::vector<int> all;
    if (noteView.analysis != nullptr)
        for (int i = 0; i < (int) noteView.analysis->notes.size(); ++i)
            all.push_back (i);
    return all;
}

void VelmoraVocalEditor::refreshWords()
{
    const auto result = shown->retuner->analysis();
    const bool notes = result != nullptr && ! result->notes.empty();
    if (toolPill.isVisible() != notes)
    {
        toolPill.setVisible (notes);
        notesButton.setVisible (notes);
        refreshOverlays();
    }
}

void VelmoraVocalEditor::refreshOverlays()
{
    const auto roll = noteView.getBounds();
    toolPill.setBounds (roll.getX() + NoteView::keyboardWidth + 8, roll.getY() + NoteView::rulerHeight + 8,
                        ToolPill::numTools * ToolPill::cellWidth, 30);
    notesButton.setBounds (toolPill.getRight() + 8, toolPill.getY(), 84, 30);
}

void VelmoraVocalEditor::refreshHarmonies()
{
    lastHarmonyBuilds = shown->harmonyEditsVersion;
    lastHarmonyTrack = shown;
}

void VelmoraVocalEditor::showUpdateNotice()
{
    // No update is on offer until the update check comes.
    if (updateButton.isVisible())
    {
        updateButton.setVisible (false);
        resized();
    }
}

void VelmoraVocalEditor::muteOtherTracks()
{
    for (auto* track : tracks())
        track->quiet = soloShown && track != shown;
}

// Later parts of the editor (no-ops until they come) -------------------------

void VelmoraVocalEditor::refreshEditPanel() {}
juce::String VelmoraVocalEditor::scaleName (int) const { return {}; }
void VelmoraVocalEditor::pushHistory (std::shared_ptr<AnalysisResult>, std::shared_ptr<Syllables>, EditMap, std::vector<int>,
                                      std::vector<HarmonyVoice>, int)
{
}
int VelmoraVocalEditor::currentNoticeState() { return 0; }
void VelmoraVocalEditor::showNotice() {}
void VelmoraVocalEditor::stopAudition() {}
void VelmoraVocalEditor::findWords() {}
void VelmoraVocalEditor::showNextFoundWord() {}
void VelmoraVocalEditor::showWordNote (int) {}
void VelmoraVocalEditor::showUpdatePrompt() {}
