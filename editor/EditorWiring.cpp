// The callbacks the editor gives its children, the settings sheet's view of
// the shown track, and the small operations behind them, among them the
// header's update notice and its prompt. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "core/Updater.h"
#include "processor/VelmoraVocalProcessor.h"
#include "settings/UpdateCard.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace
{
/** The analysis found a tempo. */
bool hasTempo (const AnalysisResult& r)
{
    // The flag alone does not settle it, as callers print and round this value: a NaN or negative
    // tempo fails the comparison with zero, an infinite one the last test.
    return r.tempo.valid && r.tempo.bpm > 0.0 && std::isfinite (r.tempo.bpm);
}

/** "92.5 BPM, 4/4", followed by " (its tempo moving with the singer)" when
    there are beats enough for the bars to follow the singer; empty without
    a tempo. */
juce::String singingTempoText (const AnalysisResult* r)
{
    if (r == nullptr || ! hasTempo (*r))
        return {};
    auto text = juce::String (r->tempo.bpm, 1) + " BPM, " + juce::String (r->tempo.beatsPerBar) + "/"
                + juce::String (r->tempo.beatUnit);
    // Three beats or fewer leave the plain text, such as "92.5 BPM, 4/4".
    if (r->beats.size() >= 4)
        text << " (its tempo moving with the singer)";
    return text;
}
} // namespace

void VelmoraVocalEditor::wireNoteView()
{
    noteView.onToolChanged = [this] (int tool) {
        // Pill and roll report to each other, so a tool the pill already shows ends here without
        // another repaint.
        if (toolPill.tool == tool)
            return;
        toolPill.tool = tool;
        toolPill.repaint();
    };
    toolPill.onChange = [this] (int tool) { noteView.setTool (tool); };
    noteView.onViewChanged = [this] {
        spectrumStrip.followView();
        overview.followView();
        laneStrip.followView();
    };
    noteView.onStatusChanged = [this] {
        // The status takes the bottom 24 pixels: in an editor 600 high, 576 to 600 is repainted.
        // Below 24 the top of that strip would be negative, so the whole editor is repainted.
        if (getHeight() < 24)
            repaint();
        else
            repaint (0, getHeight() - 24, getWidth(), 24);
    };
    // The edit maps, the audition and the note operations are bound by
    // wireNoteCommands (editor/NoteCommands.cpp), the harmony notes by
    // wireHarmonyCommands.
}

void VelmoraVocalEditor::wireEditPanel()
{
    // The tools offered depend on the step and on hardTune together, so both are read when the
    // step changes.
    editPanel.onStepChanged = [this] (int step) {
        toolPill.setAvailableTools (EditPanel::toolsFor (step, editPanel.body.hardTune));
    };
    editPanel.onHelp = [this] (int step) { showShortcutSheetAt (step); };
    editPanel.onUndo = [this] { stepHistory (-1); };
    editPanel.onRedo = [this] { stepHistory (1); };
    editPanel.onSplitAtPlayhead = [this] { splitAtPlayhead(); };
    editPanel.onJoin = [this] {
        // The handler is bound elsewhere and looked up at the click, so the order of the wiring
        // calls does not matter; while it is empty the button does nothing.
        if (noteView.onJoinSelected)
            noteView.onJoinSelected();
    };
    editPanel.onWords = [this] { showSidePanel (2); };
    editPanel.onNextToCheck = [this] { noteView.stepToNoteToCheck (false); };
    editPanel.onScaleMenu = [this] { showScaleMenu(); };
    // The callback above covers later changes of step; the step already open during wiring gets
    // its tools here.
    toolPill.setAvailableTools (EditPanel::toolsFor (editPanel.currentStep, editPanel.body.hardTune));
}

void VelmoraVocalEditor::wireStripsAndTabs()
{
    // The tabs hold plain pointers from their last refresh. isListed only compares addresses
    // against a fresh list, so a track that has gone is never dereferenced.
    trackTabs.onSelectTrack = [this] (VelmoraVocalProcessor* track) {
        if (isListed (track))
            selectTrack (track);
    };
    trackTabs.onTrackMenu = [this] (VelmoraVocalProcessor* track) { showTrackMenu (track); };
    trackTabs.onOtherTracks = [this] (bool show) { showOtherTracksMenu (show); };
    trackTabs.onMix = [this] (juce::Rectangle<int> button) { showMixPanel (button); };
    trackTabs.onSolo = [this] (bool on) {
        // The flag must be set first: muteOtherTracks reads it to decide who is quiet, and the
        // refresh copies it to the tabs. Switching Solo off takes the same path and clears the
        // quiet flag of each listed track.
        soloShown = on;
        muteOtherTracks();
        refreshTrackTabs();
    };

    spectrumStrip.onModeChanged = [this] (bool envelope) { shown->viewFlagB = envelope; };
    // The spectrum strip asks for its own height, while setUnderRollHeight takes both strips
    // together, so the lane's height is added: 80 wanted over a lane of 60 asks for 140. The lane
    // strip below starts from currentHeight, the sum, and passes its wish on unchanged.
    spectrumStrip.onResize = [this] (int height) { setUnderRollHeight (laneStrip.getHeight() + height); };
    spectrumStrip.onExplain = [this] (const juce::String& title, const juce::String& text, juce::Rectangle<int> area) {
        explain (title, text, area);
    };
    laneStrip.onChanged = [this] { spectrumStrip.repaint(); };
    laneStrip.onHeightWanted = [this] (int height) { setUnderRollHeight (height); };
    laneStrip.currentHeight = [this] { return spectrumStrip.getHeight() + laneStrip.getHeight(); };
}

