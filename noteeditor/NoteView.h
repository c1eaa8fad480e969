#pragma once

#include "core/AnalysisResult.h"
#include "processor/BarGrid.h"
#include "retune/NoteEdit.h"
#include "retune/TimeMap.h"
#include "words/WordPassTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class LiveLine;
class VelmoraVocalProcessor;
struct Retuned;

/*  The piano-roll canvas at the centre of the editor window.

    Design notes
    - Coordinates are the component's own pixels: a 56 px keyboard margin on
      the left and a 26 px ruler along the top; the roll is x >= 56, y >= 26.
      x = (t - viewStart) x pixelsPerSecond + 56 for t on the host timeline
      (a note stands at the take's start time + its start);
      y = (topPitch - p) x pixelsPerSemitone + 26 for a fractional MIDI p.
    - Two views: the current one (drawn) and the target one. View changes
      set the target and ease the current view towards it on an 8 ms timer
      (startViewAnimation); the timer runs only while the two differ.
    - The editor window writes the content members and calls the setters on
      every 16 ms tick: setters compare first and repaint only on a change.
      Callbacks are std::function members, each may be empty.
    - This is the view's least form: it keeps what it is handed, follows the
      pointer and moves its view, and paints a placeholder (counted in
      paintCount). Drawing the notes, lines and grid, the mouse gestures,
      the keys and the derived lines come with the note editor itself.
    - Message thread only, like every member of this class. */
class NoteView : public juce::Component, public juce::Timer
{
public:
    static constexpr int keyboardWidth = 56;
    static constexpr int rulerHeight = 26;
    static constexpr double highestTopPitch = 109.0;
    static constexpr double earliestStart = -1.0;
    static constexpr int hintMs = 2200;

    /** One view: the time at x = 56 and the pitch at y = 26 with both zooms. */
    struct ViewState
    {
        double viewStart = 0.0;        // seconds, never below -1
        double pixelsPerSecond = 80.0; // 4 ... 2000
        double topPitch = 84.0;        // fractional MIDI, never above 109
        float pixelsPerSemitone = 12.0f;

        bool operator== (const ViewState&) const = default;
    };

    /** A note of another track, drawn faint behind the roll. */
    struct OtherTrackNote
    {
        double start = 0.0; // host time, seconds
        double end = 0.0;
        double pitch = 0.0; // edited, fractional MIDI
        juce::String trackName;
        VelmoraVocalProcessor* track = nullptr;
        bool checkClashes = false;

        bool operator== (const OtherTrackNote&) const = default;
    };

    /** A note of a harmony voice, drawn on the roll. */
    struct HarmonyNote
    {
        double start = 0.0; // seconds from the take's start
        double end = 0.0;
        double pitch = 0.0; // fractional MIDI
        int note = 0;       // the lead note it harmonises
        int voice = 0;      // 0 ... 3

        bool operator== (const HarmonyNote&) const = default;
    };

    /** The play range shown on the ruler. */
    struct PlayRange
    {
        double start = 0.0; // host time, seconds
        double end = 0.0;
        bool on = false;
        bool ownPlayback = false; // the range is the processor's own transport's

        bool operator== (const PlayRange&) const = default;
    };

    NoteView();
    ~NoteView() override;

    // Content the editor writes ------------------------------------------------
    std::shared_ptr<const AnalysisResult> analysis;
    TimeMap timeMap;
    std::shared_ptr<const Syllables> syllables;
    EditMap edits;
    std::vector<int> selection;            // sorted, no repeats
    int dragMode = 0;                      // 0 when no gesture runs
    std::vector<juce::String> checkReasons; // one per note; empty = nothing to check
    std::vector<juce::String> clashLabels;  // one per note
    std::vector<float> levelLine;           // the drawn render's level, per 10 ms frame
    std::vector<float> retunedLine;         // the drawn retuned pitch, per 10 ms frame
    bool linesBuilt = false;
    int hoverNote = -1;
    double hoverTime = -1.0;
    std::vector<OtherTrackNote> otherNotes;
    std::vector<HarmonyNote> harmonyNotes;
    std::vector<juce::String> voiceNames; // one short label per harmony voice
    std::vector<bool> voiceMuted;         // one quiet flag per harmony voice
    int hoverHarmonyNote = -1;            // the harmony note under the mouse: its note, -1 none
    int hoverHarmonyVoice = -1;           // and its voice
    std::vector<int> foundNotes;
    BarGrid beatGrid; // the bars and beats of the ruler and the roll
    ViewState view, target;
    PlayRange playRange;
    float anchorX = -1.0f; // zoom anchor in pixels, -1 none
    double anchorTime = 0.0;
    bool userMovedView = false;
    bool followPlayhead = true;
    double playhead = 0.0;   // host time, seconds
    double cursorTime = 0.0; // where the play cursor is drawn
    bool playing = false;
    juce::String statusText;    // the singing text, a chip at the top right of the roll
    juce::String progressTitle; // the progress card over the roll
    double progress = -1.0;     // -1 none
    juce::String emptyText { "Play the track in your DAW, or drop an audio file here" };
    juce::String emptyBody;
    juce::String formatsText;
    int scaleCode = -1;
    const LiveLine* liveLine = nullptr;
    std::shared_ptr<const Retuned> latestRender;
    bool spacePans = true;
    int tool = 0; // 0 select, 1 pen, 2 vibrato brush, 3 drift brush, 4 retune speed
    juce::String hintText;
    juce::uint32 hintUntil = 0;

