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

    The panel is a header (what is being edited, the "?" of the guide), the
    row of step tabs, a scrolling Body with the open step's controls and a
    footer with Undo, Redo and the reset button.

    Design notes
    - The panel changes no data itself: each control fires a callback the
      editor binds, and the editor pushes the track's state back on each of
      its 16 ms ticks while the panel is visible. Setters compare with what
      is shown and repaint only the affected component, or the header strip
      (the panel's top headerBottom px), on a change. While the lead render
      runs, showSelection repaints the Body and the header strip on every
      call: that is what pulses the rendering dot.
    - A control takes its new state itself before it calls back; values the
      panel or the editor show are written into the controls directly,
      which calls nothing.
    - It owns the notes card, which the editor adds to its own window.
    - No control takes the keyboard focus, so the editor's keys keep working.
    - Message thread only: every member below is called there. */
class EditPanel : public juce::Component,
                  public juce::TooltipClient
{
public:
    static constexpr int numSteps = 5;
    static constexpr int matchStep = 4;
    static constexpr int maxHarmonyRows = 4;
    static constexpr int footerHeight = 48;
    static constexpr int headerHeight = 34;
    static constexpr int tabRowHeight = 38;

    /** One harmony voice as the editor's harmony refresh hands it over. */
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

    /** The scrolling content: every control of the five steps, of which its
        layout shows the open step's. */
    class Body : public juce::Component
    {
    public:
        /** One harmony voice's controls. */
        struct HarmonyRow
        {
            HarmonyRow();

            juce::TextButton interval { "3rd above" };
            juce::TextButton solo { "Solo" };
            juce::TextButton mute { "Mute" };
            ValueRow level { "Level", -24.0, 6.0, -6.0, 0.1 };
            ValueRow pan { "Pan", -1.0, 1.0, 0.0, 0.01 };
            ValueRow formant { "Formant", -6.0, 6.0, 0.0, 0.1 };
            juce::Rectangle<int> swatch;
        };

        Body();
        ~Body() override;

        /** The height the open step's controls want (before the 16 px the
            panel adds below them). Message thread. */
        int stepHeight (int step) const;

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::TextButton scaleButton { "Chromatic" };
        juce::TextButton resetButton { "Reset all" }; // a child of the panel, in its footer
        juce::TextButton takeKeyButton { "Use the take's key" };
        juce::TextButton naturalButton { "Natural" };
        juce::TextButton hardTuneButton { "Hard tune" };
        bool hardTune = false; // the Pitch step shows the Hard tune rows
        juce::TextButton softenButton { "Soften s's and breaths" };
        juce::TextButton leadButton { "Lead" };
        ValueRow tightenRow { "Tighten timing", 0.0, 1.0, 0.0, 0.01 };
        ValueRow followRow { "Follow pitch movement", 0.0, 1.0, 0.0, 0.01 };
        bool matchOffered = false; // a lead track exists, so step 4 can open
        juce::String leadName;
        double tightenShown = 0.0; // the two Match values last shown
        double followShown = 0.0;
        std::array<HarmonyRow, maxHarmonyRows> harmonyRows;
        int harmonyCount = 0;
        juce::TextButton addHarmonyButton { "Add a harmony" };
        ValueRow characterRow { "Character", 0.0, 1.0, 0.4, 0.01 };
        juce::Rectangle<int> harmonyHeaderArea, harmonyFooterArea, matchTitleArea, matchExplanationArea;

        ValueRow correctionRow { "Correction", 0.0, 1.0, 0.0, 0.01 };
        ValueRow speedRow { "Speed", 0.0, 400.0, 0.0, 1.0 };
        ValueRow humanizeRow { "Humanize", 0.0, 1.0, 0.0, 0.01 };
        ValueRow vibratoRow { "Vibrato", 0.0, 2.0, 1.0, 0.01 };
        ValueRow driftRow { "Drift", 0.0, 1.5, 1.0, 0.01 };
        ValueRow addedVibratoRow { "Add vibrato", 0.0, 100.0, 0.0, 1.0 };
        ValueRow rateRow { "Rate", 3.0, 8.0, 5.5, 0.1 };
        ValueRow formantRow { "Formant", -6.0, 6.0, 0.0, 0.1 };
        ValueRow levelRow { "Level", -12.0, 12.0, 0.0, 0.1 };
        ValueRow levelEvenRow { "Level even", 0.0, 1.0, 0.0, 0.01 };
        ValueRow fadeInRow { "Fade in", 0.0, 500.0, 0.0, 1.0 };
        ValueRow fadeOutRow { "Fade out", 0.0, 500.0, 0.0, 1.0 };
        ValueRow sibilantsRow { "Sibilants", -24.0, 6.0, 0.0, 0.5 };
        ValueRow breathsRow { "Breaths", -24.0, 6.0, 0.0, 0.5 };

        int openStep = 0;
        /** Each step's summary; the editor writes those of Harmony and Match. */
        std::array<juce::String, numSteps> summaries { "", "", "", "none", "off" };
        juce::Rectangle<int> scaleLabelArea, pitchFooterArea, toneFooterArea, leadLabelArea, matchFooterArea;
        juce::String selectionText, movedText, noteReadout, takeKeyText;
        bool rendering = false;

        int paintCount = 0;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Body)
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
    std::array<juce::Rectangle<int>, numSteps> tabAreas;
    juce::Rectangle<int> headerArea, helpArea;
    int headerBottom = headerHeight + tabRowHeight;
    int hoveredStep = -1;
    std::array<juce::String, numSteps> shownSummaries; // as last painted in the header
    bool helpHovered = false;
    juce::Viewport viewport;
    Body body;
    HistoryButton undoButton { false };
    HistoryButton redoButton { true };

    /** The clock that pulses the rendering dot; tests set their own. */
    juce::uint32 (*millisecondClock)() = &juce::Time::getMillisecondCounter;

    int paintCount = 0;

    // Operations (message thread) --------------------------------------------------
    /** Opens a step (clamped to 0 ... 4; 4 only while matchOffered), lays
        the panel out, scrolls the Body to its top and fires onStepChanged.
        Opening the step that is open does nothing. */
    void openStep (int step);

    /** Loads the panel from the shown track: the target notes' edits into
        the rows and toggles, the header's texts, the reset button and the
        notes card's "Join". When the targets' hard-tune state differs from
        the Body's it follows them and fires onStepChanged, so that the
        editor offers the other tools. Called on every tick while the panel
        is visible; repaints only what changed. */
    void showSelection (const std::vector<int>& targetNotes, const EditMap& edits, bool rendering, bool allNotes,
                        const juce::String& scaleText);

    /** Recomputes the step summaries of the tabs from the rows (Harmony's
        and Match's are the editor's) and repaints on a change. */
    void summarise();

    /** Lays out the panel and the Body again, after a field that decides the
        layout (matchOffered, takeKeyText, harmonyCount, hardTune) changed. */
    void relayout();

    /** Shows one harmony voice in its row's controls, without a callback;
        true when anything shown changed (the row repaints itself). */
    bool showHarmonyRow (int voice, const HarmonyRow& row);

    /** The take's note separation for the notes card, and whether changing
        it can re-decode the take. Leaves the row alone while the mouse is
        down on it. */
    void setSeparation (double value, bool changeable);
    /** The notes card's status line and its "Next note to check": notes,
        the words status, notes to check. */
    void setToCheck (int noteCount, const juce::String& wordsStatus, int notesToCheck);

    /** The note-view tools offered on a step: {0} off step 0; on step 0
        {0, 1, 4} with hard tune, else {0, 1, 2, 3}. */
    static std::vector<int> toolsFor (int step, bool hardTuneOn);

    /** The step titles, "Pitch" ... "Match". */
    static juce::String stepTitle (int step);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;

private:
    /** A note row, the edit field it shows and the callback it fires. */
    struct NoteRow
    {
        ValueRow Body::*row;
        double NoteEdit::*field;
        std::function<void (double, bool)> EditPanel::*callback;
    };
    /** The fourteen, from "Correction" to "Breaths". */
    static const std::array<NoteRow, 14> noteRows;

    /** Shows the mean of field over the targets' edits in row, "mixed" when
        they differ; written without a callback. */
    void loadRow (ValueRow& row, double NoteEdit::*field, const std::vector<const NoteEdit*>& edits);
    int tabAt (juce::Point<int> p) const;
    bool overHelp (juce::Point<int> p) const;
    void repaintHeader();

    /** Each target's edit, filled and emptied again by showSelection. */
    std::vector<const NoteEdit*> targetEdits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditPanel)
};

/** value with one decimal after "+" (above 0.004), "−" (below -0.004) or
    nothing, then suffix: "+1.5 st", "−3.0 dB", "0.0 dB". */
juce::String signedValueText (double value, const juce::String& suffix);