void VelmoraVocalEditor::setUnderRollHeight (int wanted)
{
    // The strips may take six tenths of the height they share with the roll: 300 of 500. With only
    // 100 to share that would be 60, under the minimum of 96, so the bound is raised to keep the
    // limits of jlimit in order.
    const int bound = juce::jmax (96, (noteView.getHeight() + spectrumStrip.getHeight() + laneStrip.getHeight()) * 6 / 10);
    shown->stripHeight = juce::jlimit (96, bound, wanted);
    resized();
}

void VelmoraVocalEditor::explain (const juce::String& title, const juce::String& text, juce::Rectangle<int> stripArea)
{
    // An empty title is the request to hide the card.
    if (title.isEmpty())
    {
        helpCard.setVisible (false);
        return;
    }
    // The area arrives in the spectrum strip's coordinates, so a caller with an area from another
    // component must convert it first.
    const auto area = getLocalArea (&spectrumStrip, stripArea);
    const int w = juce::jmin (330, getWidth() - 24);
    juce::AttributedString s;
    s.append (title + "\n", semiBoldFont (12.5f), juce::Colour (0xffeeeeee));
    // This nearly flat line is the gap between title and text.
    s.append ("\n", regularFont (4.0f), juce::Colour (0xffeeeeee));
    s.append (text, regularFont (12.0f), juce::Colour (0xffc8c8c8));
    s.setLineSpacing (1.5f);
    s.setJustification (juce::Justification::left);
    s.setWordWrap (juce::AttributedString::byWord);
    helpCard.layout.createLayout (s, (float) (w - 24));
    const int lines = (int) std::ceil (helpCard.layout.getHeight());
    // Centred on the area but kept 12 pixels inside the editor: with a width of 1000 and a centre
    // at 900, the wanted 735 becomes 658.
    const int x = juce::jlimit (12, juce::jmax (12, getWidth() - w - 12), area.getCentreX() - w / 2);
    // The card goes above the area while there is room. An area at 150 with text 80 high gives 36,
    // less than 54, so the card moves below it.
    int y = area.getY() - lines - 34;
    if (y < 54)
        y = area.getBottom() + 10;
    helpCard.setBounds (x - 12, y - 12, w + 24, lines + 48);
    helpCard.setVisible (true);
    helpCard.toFront (false);
    helpCard.repaint();
}

void VelmoraVocalEditor::splitAtPlayhead()
{
    const auto result = shown->analysis.result();
    if (result == nullptr || ! noteView.onSplitNote)
        return;
    // Note times count from the take's start, the playhead from the session's, so the start time
    // is taken off before comparing.
    const double t = shown->playhead.load() - result->startTime;
    for (size_t i = 0; i < result->notes.size(); ++i)
    {
        const auto& n = result->notes[i];
        // Both parts keep more than 20 ms: a note from 1.00 to 1.50 splits strictly between 1.02
        // and 1.48. With the playhead nearer an edge, or between notes, nothing happens.
        if (n.start + 0.02 < t && t < n.start + n.duration - 0.02)
        {
            noteView.onSplitNote ((int) i, t);
            return;
        }
    }
}

void renameAnswered (juce::Component::SafePointer<VelmoraVocalEditor> editor, VelmoraVocalProcessor* track,
                     juce::AlertWindow& alert, int result)
{
    alert.setLookAndFeel (nullptr); // the editor's look may go before the alert does
    if (editor == nullptr || result != 1)
        return;
    // The track may have gone while the alert was open, so its address is looked up in a fresh
    // list before anything is read through it.
    const auto listed = editor->tracks();
    if (std::find (listed.begin(), listed.end(), track) == listed.end())
        return;
    // A blank answer is allowed: trackName then falls back to the take's name.
    track->trackName = alert.getTextEditorContents ("name").trim();
    editor->refreshTrackTabs();
    editor->refreshOtherTracks();
    editor->refreshEditPanel();
}

