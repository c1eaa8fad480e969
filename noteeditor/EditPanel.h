#pragma once

#include "noteeditor/NotesCard.h"
#include "retune/NoteEdit.h"
#include "ui/Buttons.h"
#include "ui/ValueRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

/*  The edit panel beside the roll: the target notes (the selection, or every
    note when nothing is selected) are edited in five steps, "Pitch", "Tone",
    "Level", "Harmony" and "Match" (0 ... 4); Match is on offer only while
    the editor finds a lead track.

    Design notes
    - The panel changes no data itself: each control fires a callback the
      editor binds, and the editor pushes the track's state back on each of
      its 16 ms ticks while the panel is visible. Setters compare with what
      is shown and repaint only on a change.
    - It owns the notes card, which the editor adds to its own window.
    - This is the panel's least form: it keeps the state, opens steps and
      names the tools of a step, and paints a counted placeholder. The few
      controls the editor sets itself (the take's key, Undo, Redo, Lead and
      the two Match rows) exist and fire their callbacks but are not laid
      out yet; the rows, their layout and the drawing come with the note
      editor.
    - Message thread only. */
class EditPanel : public juce::Component
{
public:
    static constexpr int numSteps = 5;
    static constexpr int matchStep = 4;
    static constexpr int maxHarmonyRows = 4;

    /** One harmony voice's row. */
    struct HarmonyRow
    {
        juce::String name; // the interval text, with " ▾"
        bool mute = false;
        bool solo = false;
        double level = 0.0;   // dB
        double pan = 0.0;     // -1 left ... 1 right
        double formant = 0.0; // semitones

        bool operator== (const HarmonyRow&) const = default;
    };

    EditPanel();
    ~EditPanel() override;

    // Callbacks the editor sets -----------------------------------------------
    std::function<void()> onResetAll;
    std::function<void()> onScaleMenu;
    std::function<void()> onSplitAtPlayhead; // notes card
    std::function<void()> onJoin;            // notes card
    std::function<void()> onWords;           // notes card
    std::function<void()> onUseTakeKey;
    std::function<void()> onNextToCheck;     // notes card
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    std::function<void()> onSoften;
    std::function<void()> onLeadMenu;
    std::function<void()> onAddHarmony;
    std::function<void (int voice)> onHarmonyInterval;
    std::function<void (int voice)> onHarmonyMute;
    std::function<void (int voice)> onHarmonySolo;
    std::function<void (int voice, double db, bool final)> onHarmonyLevel;
    std::function<void (int voice, double value, bool final)> onHarmonyPan;
    std::function<void (int voice, double value, bool final)> onHarmonyFormant;
    std::function<void (double value, bool final)> onHarmonyCharacter; // every voice's humanize
    // The fourteen note-edit rows.
    std::function<void (double value, bool final)> onVibrato;
    std::function<void (double value, bool final)> onDrift;
    std::function<void (double value, bool final)> onCorrection;
    std::function<void (double value, bool final)> onFormant;
    std::function<void (double value, bool final)> onLevel;
    std::function<void (double value, bool final)> onSpeed;
    std::function<void (double value, bool final)> onHumanize;
    std::function<void (double value, bool final)> onAddedVibrato;
    std::function<void (double value, bool final)> onRate;
    std::function<void (double value, bool final)> onLevelEven;
    std::function<void (double value, bool final)> onFadeIn;
    std::function<void (double value, bool final)> onFadeOut;
    std::function<void (double value, bool final)> onSibilants;
    std::function<void (double value, bool final)> onBreaths;
    std::function<void (double value, bool final)> onSeparation; // notes card, the whole take
    // The Match step.
    std::function<void (double value, bool final)> onTighten;
    std::function<void (double value, bool final)> onFollow;
    std::function<void (bool hardTune)> onHardTune; // the character: Natural or Hard tune
    std::function<void (int step)> onStepChanged;
    std::function<void (int step)> onHelp;          // explain the step

    // State ----------------------------------------------------------------------
    int currentStep = 0;
    NotesCard notesCard;
    bool hardTune = false;     // every target note is hard-tuned
    bool matchOffered = false; // a lead track exists, so step 4 can open
    std::array<HarmonyRow, maxHarmonyRows> harmonyRows;
    int harmonyCount = 0;
    double harmonyCharacter = 0.4;
    juce::String addHarmonyText { "Add a harmony" };
    juce::String harmonySummary { "none" };

    // What the editor writes from the track, the history and the lead.
    juce::String noteReadout; // the line about the one selected note
    juce::String takeKeyText; // the take's key when the scale differs from it
    juce::String leadName;
    juce::String matchSummary { "off" };
    double tightenShown = 0.0; // the two Match values last shown
    double followShown = 0.0;
    juce::TextButton takeKeyButton { "Use the take's key" };
    HistoryButton undoButton { false };
    HistoryButton redoButton { true };
    juce::TextButton leadButton { "Lead" };
    juce::TextButton addHarmonyButton { "Add a harmony" };
    std::array<juce::TextButton, maxHarmonyRows> intervalButtons; // each row's interval, the anchor of its menu
    ValueRow tightenRow { "Tighten timing", 0.0, 1.0, 0.0, 0.01 };
    ValueRow followRow { "Follow pitch movement", 0.0, 1.0, 0.0, 0.01 };

    // What showSelection was handed last.
    std::vector<int> targets;
    EditMap targetEdits;
    bool rendering = false;
    bool allNotes = true;
    juce::String scaleText;

    int paintCount = 0;

    // Operations -----------------------------------------------------------------
    /** Opens a step (clamped to 0 ... 4; 4 only while matchOffered), lays
        the panel out and fires onStepChanged. Opening the step that is open
        does nothing. */
    void openStep (int step);

    /** Shows the target notes' edits and the scale text. When the targets'
        hard-tune state differs from hardTune it follows them and fires
        onStepChanged, so that the editor offers the other tools. Repaints
        only when something differs. */
    void showSelection (std::vector<int> targetNotes, const EditMap& edits, bool retunerBusy, bool selectionEmpty,
                        const juce::String& scale);

    /** The take's note separation for the notes card, and whether changing
        it can re-decode the take. */
    void setSeparation (double value, bool changeable);
    /** The notes card's counts: notes, the words status, notes to check. */
    void setToCheck (int noteCount, const juce::String& wordsStatus, int notesToCheck);

    /** The note-view tools offered on a step: {0} off step 0; on step 0
        {0, 1, 4} with hard tune, else {0, 1, 2, 3}. */
    static std::vector<int> toolsFor (int step, bool hardTuneOn);

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditPanel)
};