    /** Millisecond counter of the hint (juce::Time::getMillisecondCounter
        by default; tests put in their own). */
    std::function<juce::uint32()> clock;

    /** Paints since construction; the placeholder counts them. */
    int paintCount = 0;

    // Callbacks the editor sets ------------------------------------------------
    std::function<void()> onViewChanged;
    std::function<void()> onStatusChanged;
    std::function<void (int tool)> onToolChanged;
    std::function<void (double t)> onSeek;
    std::function<void (double start, double end, bool on)> onPlayRange;
    std::function<void (int voice, int note, double pitch)> onHarmonyNotePitch;
    std::function<void (int voice, int note, int delta)> onHarmonyStep;
    std::function<void (int voice, int note)> onHarmonyReset;
    std::function<void (int voice, int note)> onHarmonyNoteMenu;
    std::function<void (VelmoraVocalProcessor* track, double t, double pitch)> onOtherNoteClicked;
    std::function<void (const EditMap& edits, bool commit)> onEditsChanged;
    std::function<void()> onSelectionChanged;
    std::function<void (int note, double cents)> onAuditionNote;
    std::function<void()> onStopAudition;
    std::function<void (int note, double t)> onSplitNote;
    std::function<void()> onJoinSelected;
    std::function<void()> onRemoveSelected;
    std::function<void (int note, double start, double end)> onSetNoteRange;
    std::function<void (double seconds)> onShiftSelected;
    std::function<void (double start, double end, double pitch)> onAddNote;
    /** After every pointer move over the view and when the pointer leaves it. */
    std::function<void()> onHoverChanged;

    // Geometry -------------------------------------------------------------------
    double timeToX (double t) const noexcept;
    double xToTime (double x) const noexcept;
    double pitchToY (double p) const noexcept;
    /** Seconds the roll shows at the target zoom. */
    double visibleSeconds() const noexcept;
    /** The rectangle of note i of the analysis (its pitch moved by its edit). */
    juce::Rectangle<float> noteBounds (int i) const;
    /** The last note whose rectangle, grown by 1 px, holds the point; -1 none. */
    int noteAt (juce::Point<float> p) const;

    /** Seconds on the host timeline under the pointer, -1 when it is over
        the keyboard or outside the view. */
    double pointerTime() const noexcept { return hoverTime; }
    /** The note under the pointer, -1 when none or outside the view. */
    int pointerNote() const noexcept { return hoverNote; }

    // Operations -----------------------------------------------------------------
    /** Replaces the edit map, rebuilds the lines and the clash labels, repaints. */
    void setEdits (EditMap newEdits);
    /** Sorts and drops repeats; on a difference stores, repaints and fires
        onSelectionChanged. */
    void setSelection (std::vector<int> notes);
    /** The roll's bars and beats; stores and repaints only on a difference. */
    void setBeatGrid (const BarGrid& grid);
    /** The notes of the word search; stores and repaints only on a difference. */
    void setFoundNotes (std::vector<int> notes);
    /** The play range on the ruler; stores and repaints only on a difference. */
    void setPlayRange (double start, double end, bool on, bool ownPlayback);
    /** Tool 0 ... 4; on a change stores it, fires onToolChanged and repaints. */
    void setTool (int newTool);

    /** Marks the drawn lines as made from the result and the edit map. */
    void rebuildLines();
    /** Rebuilds the level line from the drawn render. */
    void buildLevelLine();
    /** One clash label per note (none yet: every label empty). */
    void findClashes();

    /** Moves the target view so that note i is in view, then animates. */
    void showNote (int i);
    /** Selects, shows and auditions the next note to check; false when
        there is none (there is none until the note editor checks notes). */
    bool stepToNoteToCheck (bool backwards);
    /** Shows text in the roll's top-right corner for 2.2 s. */
    void showHint (const juce::String& text);
    /** True while the hint's 2.2 s have not run out. */
    bool hintShowing() const;
    /** One flag per note: true while the note's edit differs from the one
        the drawn render was made with (an edit added, changed or removed). */
    std::vector<bool> editedNoteFlags() const;
    /** The view's own keys; false: the key was not the view's. */
    bool handleKey (const juce::KeyPress& key);
    /** Ends the gesture under way; with commit false nothing is committed. */
    void finishDrag (bool commit);

    /** Keeps the top pitch at or below MIDI 109 (and the lowest visible
        pitch at 24 or above when the roll is not taller than the range)
        and the view start at or after -1 s, in the current view. */
    void clampView();
    /** Clamps the target view and eases the current view towards it. */
    void startViewAnimation();
    /** Makes the current view the target; while playing, marks the view as
        moved by the user. */
    void stopViewAnimation();

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

private:
    static void clampState (ViewState& state, int height) noexcept;
    juce::uint32 now() const;
    void timerCallback() override;
    void viewChanged();

    double lastStepMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteView)
};