SettingsSheet::Callbacks VelmoraVocalEditor::settingsCallbacks()
{
    // Every getter and setter acts on the track shown; the processor's
    // fields are atomics, stored with exchanges.
    SettingsSheet::Callbacks c;
    c.barsFrom = [this] { return shown->tempoMode.load(); };
    c.setBarsFrom = [this] (int mode) { shown->tempoMode.exchange (mode); };
    c.tempo = [this] {
        // The default 120 shows the tempo of the singing while there is one.
        const double bpm = shown->manualBpm.load();
        // At exactly 120 a singing tempo of 92.4 shows as 92; a manual 121 is shown as it is.
        if (juce::exactlyEqual (bpm, 120.0))
            if (const auto result = shown->analysis.result(); result != nullptr && hasTempo (*result))
                return (double) juce::roundToInt (result->tempo.bpm);
        return bpm;
    };
    c.setTempo = [this] (double bpm) { shown->manualBpm.exchange (bpm); };
    c.beatsPerBar = [this] { return shown->beatsPerBar.load(); };
    c.setBeatsPerBar = [this] (int beats) { shown->beatsPerBar.exchange (beats); };
    // The temporary holding the result lives until the whole expression ends, so the plain pointer
    // stays valid while the text is built.
    c.singingTempo = [this] { return singingTempoText (shown->analysis.result().get()); };
    c.forgetProfile = [this] { laneStrip.forgetProfile(); };
    c.takesLearnt = [this] { return (int) laneStrip.profile.takes; };
    c.setMidiOptions = [this] (bool snap, bool bend, bool velocity) {
        shown->midiSnap.exchange (snap);
        shown->midiBend.exchange (bend);
        shown->midiVelocity.exchange (velocity);
    };
    c.followPlayhead = [this] { return shown->newFollow.load(); };
    // The setting lives in the track and as a copy in the roll; both change here, and an open
    // sheet is refreshed to match.
    c.setFollowPlayhead = [this] (bool on) {
        shown->newFollow.exchange (on);
        noteView.followPlayhead = on;
        if (settingsSheet != nullptr && settingsSheet->isVisible())
            settingsSheet->refresh();
    };
    c.barsChanged = [this] {
        // No real count is -1, which marks the cache as outdated. This has to come before
        // barGrid(), which works from the same cache.
        barCache.tempoMapCountSeen = -1;
        noteView.setBeatGrid (barGrid());
        noteView.repaint();
        resized();
        repaint();
    };
    return c;
}

BarGrid VelmoraVocalEditor::barGrid()
{
    // The leading colons reach the free function; without them the name would find this member,
    // which takes no arguments.
    return ::barGrid (*shown, barCache);
}

VelmoraVocalProcessor& VelmoraVocalEditor::transportProcessor() const
{
    // A child track is played through the editor's own processor, so its play range and seeks go
    // there.
    return shown->isChild ? processor : *shown;
}

void VelmoraVocalEditor::setOwnPlayRange (double start, double end, bool on)
{
    auto& p = transportProcessor();
    p.ownLoopStart = start;
    p.ownLoopEnd = end;
    p.ownLoop = on;
}

void VelmoraVocalEditor::showShortcutSheetAt (int step)
{
    showShortcutSheet (true);
    shortcutSheet.showPage (ShortcutSheet::buttonsPage);
    // A negative top means the step has no section, and the page is not scrolled.
    if (const int y = shortcutSheet.sectionTop (step); y >= 0)
        shortcutSheet.scrollTo (y < 5 ? 0 : y - 4); // a little room above the step's first entry
}

void VelmoraVocalEditor::showUpdateNotice()
{
    auto& updater = Updater::instance();
    // The state is read once, so that label and tooltip describe the same moment.
    const auto s = updater.state.load();
    const auto version = updater.release().version;
    // A failed update keeps its "Update" label and tells the error in the tooltip. States not
    // named here give an empty text, which hides the button.
    const juce::String text = s == Updater::available || s == Updater::failed ? "Update " + version
                              : s == Updater::downloading                     ? juce::String ("Downloading update")
                              : s == Updater::installerOpened                 ? "Install " + version
                                                                              : juce::String();
    // Compared before the setters below, after which there would be no difference left to see.
    const bool relayout = text != updateButton.getButtonText() || updateButton.isVisible() != text.isNotEmpty();
    updateButton.setButtonText (text);
    updateButton.setTooltip (s == Updater::failed ? updater.errorText()
                                                  : "Velmora Vocal " + version + " is out: what's new, and install it");
    updateButton.setVisible (text.isNotEmpty());
    if (relayout)
        resized();
}

void VelmoraVocalEditor::showUpdatePrompt()
{
    // The box takes ownership of the card and this call returns at once; the area is given in the
    // coordinates of its parent, this editor.
    juce::CallOutBox::launchAsynchronously (std::make_unique<UpdateCard> (Updater::instance()),
                                            getLocalArea (&updateButton, updateButton.getLocalBounds()), this);
}

void VelmoraVocalEditor::showWordNote (int word)
{
    // The number may come from an older list of words, so it is checked against the present one.
    if (word < 0 || word >= (int) wordsOnNotes.size())
        return;
    noteView.showNote (wordsOnNotes[(size_t) word].firstNote);
    // In a plug-in the host owns the transport, so there only the view moves.
    if (processor.standalone)
        transportProcessor().goTo (wordsOnNotes[(size_t) word].start);
}
