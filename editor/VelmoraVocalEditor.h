#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/DawHost.h"
#include "editor/MatchRecord.h"
#include "editor/MatchStep.h"
#include "editor/MidiChip.h"
#include "editor/MixSlider.h"
#include "editor/Notice.h"
#include "editor/RedecodeJobs.h"
#include "editor/TakePictures.h"
#include "editor/ToolPill.h"
#include "editor/TrackView.h"
#include "link/LinkFolder.h"
#include "noteeditor/EditPanel.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/LyricsPanel.h"
#include "noteeditor/NoteOps.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/Overview.h"
#include "noteeditor/SpectrumStrip.h"
#include "noteeditor/TrackTabs.h"
#include "processor/BarGrid.h"
#include "processor/HistoryEntry.h"
#include "processor/Instances.h"
#include "retune/HarmonyVoice.h"
#include "settings/Gear.h"
#include "settings/HelpCard.h"
#include "settings/SettingsSheet.h"
#include "settings/ShortcutSheet.h"
#include "ui/Buttons.h"
#include "ui/ChipLook.h"
#include "words/WordOnNotes.h"

#include <map>
#include <optional>
#include <memory>
#include <vector>

struct HarmonyVoice;
class MixPanel;
class ScaleEditor;
class VelmoraVocalProcessor;

/*  The processor's window and its file commands.

    Design
    - The editor belongs to the processor that made it (`processor`, the
      main processor in the standalone program) and shows one track at a
      time (`shown`): that processor, one of its extra tracks or, in the
      standalone program, another instance; in the plug-in another instance
      of the same ARA document. The session commands always act on
      `processor`; the audio commands (open, export) on the shown track.
    - Every file command is asynchronous in the same way: the command makes
      one juce::FileChooser, stores it in `chooser` (destroying the previous
      one) and launches it; the chooser's answer calls a member that takes
      the chosen file(s), which tests call directly.
    - Every message box and alert goes through editormessages::show
      (editor/MessageHook.h), which tests replace to see the texts.
    - Every file the commands write goes through the safe write
      (core/SafeFileWrite.h): a failed write leaves the old file.
    - The WAV exports wait for current renders with self-owning timers
      (editor/WavExportTimers.h) that hold the editor by a SafePointer and
      check that their track is still one of `tracks` at every tick.

    - The window polls: a 16 ms timer (editor/EditorTimer.cpp) compares what
      the shown track, its Analysis, its lead Retuner and the host report
      with what the window last showed and hands the children only what
      changed, so a tick in which nothing changed repaints nothing. Besides
      the timer the editor hears only the owner's analysis adoption, the
      Instances registry and the Updater.
    - Children and state are members in construction order (below); the
      destructor undoes the registrations, clears the owner's adoption hook
      and drops the look-and-feel before any child goes.
    - A finished analysis reaches the views in one pass (adoptAnalysis,
      editor/Adoption.cpp): the owner's Analysis calls it after the
      processor's own adoption, the timer calls it for another track shown.
      It compares before it hands over, so an adoption of the same result
      rebuilds neither the strips' pictures nor the lanes.
    - Every change of the shown track's notes goes through the edit and
      history operations (editor/History.cpp): an edit map is installed on
      the note view and the lead Retuner, note operations publish a new
      note set through the processor and adopt it at once (so the next
      operation works from it), and each change is one undo step in the
      processor's history, which outlives the window.
    - The track list is made afresh at each call (editor/EditorTracks.cpp);
      only the tabs and the note view keep copies, to compare with.
    - What answers later (the menus, the rename alert, the mix rows, the
      scale editor) keeps the editor by a SafePointer and its track by id,
      or by a pointer it only compares, and acts only while the track is
      still listed; instanceRemoved forgets every pointer to a track that
      goes and closes the open call-out box.
    - The update button's prompt comes with the update check: it is
      declared here and does nothing yet (editor/EditorWiring.cpp); the
      button is wired to it already.
    - Replacing a take that holds work always takes a second action within
      4 s (the same file dropped again, or a second click of "Open audio"):
      dropTime and openClickTime hold the first one's time on the 32-bit
      millisecond counter, and every difference with now is taken in
      unsigned 32-bit arithmetic, so it stays right across the wrap.
    - The editor takes back the keyboard focus after a click outside a text
      field (mouseDown, heard from every child), so its shortcuts work again
      after the find field was used. A key it does not use is passed on.

    Threads: message thread only. The editor never holds a processor's lock
    across a call into it; the exports copy the harmony mix pointer under
    the snapshot lock only (persistence/WavExport.h). It reads the shown
    track's atomics without a lock and the published analysis, words and
    render only through the Analysis and Retuner accessors. */
