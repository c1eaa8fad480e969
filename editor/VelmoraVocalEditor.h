#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/Instances.h"
#include "editor/MidiChip.h"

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

    Threads: message thread only. The editor never holds a processor's lock
    across a call into it; the exports copy the harmony mix pointer under
    the snapshot lock only (persistence/WavExport.h). */
class VelmoraVocalEditor : public juce::AudioProcessorEditor,
                           public juce::FileDragAndDropTarget,
                           private Instances::Listener
{
public:
    explicit VelmoraVocalEditor (VelmoraVocalProcessor&);
    ~VelmoraVocalEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    /** Ctrl+S saves, Ctrl+Shift+S saves as, Ctrl+Shift+O opens a session (standalone only). */
    bool keyPressed (const juce::KeyPress&) override;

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

    /** Millisecond-counter time of a first "Open audio" click waiting for
        its second click; 0 when none is. */
    juce::uint32 openClickTime = 0;

    /** The one open file chooser. */
    std::unique_ptr<juce::FileChooser> chooser;

    /** What the audio chip drags and saves: the singing as edited, the
        harmony voices mixed (dragHarmonies) or each harmony voice in a file
        of its own (both set). */
    bool dragHarmonies = false, dragAllHarmonies = false;

    enum class DragMode
    {
        singingAsEdited, // "The singing as edited"
        harmoniesMixed,  // "The harmony alone" / "The harmonies alone, mixed"
        eachHarmony      // "Each harmony alone, a file each"
    };
    /** The Drag menu's mode items: sets the mode and the audio chip's label. */
    void setDragMode (DragMode mode);

    MidiChip midiChip, audioChip;
    juce::TextButton openButton, addButton;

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

    /** The session file last saved or opened here; empty at first. */
    juce::String sessionFile;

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
    void instancesChanged() override;
    void instanceRemoved (VelmoraVocalProcessor* p) override;

    /** Replaces the chooser and launches it. */
    void launchChooser (const juce::String& title, const juce::File& startAt, const juce::String& filter, int flags,
                        std::function<void (const juce::FileChooser&)> answered);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraVocalEditor)
};

/** The alert that file cannot be opened. Message thread. */
void showCantOpen (VelmoraVocalEditor& editor, const juce::File& file);

/** Each harmony voice of the shown track in a one-channel WAV file of its
    own in folder (made when missing), named prefix + " (harmony n, interval)";
    the paths written. Message thread. */
juce::StringArray writeHarmonyWavs (VelmoraVocalEditor& editor, const juce::File& folder, const juce::String& prefix);
