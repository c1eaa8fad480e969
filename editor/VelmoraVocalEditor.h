#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/Instances.h"
#include "editor/BarGrid.h"
#include "editor/Buttons.h"
#include "editor/ChipLook.h"
#include "editor/TakePictures.h"
#include "editor/DawHost.h"
#include "editor/MatchRecord.h"
#include "editor/MidiChip.h"
#include "editor/MixSlider.h"
#include "editor/Notice.h"
#include "editor/ToolPill.h"
#include "noteeditor/EditPanel.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/LyricsPanel.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/Overview.h"
#include "noteeditor/SpectrumStrip.h"
#include "noteeditor/TrackTabs.h"
#include "retune/HarmonyVoice.h"
#include "settings/Gear.h"
#include "settings/HelpCard.h"
#include "settings/SettingsSheet.h"
#include "settings/ShortcutSheet.h"
#include "words/WordOnNotes.h"

#include <map>
#include <memory>
#include <vector>

struct HarmonyVoice;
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
      (persistence/SafeFileWrite.h): a failed write leaves the old file.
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
    - Operations whose behaviour comes with a later part of the editor
      (history, words, harmony display, panel texts, notices, the track
      menus, the keys) are declared here and do nothing yet
      (editor/EditorWiring.cpp); the callbacks are wired to them already.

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

    /** The window's background and a refused drop's hint (the header and the
        status line are drawn with the editor's painting, later). */
    void paint (juce::Graphics&) override;
    /** Places the children (editor/EditorLayout.cpp). */
    void resized() override;
    /** Ctrl+S saves, Ctrl+Shift+S saves as, Ctrl+Shift+O opens a session (standalone only). */
    bool keyPressed (const juce::KeyPress&) override;
    /** A click outside a text field takes the keyboard focus back. */
    void mouseDown (const juce::MouseEvent&) override;
    /** Repaints the header strip (the find field's frame). */
    void focusOfChildComponentChanged (FocusChangeType) override;
    /** The 16 ms follow-up of the shown track (editor/EditorTimer.cpp). */
    void timerCallback() override;
    /** The Updater's change messages. */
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

    /** Makes p (null: the owning processor) the shown track. */
    void selectTrack (VelmoraVocalProcessor* p);

    /** The user's name for the track; else its take file's name without
        its extension; else "Track " and index + 1. */
    juce::String trackName (const VelmoraVocalProcessor& track, int index) const;

    /** The shown track holds what replacing its audio would lose: a take,
        edits, or more than one undo step. */
    bool trackHasWork() const;

    /** The views' refreshes after the tracks or the shown analysis changed. */
    void adoptAnalysis();
    void refreshTrackTabs();
    void refreshOtherTracks();
    /** Sets the "Open audio" button's text and tooltip from the shown track
        and openClickTime. */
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
    MatchRecord timingMatch { "Tighten timing" }, pitchMatch { "Follow pitch movement" };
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
    std::map<VelmoraVocalProcessor*, NoteView::ViewState> trackViews;
    juce::int64 lastHarmonyBuilds = -1;
    VelmoraVocalProcessor* lastHarmonyTrack = nullptr;
    LaneStrip laneStrip { noteView };
    /** Measures the two strips' take in jobs; goes before the strips. */
    takepictures::StripJobs stripJobs;
    ShortcutSheet shortcutSheet;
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

    /** The host the empty-roll texts are written for (the running host by
        default; tests put in another). */
    DawHost host = DawHost::current();

    /** The one open file chooser. */
    std::unique_ptr<juce::FileChooser> chooser;

    // Texts (editor/StatusTexts.cpp) -------------------------------------------

    /** The status line of the shown track: its analysis status, or why no
        audio reaches it, with the counts of warped and stretched clips. */
    juce::String statusLine();
    /** The title and body of an empty roll in the plug-in, by the track's
        ARA state and the host. */
    std::pair<juce::String, juce::String> emptyRollTexts();

    // Operations the callbacks and the timer call (editor/EditorWiring.cpp;
    // those marked "later" do nothing yet) ------------------------------------

    /** The bars of the shown track (editor/BarGrid.h), from barCache. */
    BarGrid barGrid();
    /** Refreshes the words, the edit panel's summary and the tool pill's
        visibility. Later (only the tool pill's visibility now). */
    void refreshWords();
    /** The harmony voices on the roll, in the panel rows and the audio chip.
        Later (only the build count and track are noted now). */
    void refreshHarmonies();
    /** The edit panel's texts. Later. */
    void refreshEditPanel();
    /** The notes the edit panel acts on: the selection, else every note. */
    std::vector<int> targetNotes() const;
    /** The name of a scale code. Later (empty now). */
    juce::String scaleName (int scaleId) const;
    /** Records an undo step of the shown track. Later. */
    void pushHistory (std::shared_ptr<AnalysisResult> result, std::shared_ptr<Syllables> words, EditMap edits,
                      std::vector<int> selection, std::vector<HarmonyVoice> voices, int scaleId);
    /** The state of the notice card now (0: none). Later. */
    int currentNoticeState();
    /** Shows the notice card for noticeState. Later. */
    void showNotice();
    /** Places the roll's overlays (the tool pill and the notes pill). */
    void refreshOverlays();
    /** Stops the audition that plays. Later. */
    void stopAudition();
    /** Every track but the shown one is quiet while soloShown is set. */
    void muteOtherTracks();
    /** The update button's text and visibility from the Updater's state
        (no update is ever on offer until the update check comes). */
    void showUpdateNotice();
    /** Opens or closes a sheet over the window. */
    void showShortcutSheet (bool show);
    void showSettingsSheet (bool show);
    /** Chooses what is beside the roll (0 nothing, 1 edits, 2 words). */
    void showSidePanel (int panel);
    /** The processor whose transport the shown track follows: the owner for
        an extra track, else the shown track. */
    VelmoraVocalProcessor& transportProcessor() const;
    /** The standalone transport's play range. */
    void setOwnPlayRange (double start, double end, bool on);
    /** The words search of the find field, and its next match. Later. */
    void findWords();
    void showNextFoundWord();
    /** Shows the note of a word of the words panel (and, in the program,
        goes to it). */
    void showWordNote (int word);
    /** One step back (-1) or forward (+1) in the shown track's history. Later. */
    void stepHistory (int direction);
    /** Whether stepHistory (direction) has a step to go to. Later (false now). */
    bool canStepHistory (int direction) const;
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
    /** The update prompt of the update button. Later. */
    void showUpdatePrompt();

    enum class DragMode
    {
        singingAsEdited, // "The singing as edited"
        harmoniesMixed,  // "The harmony alone" / "The harmonies alone, mixed"
        eachHarmony      // "Each harmony alone, a file each"
    };
    /** The Drag menu's mode items: sets the mode and the audio chip's label. */
    void setDragMode (DragMode mode);

    // Dropped files -------------------------------------------------------------

    bool isInterestedInFileDrag (const juce::StringArray& paths) override;
    /** Opens the first audio file as the shown track's take, or, in the
        standalone program, adds every audio file as a track of its own when
        the shown track holds work (or more than one file came). Files from
        the drag-out folder are refused with a hint. */
    void filesDropped (const juce::StringArray& paths, int x, int y) override;

    /** The hint shown over the window (a refused drop); empty when none. */
    juce::String hint;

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
    /** The save chooser's answer (an empty file: cancelled). */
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
        of range changes nothing) and tells the renders; with record, adds an
        undo step. */
    void changeHarmonyVoice (int index, const std::function<void (HarmonyVoice&)>& change, bool record);
    /** The same for the voice of a given track. */
    void changeHarmonyVoiceOf (VelmoraVocalProcessor& track, int index, const std::function<void (HarmonyVoice&)>& change,
                               bool record);

    // ------------------------------------------------------------------------------

    /** The millisecond clock of the second click and the export timers; tests replace it. */
    juce::uint32 (*millisecondClock)() noexcept = &juce::Time::getMillisecondCounter;

private:
    /** The callbacks of the children (editor/EditorWiring.cpp). */
    void wireNoteView();
    void wireEditPanel();
    void wireStripsAndTabs();
    SettingsSheet::Callbacks settingsCallbacks();

    void instancesChanged() override;
    void instanceRemoved (VelmoraVocalProcessor* p) override;

    /** Replaces the chooser and launches it. */
    void launchChooser (const juce::String& title, const juce::File& startAt, const juce::String& filter, int chooserFlags,
                        std::function<void (const juce::FileChooser&)> answered);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraVocalEditor)
};

/** The alert that file cannot be opened. Message thread. */
void showCantOpen (VelmoraVocalEditor& editor, const juce::File& file);

/** Each harmony voice of the shown track in a one-channel WAV file of its
    own in folder (made when missing), named prefix + " (harmony n, interval)";
    the paths written. Message thread. */
juce::StringArray writeHarmonyWavs (VelmoraVocalEditor& editor, const juce::File& folder, const juce::String& prefix);