class VelmoraVocalEditor : public juce::AudioProcessorEditor,
                           public juce::FileDragAndDropTarget,
                           public juce::Timer,
                           private Instances::Listener,
                           public juce::ChangeListener
{
public:
    explicit VelmoraVocalEditor (VelmoraVocalProcessor&);
    ~VelmoraVocalEditor() override;

    /** The frame of the layout behind the children: the bands, the
        wordmark, the take's name and summary, the find field's backdrop,
        the status block and the status line (editor/EditorPaint.cpp). */
    void paint (juce::Graphics&) override;
    /** The status line along the bottom edge: the tempo in use at the
        right, what lies under the pointer in the roll (or a hint) at the left. */
    void paintStatusLine (juce::Graphics& g, juce::Rectangle<int> area);
    /** "bar N · B" of time t (seconds on the host timeline) in the shown
        track's bar grid; empty without a grid or before its first bar. */
    juce::String positionText (double t);
    /** One item of the status line's readout: its text, font, colour and
        the gap after it. */
    struct StatusItem
    {
        juce::String text;
        juce::Font font;
        juce::Colour colour;
        int gap = 0;
    };
    /** The status line's tempo block, label and value ("DAW tempo",
        "120 BPM  4/4"); both empty when there is none. */
    std::pair<juce::String, juce::String> statusTempo();
    /** The status line's left readout: what lies under the pointer in the
        roll (time, bar, the note or the sung pitch there) or the hint. */
    std::vector<StatusItem> statusReadout();
    /** The header's take name: the take's without its extension, else the
        DAW track's; and the summary of its analysis (key, tempo, metre,
        length, notes), empty without one. */
    juce::String headerTakeName();
    juce::String headerSummary();
    /** Places the children (editor/EditorLayout.cpp). */
    void resized() override;
    /** The window's keys (editor/KeyboardShortcuts.cpp): an open sheet
        takes only the keys that close it, then the editor's shortcuts, then
        the note view's own keys; false passes the key on (to the host in a
        DAW). */
    bool keyPressed (const juce::KeyPress&) override;
    /** A click outside a text field gives the keyboard back to the editor,
        so that the shortcuts work again after the find field was used. */
    void mouseDown (const juce::MouseEvent&) override;
    /** Repaints the header band (the find field's frame). */
    void focusOfChildComponentChanged (FocusChangeType) override;
    /** The 16 ms follow-up of the shown track (editor/EditorTimer.cpp). */
    void timerCallback() override;
    /** When the lead Retuner holds another result than the window last
        saw: the roll takes the Retuner's edits and the selection (the one a
        note operation left pending, or the old one carried to the same
        notes of the same take), and another take begins a history of its
        own. The timer's step 9, and the end of publishNotesNow. Message
        thread. */
    void takeLeadResult();
    /** The Updater's change messages: the update offer in the header
        (editor/Notices.cpp). */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Children and state, in construction order ---------------------------------

    /** The processor that made the editor. */
    VelmoraVocalProcessor& processor;

    // Tracks (editor/EditorTracks.cpp) ----------------------------------------

    /** The tracks in display order: standalone, the owning processor, its
        extra tracks, then the other standalone instances; in the plug-in
        every instance of the same ARA document (every plug-in instance when
        not bound to ARA). */
    std::vector<VelmoraVocalProcessor*> tracks() const;
    /** The listed track whose instanceId is id; null when none is. A wait
        that outlives a track keeps its id, not its address, which a track
        made later can take. */
    VelmoraVocalProcessor* trackWithId (const juce::String& id) const;

    /** Makes p (null: the owning processor) the shown track: ends an
        audition, keeps the view of the track left, brings back the view of
        p when it has one, adopts p's analysis and sets the header's
        per-track controls from p (editor/TrackSelection.cpp). */
    void selectTrack (VelmoraVocalProcessor* p);
    /** Ends the note audition that plays, if its track is still listed. */
    void stopAudition();

    /** The track's own name (the DAW's, Rename or a session's); else the
        name of its published analysis before its last "."; else its take
        file's name without its extension; else "Track " and index + 1. */
    juce::String trackName (const VelmoraVocalProcessor& track, int index) const;

    /** The track harmonies and the Match step follow: the chosen lead when
        it is another listed track with a published analysis, else the first
        such track of the list; null when none. */
    VelmoraVocalProcessor* leadTrack() const;

    /** True when the record's Match is what the shown track still shows:
        begun on it, with the lead that leadTrack gives now, the result the
        track publishes now and the note view's edit map. */
    bool matchStillCurrent (const MatchRecord& record) const;

    /** The shown track holds what replacing its take would lose: edits,
        harmony voices, more than one undo step, notes, or notes and edits
        kept for a newer version (editor/OpenFiles.cpp). */
    bool trackHasWork() const;

    /** Brings every view up to date with what the shown track's Analysis
        publishes (result, words, status), fitting the view to a new take
        unless keepView is set (editor/Adoption.cpp). */
    void adoptAnalysis();
    /** The tabs' names, states and hint; the tabs show with two tracks or
        more. Hands them over and repaints only on a difference. */
    void refreshTrackTabs();
    /** The other tracks' notes behind the roll (the lead's, or every other
        track's); handed over only on a difference. */
    void refreshOtherTracks();
    /** Sets the "Open audio" button's text and tooltip from the shown track
        and openClickTime (editor/OpenFiles.cpp). */
    void refreshOpenButton();

    /** The track the editor shows; never null. */
    VelmoraVocalProcessor* shown = nullptr;
    /** The track whose note is being auditioned; null when none. */
    VelmoraVocalProcessor* auditioned = nullptr;

    ChipLook look;
    NoteView noteView;
    PlayButton playButton;
    std::unique_ptr<juce::Drawable> wordmark;
    CaptureButton captureButton;
    juce::TextButton openButton { "Open audio" }, transcribeButton { "Transcribe" }, addButton { "+ Add audio" };

    /** The session file last saved or opened here; empty at first. */
    juce::String sessionFile;

    /** What the audio chip drags and saves: the singing as edited, the
        harmony voices mixed (dragHarmonies) or each harmony voice in a file
        of its own (both set). */
    bool dragHarmonies = false, dragAllHarmonies = false;

    /** Shown while an update is on offer (showUpdateNotice). */
    juce::TextButton updateButton;

    /** Millisecond-counter time of a first "Open audio" click waiting for
        its second click; 0 when none is. */
    juce::uint32 openClickTime = 0;

    MixSlider guideMix;
    MidiChip midiChip, audioChip;
    juce::TextEditor findField;
    juce::TextButton wordsButton { "Words" }, spectrumButton { "Spectrum" }, editedButton { "Edited" },
        originalButton { "Original" };
    EditPanel editPanel;
    ToolPill toolPill;
    PillButton notesButton { "Notes" };
    juce::TextButton editButton { "Edit" };
    juce::uint64 lastEditGeneration = 0;
    /** The Match step's two rows: "Tighten timing" and "Follow pitch movement". */
    MatchRecord timingMatch, pitchMatch;
    /** A selection waiting for the next new result of the lead Retuner. */
    std::vector<int> pendingSelection;
    bool selectionPending = false;
    SpectrumStrip spectrumStrip { noteView };
    Overview overview { noteView };
    Notice notice;
    TrackTabs trackTabs;
    bool otherTracksShown = true, allOthersBehind = false, soloShown = false;
    VelmoraVocalProcessor* chosenLead = nullptr;
    /** Each track's view, kept while another track is shown. */
    std::map<VelmoraVocalProcessor*, TrackView> trackViews;
    juce::int64 lastHarmonyBuilds = -1;
    VelmoraVocalProcessor* lastHarmonyTrack = nullptr;
    LaneStrip laneStrip { noteView };
    /** Measures the two strips' take in jobs; goes before the strips. */
    takepictures::StripJobs stripJobs;
    ShortcutSheet shortcutSheet; // told the running host and whether the program is standalone
    settingsui::Gear gear;
    std::unique_ptr<SettingsSheet> settingsSheet;
    juce::TextButton helpButton { "?" };
    HelpCard helpCard;
    juce::TooltipWindow tooltips { this, 600 };
    LyricsPanel lyricsPanel;
    std::vector<WordOnNotes> wordsOnNotes;
    std::vector<int> foundWords;
    int foundIndex = -1;
    /** 0 nothing beside the roll, 1 the edit panel, 2 the words panel. */
    int sidePanel = 1;
    /** The header's status text and the progress it draws. */
    juce::String statusText;
    double analysisProgress = 0.0;
    bool analysing = false;
    double wordsProgress = -1.0;
    /** The shown track's bars, laid again only when stale. */
    BarGridCache barCache;

    // What the timer last saw (editor/EditorTimer.cpp) ---------------------------
    int tickCount = 0, tabTickCount = 0;
    bool focusGrabbed = false, limitsSet = false;
    std::shared_ptr<AnalysisResult> lastSeenAnalysis;
    std::shared_ptr<AnalysisResult> timingAnalysis;
    bool timingEdited = false;
    bool renderCurrentShown = false;
    int singingNotes = 0, singingTick = 0;
    bool hintShown = false;
    bool renderFailedShown = false;
    int liveLineMark = 0;
    int wordShown = -1;
    bool spectrumChoiceShown = true;
    /** A note separation chosen that the analysis has not taken up yet; -1 none. */
    double pendingSeparation = -1.0;
    int noticeState = 0;
    /** What the edit panel was last handed (showSelection walks every
        target note, so the tick hands it over only on a change). */
    struct PanelInputs
    {
        const AnalysisResult* analysis = nullptr;
        std::vector<int> selection;
        EditMap edits;
        bool rendering = false;
        juce::String scale;
        bool valid = false;
    } panelInputs;
    /** What the last adoption took from the shown track (adoptAnalysis). */
    std::shared_ptr<AnalysisResult> adoptedResult;
    std::shared_ptr<Syllables> adoptedWords;
    juce::String adoptedStatus;
    /** Set by a track selection so that the next adoption keeps the view;
        every adoption clears it. */
    bool keepView = false;
    /** The words search (editor/EditorWords.cpp): the key last searched,
        and the take whose first step the edit panel last opened. */
    juce::String lastSearchKey;
    juce::int64 lastStepTake = 0;
    /** The mix panel or the scale editor, while its call-out box is open. */
    juce::Component::SafePointer<juce::CallOutBox> openCallOut;

    /** The host the empty-roll texts are written for (the running host by
        default; tests put in another). */
    DawHost host = DawHost::current();

    /** The one open file chooser. */
    std::unique_ptr<juce::FileChooser> chooser;

    /** The edit panel's texts (editor/EditPanelTexts.cpp): the "New step:
        Match" hint was shown in this window, and the timing row's estimate
        with the two results it was made from. */
    bool matchHintShown = false;
    std::shared_ptr<AnalysisResult> estimateTrackResult, estimateLeadResult;
    double timingEstimate = 0.0;

    // Texts (editor/StatusTexts.cpp) -------------------------------------------

    /** The status line of the shown track: its analysis status, or why no
        audio reaches it, or that its render failed, with the counts of
        warped and stretched clips. */
    juce::String statusLine();
    /** The title and body of an empty roll in the plug-in, by the track's
        ARA state and the host. */
    std::pair<juce::String, juce::String> emptyRollTexts();

    // Operations the callbacks and the timer call (editor/EditorWiring.cpp
    // unless a file is named; the one marked "later" does nothing yet) ------

    /** The bars of the shown track (processor/BarGrid.h), from barCache. */
    BarGrid barGrid();
    /** The edit panel's summary (the target notes' values, the take's
        separation, the words status, the notes to check, the first step of
        a new take) and the controls over the roll (editor/EditorWords.cpp). */
    void refreshWords();
    /** Brings the audio chip, the edit panel's harmony rows and the roll's
        harmony notes up to date with the shown track's voices and their
        renderers' edit maps (editor/HarmonyDisplay.cpp); hands the roll
        only what changed. */
    void refreshHarmonies();
    /** The edit panel's texts that need the editor's wider view: the note
        line, the take's key, undo and redo, the lead and the Match step
        (editor/EditPanelTexts.cpp); repaints only what changed. */
    void refreshEditPanel();
    // Edits and history of the shown track (editor/History.cpp) -------------

    /** The notes an edit applies to: the selection, else every note of the
        lead Retuner's analysis (none without one). */
    std::vector<int> targetNotes() const;
    /** A copy of the note view's edit map with change applied to the entry
        of every target note (made when missing), in targetNotes' order. */
    EditMap editTargetNotes (std::function<void (NoteEdit&, int)> change) const;
    /** Installs edits without their neutral entries on the note view and
        the lead Retuner; with recordStep, as an undo step too. */
    void applyEdits (const EditMap& edits, bool recordStep);
    /** Runs a note operation on the working notes (with the sung pitch per
        10 ms frame); when it changed them, records the step and publishes
        the new notes with their selection (publishNotesNow). */
    void applyNoteOps (const noteops::Op& operation);
    /** Publishes a note set of the shown track with its words and edits
        and adopts it at once, as the Analysis' queued notice would: the
        lead Retuner, the roll, its edits and the selection waiting in
        pendingSelection all hold it on return, so the next operation,
        even one handled before that notice, works from these notes (the
        notice then finds them adopted). Message thread. */
    void publishNotesNow (std::shared_ptr<AnalysisResult> result, std::shared_ptr<Syllables> words, EditMap edits);
    /** Records an undo step of the shown track (recordHistoryStep); the
        voices and scale id come from the track, whatever the step holds. */
    void pushHistory (HistoryEntry step);
    /** The name of a scale code (editor/ScaleNames.h). */
    juce::String scaleName (int scaleId) const;
    /** The state of the notice card for the shown track now: 4 notes kept
        for a newer version, 5 a damaged (cut) state kept, 1 the edits are
        off, 3 a bounce went out without them, 2 they cannot be heard yet,
        0 none (editor/Notices.cpp). */
    int currentNoticeState();
    /** Stores currentNoticeState in noticeState and shows, fills and places
        the notice card over the roll (hidden for 0). */
    void showNotice();
    /** Places the roll's overlays (the tool pill and the notes pill). */
    void refreshOverlays();
    /** Every track but the shown one is quiet while soloShown is set. */
    void muteOtherTracks();
    /** The update button's text, tooltip and visibility from the Updater's
        state; lays the editor out again when the button's room changes. */
    void showUpdateNotice();
    /** Opens or closes a sheet over the whole window (editor/HeaderCallbacks.cpp);
        opening the settings closes the shortcut sheet. */
    void showShortcutSheet (bool show);
    void showSettingsSheet (bool show);
    /** The "Words" button's click: on opens the words panel, off closes it
        when it is the open one. */
    void wordsButtonClicked();
    /** The answer of the "Keep what is open?" alert: 1 "Save…" saves the
        session as a new file, 2 "Don't save" opens the session chooser,
        anything else does nothing. */
    void keepWhatIsOpenAnswered (int result);
    /** Chooses what is beside the roll (0 nothing, 1 edits, 2 words);
        nothing when that panel is shown already (editor/EditorWords.cpp). */
    void showSidePanel (int panel);
    /** The processor whose transport the shown track follows: the owner for
        an extra track, else the shown track. */
    VelmoraVocalProcessor& transportProcessor() const;
    /** The standalone transport's play range. */
    void setOwnPlayRange (double start, double end, bool on);
    /** Searches the words on notes for the letters of the find field,
        keeping the current match when it still matches (editor/EditorWords.cpp). */
    void findWords();
    /** Shows the matches on the roll and in the words panel, and goes to
        the current one. */
    void markFoundWords();
    /** The find field's Return: the next match, round to the first. */
    void showNextFoundWord();
    /** Shows the note of a word of the words panel (and, in the program,
        goes to it). */
    void showWordNote (int word);
    /** One step back (-1) or forward (+1) in the shown track's history:
        the scale, the harmony voices, the notes (published again, keeping
        what was measured of the take since) or only the edits. */
    void stepHistory (int direction);
    /** Whether stepHistory (direction) has a step to go to. */
    bool canStepHistory (int direction) const;

    // The note view's callbacks (editor/NoteCommands.cpp) ------------------------

    /** The note view's onAuditionNote: plays note as it sounds with its
        edit, moved by cents and not pulled onto the scale; a new audition
        only for another note (or after the last one ended). */
    void auditionNote (int note, double cents);
    /** The note view's onOtherNoteClicked (t on the host timeline, pitch
        MIDI): shows track and, when its view was kept, selects its note at
        t whose edited pitch is nearest; with no note at t the selection
        stays. Nothing for a track that is not listed. */
    void selectOtherTrackNote (VelmoraVocalProcessor* track, double t, double pitch);
    /** The menu of one harmony voice's note at the mouse: its steps, "Back
        to" the voice's own interval and "Take this note out"
        (editor/HarmonyCommands.cpp). */
    void showHarmonyNoteMenu (int voice, int note);
    /** That menu; empty when voice is not a voice of the shown track. Its
        items act only while the same track and take are shown and the
        voice is still there. */
    juce::PopupMenu harmonyNoteMenu (int voice, int note);

    // The tabs' menus and the mix (editor/TrackMenus.cpp) -------------------------

    /** Whether track is one of tracks (it may be gone: only compared). */
    bool isListed (const VelmoraVocalProcessor* track) const;
    /** A menu item's action on track: runs only while the editor exists
        and a listed track still has track's id (editor/EditorTracks.cpp). */
    std::function<void()> whileListed (VelmoraVocalProcessor* track,
                                       std::function<void (VelmoraVocalEditor&, VelmoraVocalProcessor&)> action);
    /** A tab's menu in the standalone program ("Rename…", "Move left",
        "Move right", "Remove this track"); empty in the plug-in and for a
        track that is not listed. */
    juce::PopupMenu trackMenu (VelmoraVocalProcessor* track);
    void showTrackMenu (VelmoraVocalProcessor* track);
    /** The "Rename the track" alert; its answer is renameAnswered. */
    void openRenameDialog (VelmoraVocalProcessor* track);
    /** An extra track moved by offset places among the extra tracks. */
    void moveExtraTrack (VelmoraVocalProcessor* track, int offset);
    /** Removes an extra track, showing the owning track first when it was shown. */
    void removeExtraTrack (VelmoraVocalProcessor* track);
    /** "Remove this track" on the owning track: the first extra track's
        file opens in it with that track's state, name, level and mute, and
        the extra track goes; nothing when its file is not there or does
        not open. */
    void promoteFirstExtraTrack();
    /** "Behind this track's notes": "Nothing", each other track (which also
        becomes the lead) and "Every other track". */
    juce::PopupMenu otherTracksMenu();
    /** The pill's click: with fewer than three tracks it shows or hides the
        other track at once; else it opens otherTracksMenu. */
    void showOtherTracksMenu (bool show);
    /** What is drawn behind the notes; refreshes the tabs, the roll and the edit panel. */
    void setTracksBehind (bool show, bool everyTrack);
    /** The mix rows of every track, bound to their levels and mute flags. */
    std::unique_ptr<MixPanel> makeMixPanel();
    /** Opens makeMixPanel in a call-out box at button (in the tabs' space). */
    void showMixPanel (juce::Rectangle<int> button);

    // The scale menu and the scale editor (editor/ScaleMenu.cpp) ------------------

    /** What a scale menu keeps: the track it was opened for, the take's key
        code (-1 without a key) and the first 16 other instances. */
    struct ScaleMenuChoices
    {
        juce::String trackId;
        int takeKey = -1;
        std::vector<LinkInstance> others;
    };
    ScaleMenuChoices scaleMenuChoices (std::vector<LinkInstance> others) const;
    /** The menu, with the ids 1 every semitone, 2 the take's key, 300 + i
        the other instances, 3 the scale editor, 100 + code the keys. */
    juce::PopupMenu scaleMenu (const ScaleMenuChoices& choices) const;
    /** Opens scaleMenu at the scale button with the instances the link lists. */
    void showScaleMenu();
    /** The menu's answer; nothing once another track is shown or for an id
        the menu did not hold. */
    void scaleMenuChosen (int id, const ScaleMenuChoices& choices);
    /** A scale editor on the shown track's scale, each change of which
        becomes the scale while that track is shown. */
    std::unique_ptr<ScaleEditor> makeScaleEditor();
    /** Opens makeScaleEditor in a call-out box at the scale button. */
    void openScaleEditor();

    // The edit panel's note commands (editor/EditCommands.cpp) -------------------

    /** "Natural" (false) or "Hard tune" (true) on the target notes, one undo step. */
    void setHardTune (bool on);
    /** "Reset all": the target notes back to as sung, one undo step. */
    void resetTargetEdits();
    /** "Soften s's and breaths": -12 dB of both on the target notes, one undo step. */
    void softenTargets();
    /** "Use the take's key": the scale becomes the key the analysis found;
        nothing when it found none. */
    void useTakeKey();
    /** The separation row: with final, decodes the shown track's notes
        again at separation s in a job (nothing when the take cannot be
        decoded again or s is the separation its notes have). */
    void redecodeNotes (double s, bool final);
    /** A new decoding's result: installed with the edits it carries (one
        undo step) only while track trackId is shown and still publishes
        and plays the note set of from (a copy with pictures attached since
        counts, and keeps them). */
    void installRedecoded (const juce::String& trackId, const std::shared_ptr<const AnalysisResult>& from,
                           std::shared_ptr<AnalysisResult> decoded);

    // Scale and harmony steps (editor/ScaleAndHarmonySteps.cpp) -----------------

    /** Makes code the shown track's scale id; the edits that corrected
        toward the old scale follow it (one undo step, only when any moved). */
    void setScale (int code);
    /** The step voice sings on note; 2 for a voice or note that is not there. */
    int harmonyStep (int voice, int note) const;
    /** One note of a voice: its own step (none or the voice's step: it
        follows the voice again) or, with remove, taken out. One undo step. */
    void setHarmonyStep (int voice, int note, std::optional<int> step, bool remove);
    /** The spans (seconds of the take) of the selected notes, sorted, each
        merged into the one before when it starts within 0.3 s of its end. */
    std::vector<std::pair<double, double>> selectedSpans() const;

    // Harmony commands (editor/HarmonyCommands.cpp) -------------------------------
    //
    // Each menu is built by a function tests call; its items carry their
    // actions. The show functions open them asynchronously at their anchor.

    /** The "Add a harmony" menu: the intervals, then the four sets. */
    juce::PopupMenu addHarmonyMenu();
    /** The interval menu of voice v (empty when v is not a voice). */
    juce::PopupMenu voiceMenu (int voice);
    /** "Which track is the lead?": every other track. */
    juce::PopupMenu leadMenu();
    void showAddHarmonyMenu();
    void showVoiceMenu (int voice);
    void showLeadMenu();
    /** A new voice at interval over the selected notes (nothing with four voices). */
    void addHarmony (int interval);
    /** Set 0 ... 3 of the add menu in place of the voices. */
    void useHarmonySet (int set);
    /** Voice v's note n dragged to pitch (MIDI): lands on the nearest scale step. */
    void harmonyNoteDragged (int voice, int note, double pitch);

    // The Match step (editor/MatchStep.cpp) --------------------------------------

    /** One run of a Match row: timing true for "Tighten timing", false for
        "Follow pitch movement"; amount 0 ... 1; final when the drag ended
        or the value was typed. While dragging it runs at most every 120 ms. */
    void runMatch (bool timing, double amount, bool final);
    /** The warp of the last track and lead results the Match step and its
        estimate used (editor/MatchStep.h). */
    MatchWarpCache matchWarps;
    /** The high-resolution millisecond clock of the Match throttle; tests replace it. */
    double (*matchClock)() = &juce::Time::getMillisecondCounterHiRes;
    /** The spectrum strip's pictures of the take it was given (its
        `analysis`), when they must be drawn again: another take than the
        one they show, or other spectrum data (editor/TakePictures.h). */
    void buildSpectrumPictures();
    /** Measures the take the lanes strip was given (its `result`) into it:
        pitch frames, vibrato, tone and ring lanes and ladders
        (editor/TakePictures.h). True when the ladders could be measured,
        so that the notes' vowels can be found. */
    bool measureLanes();
    /** The notes card's "Split at playhead": splits the note the playhead is
        inside, 20 ms clear of its edges, through the note view's split. */
    void splitAtPlayhead();
    /** Stores the height wanted under the roll (96 px up to 60 % of the
        roll and strips) in the shown track and lays the window out. */
    void setUnderRollHeight (int wanted);
    /** The explanation card beside an area of the spectrum strip; an empty
        title hides it. */
    void explain (const juce::String& title, const juce::String& text, juce::Rectangle<int> stripArea);
    /** The shortcut sheet opened at the buttons guide of a step. */
    void showShortcutSheetAt (int step);
    /** The update card in a call-out box pointing at the update button. */
    void showUpdatePrompt();
    /** Ctrl+Shift+O: opens the session chooser, first saving the open
        session to its file, or asking whether to keep what is open when
        files are open that no session file holds (editor/KeyboardShortcuts.cpp). */
    void openSessionCommand();

    enum class DragMode
    {
        singingAsEdited, // "The singing as edited"
        harmoniesMixed,  // "The harmony alone" / "The harmonies alone, mixed"
        eachHarmony      // "Each harmony alone, a file each"
    };
    /** The Drag menu's mode items: sets the mode and the audio chip's label. */
    void setDragMode (DragMode mode);

    // Dropped files (editor/OpenFiles.cpp) ---------------------------------------

    /** True when a path has an audio extension the editor takes. */
    bool isInterestedInFileDrag (const juce::StringArray& paths) override;
    /** Each audio file in turn: in the standalone program a track of its own
        when the owning processor has a take (the last one added is shown),
        else the shown track's take (over work only when the same file is
        dropped again within 4 s). The editor's own drag-outs are refused
        with a hint; in the plug-in the drop ends with a hint to use the DAW. */
    void filesDropped (const juce::StringArray& paths, int x, int y) override;

    /** Millisecond-counter time and path of a first drop over work that
        waits for the same file to be dropped again; 0 when none waits. */
    juce::uint32 dropTime = 0;
    juce::String dropPath;

    // Sessions (editor/SessionCommands.cpp) ---------------------------------------

    /** Writes the owning processor's session safely to file; on success it
        becomes sessionFile. */
    bool saveSession (const juce::String& file);
    /** The save command: as = false saves to sessionFile when there is one. */
    void saveSessionAs (bool as);
    /** Saves to sessionFile; when it cannot be written, says "Not saved"
        and returns false. */
    bool saveToSessionFile();
    /** The save chooser's answer (an empty file: cancelled), saved with the
        ".velmora" extension; a file of that name the chooser did not name
        is replaced only once the user says so (editor/ReplaceQuestion.h). */
    void saveSessionChosen (const juce::File& chosen);
    /** The open command. */
    void openSessionChooser();
    /** The open chooser's answer: checks the file, then replaces the tracks,
        bringing the open ones back when none of the file's could be read. */
    void openSessionFile (const juce::File& chosen);
    /** An "OK" message box attached to the editor. */
    void showMessage (const juce::String& title, const juce::String& message);

    // WAV export (editor/WavExportCommands.cpp) -----------------------------------

    /** The shown track's audio (or harmonies, with dragHarmonies) written to
        file; its path, or "" when it could not be rendered or written. */
    juce::String writeEditedWav (const juce::File& file);
    /** The Drag menu's WAV save item. */
    void saveWavAs();
    /** The save chooser's answer: writes once the renders are current. */
    void exportEditedWav (const juce::File& chosen);
    /** The folder chooser's answer: writes each voice once the renders are current. */
    void exportHarmonyWavs (const juce::File& chosenFolder, const juce::String& prefix);

    // Audio import (editor/ImportCommands.cpp) ------------------------------------

    /** The "Open audio" button's click (a second click within 4 s over work). */
    void chooseTakeFile();
    /** The take chooser's answer. */
    void takeFileChosen (const juce::File& chosen);
    /** The "+ Add audio" button's click. */
    void chooseTrackFiles();
    /** The track chooser's answer, in the chooser's order. */
    void trackFilesChosen (const juce::Array<juce::File>& chosen);

    // MIDI export and drag-out (editor/MidiCommands.cpp, editor/DragOut.cpp) -----
    //
    // The chips' providers write their files on the spot into the drag
    // folder (editor/DragOut.h); the arrows open the MIDI and Drag menus.
    // Each menu is built by a function tests call, and its answer goes to a
    // member tests call with the item's id.

    /** The menus' item ids. */
    enum MenuItem
    {
        saveMidiItem = 1,   // "Save as MIDI file…"
        saveAllMidiItem,    // "Save every track as one MIDI file…"
        snapItem,           // "Snap to the grid (16ths)"
        bendItem,           // "Pitch bend: vibrato and slides"
        velocityItem,       // "Velocity from loudness"
        singingItem,        // "The singing as edited"
        harmoniesMixedItem, // "The harmony alone" / "The harmonies alone, mixed"
        eachHarmonyItem,    // "Each harmony alone, a file each"
        saveWavItem         // the WAV save item
    };

    /** Plugs the providers and menus into the two chips. Called once, by the constructor. */
    void connectDragChips();

    /** "Save as MIDI file…": a save chooser for the shown track's notes;
        nothing without an analysis. */
    void saveMidiAs();
    /** Its answer: writes the notes to chosen with the extension ".mid";
        "Not saved" when the write fails. */
    void saveMidiChosen (const juce::File& chosen);
    /** "Save every track as one MIDI file…": a save chooser for the merge. */
    void saveAllTracksMidiAs();
    /** Its answer: writes the merge to chosen as it is; "Not saved" when the write fails. */
    void saveAllTracksMidiChosen (const juce::File& chosen);

    /** The MIDI chip's menu as it stands now. */
    juce::PopupMenu midiMenu();
    /** The MIDI chip's arrow: shows midiMenu over the chip. */
    void showMidiMenu();
    /** The MIDI menu's answer (0: dismissed). */
    void midiMenuChosen (int item);

    /** The MIDI chip's provider: the shown track's notes in a new file of
        the drag folder; "" when none could be written. */
    juce::String midiDragFile();
    /** The audio chip's single file: the singing as edited or the harmonies
        mixed, by the drag mode; "" (with a hint when the take's audio is
        missing) when none could be written. */
    juce::String wavDragFile();
    /** The audio chip's files: each harmony voice in a new folder of the
        drag folder in the each-harmony mode, else wavDragFile's file. */
    juce::StringArray dragFiles();
    /** The end of an audio chip drag: after a harmony drag, asks whether to
        mute the dragged track's voices here. */
    void afterAudioDrag();

    /** The audio chip's Drag menu as it stands now. */
    juce::PopupMenu dragMenu();
    /** The audio chip's arrow: shows dragMenu over the chip. */
    void showDragMenu();
    /** The Drag menu's answer (0: dismissed). */
    void dragMenuChosen (int item);

    /** Applies change to the shown track's harmony voice index (an index out
        of range changes nothing), tells the renders and refreshes the
        harmony display; with record, adds an undo step
        (editor/ScaleAndHarmonySteps.cpp). */
    void changeHarmonyVoice (int index, const std::function<void (HarmonyVoice&)>& change, bool record);
    /** The same for the voice of a given track (the shown one goes through
        changeHarmonyVoice). */
    void changeHarmonyVoiceOf (VelmoraVocalProcessor& track, int index, const std::function<void (HarmonyVoice&)>& change,
                               bool record);

    // ------------------------------------------------------------------------------

    /** The millisecond clock of the second click, the second drop and the
        export timers; tests replace it. */
    juce::uint32 (*millisecondClock)() noexcept = &juce::Time::getMillisecondCounter;

    /** The separation row's decodings; last, so that it stops before any
        member its results reach goes. */
    RedecodeJobs redecodeJobs;

private:
    /** The callbacks of the children (editor/EditorWiring.cpp). */
    void wireNoteView();
    void wireEditPanel();
    void wireStripsAndTabs();
    void wireHarmonyCommands();
    void wireMatchRows();
    void wireNoteCommands();
    void wireEditCommands();
    SettingsSheet::Callbacks settingsCallbacks();

    void instancesChanged() override;
    void instanceRemoved (VelmoraVocalProcessor* p) override;

    /** The view of a new take: the whole take, at most 12 s of it, and the
        middle of its pitch range (editor/Adoption.cpp). */
    void fitViewToTake (const AnalysisResult& result);

    /** Replaces the chooser and launches it. */
    void launchChooser (const juce::String& title, const juce::File& startAt, const juce::String& filter, int chooserFlags,
                        std::function<void (const juce::FileChooser&)> answered);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraVocalEditor)
};

/** The alert that the file at path cannot be opened, titled with the
    file's name only; nothing waits for it. Message thread. */
void showCantOpen (VelmoraVocalEditor& editor, const juce::String& path);

/** The answer of the rename alert of track (the alert opened over editor,
    with its text field "name"): the alert's look-and-feel is dropped
    first; then, when the editor still exists, the answer is "Rename" (1)
    and the track is still listed, the track takes the name. Message thread. */
void renameAnswered (juce::Component::SafePointer<VelmoraVocalEditor> editor, VelmoraVocalProcessor* track,
                     juce::AlertWindow& alert, int result);

/** The edit an audition of note plays: its edit in edits (a default one
    when it has none) with the pitch offset cents and no correction, so
    that it is heard where it is dragged. Any thread. */
NoteEdit auditionEditOf (const EditMap& edits, int note, double cents);

