#pragma once

#include "core/AnalysisResult.h"
#include "processor/BarGrid.h"
#include "retune/CacheKey.h"
#include "retune/NoiseSegment.h"
#include "retune/NoteEdit.h"
#include "retune/NotePlan.h"
#include "retune/TargetPitchCurve.h"
#include "retune/TimeMap.h"
#include "words/WordPassTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class LiveLine;
class VelmoraVocalProcessor;
struct Retuned;

/** True for the black keys of the keyboard: pitch classes 1, 3, 6, 8 and 10
    (negative notes counted from C as well). */
constexpr bool isBlackKey (int n) noexcept
{
    const int pitchClass = ((n % 12) + 12) % 12;
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 || pitchClass == 10;
}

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
    - Derived from the take, the edit map and the newest render, and kept
      for drawing: each note's edited pitch, the retuned pitch line (cached
      against the map it was made from), the level line, one clash label
      per note against the other tracks, and the notes whose edits the
      newest render does not play yet (NoteViewLines.cpp, NoteClashes.cpp,
      PendingNotes.cpp). The lines come from the retune engine's own plan
      and curve functions, so the view draws what the render sings.
    - paint draws the whole roll in one pass, back to front: rows and grid,
      the live line and the waveform, the take's marks, ghost and harmony
      notes, the notes, syllables and pitch lines, then the ruler, the
      keyboard, the gesture previews and the cards on top
      (NoteViewPaint.cpp, NoteViewNotesPaint.cpp, NoteViewPitchLines.cpp,
      NoteViewCards.cpp). What lies more than 300 px outside the clip is
      skipped; the waveform path is kept and rebuilt only when the view,
      the size or the level line changed (NoteViewWaveform.cpp).
    - The gestures (NoteViewGestures.cpp, NoteViewStrokes.cpp) and the keys
      (NoteViewKeys.cpp) work on the view's own copy of the edits while
      they run; only a commit reaches the editor.
    - Message thread only, like every member of this class. */
class NoteView : public juce::Component, public juce::Timer
{
public:
    static constexpr int keyboardWidth = 56;
    static constexpr int rulerHeight = 26;
    static constexpr double highestTopPitch = 109.0;
    static constexpr double earliestStart = -1.0;
    static constexpr int hintMs = 2200;
    static constexpr double lowestPitch = 24.0;
    static constexpr double fewestPixelsPerSecond = 4.0, mostPixelsPerSecond = 2000.0;
    static constexpr float fewestPixelsPerSemitone = 5.0f, mostPixelsPerSemitone = 64.0f;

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

    /** A note edge under the pointer: the note (-1 none) and which edge. */
    struct NoteEdge
    {
        int note = -1;
        bool end = false; // false: the start edge

        bool operator== (const NoteEdge&) const = default;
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
    std::vector<double> sungHz;             // the take's sung f0 per 10 ms frame of edited time, 0 unvoiced
    CacheKey sungHzFrom;                    // the analysis sungHz was made from
    std::vector<float> levelLine;           // the edits' level change in dB per 10 ms frame; empty when all 0
    int levelGeneration = 0;                // counts the changes of levelLine
    std::vector<float> retunedLine;         // target pitch (fractional MIDI) per 10 ms frame, 0 where none; read through retunedLineFor
    EditMap lineEdits;                      // the map retunedLine was made from
    bool linesBuilt = false;                // retunedLine matches lineEdits
    int lineBuilds = 0;                     // changes of the retuned line since construction
    EditMap editsAtPress;                   // the edits when a move of the selected notes began
    double moveCents = 0.0;                 // a move's pitch offset (drag mode 3)
    double moveSeconds = 0.0;               // a move's time offset (drag mode 3)
    int edgeNote = -1;                      // the note whose edge is dragged (drag mode 6), -1 none
    double edgeStart = 0.0, edgeEnd = 0.0;  // its preview span, seconds of take time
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
    float anchorY = -1.0f; // pitch zoom anchor in pixels, -1 none
    double anchorPitch = 0.0;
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
    /** Milliseconds of the view's easing (juce::Time::getMillisecondCounterHiRes
        by default; tests put in their own). */
    std::function<double()> easingClock;

    // Gestures (NoteViewGestures.cpp) ---------------------------------------------
    bool drawTool = false; // tool 1 (pen) or 4 (retune speed)
    juce::Point<float> pressAt;  // where the gesture's press was
    ViewState viewAtPress;       // the view at the press
    EditMap drawBase;            // the edits when a stroke of drag mode 8 began
    bool drawBaseTaken = false;
    std::vector<std::pair<double, double>> drawnPoints; // (take seconds, value) of the stroke
    bool rubOut = false;         // Alt at the press of a stroke: the stroke clears points
    bool edgeIsEnd = false;      // the edge dragged in mode 6 is the note's end
    double newNoteStart = 0.0, newNoteEnd = 0.0; // a new note being drawn (mode 7), take seconds
    double newNotePitch = 60.0;
    int moveAxis = 0;            // 0 undecided, 1 pitch, 2 time
    double lowestShift = 0.0, highestShift = 0.0; // the move's time limits, seconds
    int dragNote = -1;           // the note under the press, -1 none
    int currentNote = -1;        // the last note pressed or auditioned
    std::vector<int> lassoBase;
    juce::Rectangle<float> lasso;
    double brushStep = 0.0;      // the brush step last applied
    juce::String brushHint;      // "Vibrato 120%" while a brush drags
    juce::Point<float> brushAt;
    int harmonyVoice = -1, harmonyNote = -1; // the selected harmony note, -1 none
    int draggedHarmony = -1;     // its index in harmonyNotes while dragged (mode 10)
    double draggedHarmonyPitch = 0.0;
    bool rangeDragged = false;   // a ruler press became a play range drag
    int hoverNoise = -1;         // the sibilant or breath mark under the pointer (index into the render's segments)
    double menuTime = 0.0;       // host time of the press that opened the note menu

    /** Which drawn line a stroke writes: the pen's pitch line or the retune speed line. */
    enum class Curve { pitch, speed };
    /** Writes a stroke (take seconds, value) into the edits on the 10 ms
        grid; NaN points when rubbing out. The edits become drawBase with
        the stroke drawn on it; when the points go on from those of the last
        call, only the notes the new points reach are rewritten. With commit
        false the view shows the result at once; both ways onEditsChanged
        (map, commit) fires. Message thread. */
    void applyCurve (const std::vector<std::pair<double, double>>& points, bool rubbing, bool commit, Curve curve);

    /** What the edits hold of the stroke under way: drawBase with these
        points drawn on it (valid false: unknown, the next call starts from
        drawBase again), and the points' frames. */
    struct StrokeState
    {
        std::vector<std::pair<double, double>> points;
        std::map<int64_t, float> frames; // frame -> value, later segments over earlier ones
        bool rubbing = false;
        Curve curve = Curve::pitch;
        bool valid = false;
    };
    StrokeState stroke;

    /** The notes' 10 ms frame spans [from, to) for the strokes, and the
        furthest end of each note and those before it; made once per
        analysis. */
    struct NoteFrames
    {
        std::weak_ptr<const AnalysisResult> madeFor;
        std::vector<int64_t> from, to, reach;
        bool inStartOrder = true;
    };
    NoteFrames noteFrames;
    /** The edits with note i's cents set to its cents at the press + cents,
        for every selected note. */
    EditMap movedEdits (double cents) const;

    /** Shows the note menu and hands the chosen id on (the framework's
        asynchronous menu by default; tests put in their own). */
    std::function<void (juce::PopupMenu menu, std::function<void (int chosen)> done)> showMenu;
    /** Runs f after ms milliseconds on the message thread
        (juce::Timer::callAfterDelay by default; tests put in their own). */
    std::function<void (int ms, std::function<void()> f)> scheduler;
    /** Whether the space bar is held (the framework's key state by default). */
    std::function<bool()> spaceHeld;

    // Keys (NoteViewKeys.cpp) ------------------------------------------------------
    ViewState beforeZFit, zFitTarget; // the target view before the Z fit, and the one it made
    bool zFitActive = false;
    int auditionToken = 0;            // counts the auditions the keys start
    /** Every selected note's cents moved by step (a transpose), committed, then auditioned. */
    void transposeSelection (double step);
    /** The selected notes lose their edits ("Back as sung"), with a hint. */
    void takeEditsOff();
    /** Auditions note i as the keys do: a stop after its length (0.5 ... 1.6 s)
        unless another audition or a gesture took over. Message thread. */
    void auditionForKeys (int i);
    /** The Z fit of the selection (or every note), or back to the view before it. */
    void zFit();
    /** Vertical zoom by factor about the roll's middle row, eased. */
    void zoomRows (double factor);

    /** Paints since construction. */
    int paintCount = 0;

    // Drawing (NoteViewPaint.cpp and the files beside it) ----------------------
    /** What the cached waveform path was built for. */
    struct WaveformKey
    {
        const AnalysisResult* analysis = nullptr;
        double viewStart = 0.0, pixelsPerSecond = 0.0, topPitch = 0.0;
        float pixelsPerSemitone = 0.0f;
        int width = 0, height = 0;
        int levelGeneration = -1;

        bool operator== (const WaveformKey&) const = default;
    };
    juce::Path waveform;
    WaveformKey waveformKey;
    int waveformBuilds = 0; // waveform paths built since construction

    /** The time grid's step with the bars off: the first of 0.1, 0.25,
        0.5, 1, 2, 5, 10, 15 and 30 s whose lines stand 70 px apart, else 60 s. */
    static double gridStepFor (double pixelsPerSecond) noexcept;
    /** The ruler's label of time t on a grid of step seconds: seconds with
        one decimal (steps under 0.25 s) or two (under 1 s), else m:ss. */
    static juce::String gridLabel (double t, double step);

    /** Rebuilds the waveform path for a view of width x height from the
        analysis' min/max summary; columns outside the take draw nothing. */
    void buildWaveform (int width, int height);
    /** The screen point of point k of a voiced segment (interleaved time,
        pitch pairs); shifted: moved by the retune at that frame. */
    juce::Point<float> linePoint (const std::vector<double>& segment, size_t k, bool shifted) const;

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
    /** The rectangle of note i of the analysis at its edited pitch, shifted
        while a move or an edge drag previews it. */
    juce::Rectangle<float> noteBounds (int i) const;
    /** The last note whose rectangle, grown by 1 px, holds the point; -1 none. */
    int noteAt (juce::Point<float> p) const;
    /** The start or end edge (within 7 px) of the last note at least 20 px
        wide whose rectangle is within 2 px of the point vertically; none
        without an analysis or an onSetNoteRange callback. */
    NoteEdge noteEdgeAt (juce::Point<float> p) const;
    /** The last ghost note (otherNotes) whose rectangle, grown by 1 px, holds
        the point; -1 over the ruler or the keyboard, or when none does. */
    int otherNoteAt (juce::Point<float> p) const;
    /** The rectangle of a harmony note drawn at pitch. */
    juce::Rectangle<float> harmonyNoteBounds (const HarmonyNote& note, double pitch) const;
    /** The mark of a sibilant or breath span under its note; empty when the
        span's note is not in the take. */
    juce::Rectangle<float> noiseMarkBounds (const NoiseSegment& span) const;
    /** The notes first ... end - 1 that may reach into the take seconds
        from ... to: a binary search on the notes' starts and on the latest
        end so far (the notes are kept in start order; in any other order,
        or with a start or length not finite, every note). */
    std::pair<size_t, size_t> notesAcross (double from, double to) const;
    /** The notes whose rectangles (noteBounds, moved by a gesture's
        preview) may reach into the x range x0 ... x1: notesAcross widened
        by a move's offset and by the note whose edge is dragged. */
    std::pair<size_t, size_t> notesInColumns (double x0, double x1) const;
    /** The voiced segments first ... end - 1 that may reach into the take
        seconds (sung time) from ... to, searched as notesAcross searches
        the notes. */
    std::pair<size_t, size_t> voicedSegmentsAcross (double from, double to) const;
    /** The retune-speed strip along the bottom of the roll. */
    juce::Rectangle<float> speedStripBounds() const;
    /** t (host time) on the bar grid's beats: t itself with the grid off. */
    double snapTime (double t) const;

    /** Seconds on the host timeline under the pointer, -1 when it is over
        the keyboard or outside the view. */
    double pointerTime() const noexcept { return hoverTime; }
    /** The note under the pointer, -1 when none or outside the view. */
    int pointerNote() const noexcept { return hoverNote; }

    // Derived lines, clashes and pending notes -----------------------------------
    /** Note i's pitch offset in cents as the render sings it: its edit's
        cents and the correction towards the edit's scale (while the
        selected notes are moved, the move's offset on the edit at the
        press). */
    double editedCents (int i) const;
    /** Note i's fractional pitch + editedCents / 100; 0 for no such note. */
    double editedPitch (int i) const;
    /** Installs an edit map from outside; nothing when it equals the edits
        and the line is built. Rebuilds the lines and the clash labels,
        repaints; calls no callback. */
    void setEdits (EditMap newEdits);
    /** Installs an edit map made by the view's own gestures and keys,
        rebuilds the lines, repaints and fires onEditsChanged (commit). */
    void commitEdits (EditMap newEdits);
    /** Brings both lines up to the effective edit map (while the selected
        notes are moved, the move's offset on their edits at the press) and
        the newest render: only the frames the changed notes reach are made
        again, at once for a few notes; for many, those frames are marked
        stale and made when read (retunedLineFor). A new analysis, or new
        render levels that an edit evens toward, make the lines anew. */
    void rebuildLines();
    /** The level line after a new render: rebuildLines, which lays the
        render's sibilant and breath spans again without the pitch curve
        when the edits did not change; levelGeneration counts the line's
        changes. */
    void buildLevelLine();
    /** The retuned line with frames firstFrame ... endFrame - 1 made (limited
        to the line); the frames outside may be stale. The whole line:
        retunedLineFor (0, retunedLine.size()). */
    const std::vector<float>& retunedLineFor (int64_t firstFrame, int64_t endFrame);
    /** One clash label per note against the ghost notes that check clashes. */
    void findClashes();
    /** One byte per note, 1 where the newest render does not play the
        note's edit yet; empty when no note is flagged. With a range, only
        the notes first ... end - 1 are looked at (the paint's notes in view). */
    std::vector<uint8_t> editedNoteFlags() const;
    std::vector<uint8_t> editedNoteFlags (size_t first, size_t end) const;

    // Operations -----------------------------------------------------------------
    /** Sorts and drops repeats; on a difference stores, repaints and fires
        onSelectionChanged. */
    void setSelection (std::vector<int> notes);
    /** The roll's bars and beats; stores and repaints only on a difference. */
    void setBeatGrid (const BarGrid& grid);
    /** The notes of the word search; stores and repaints only on a difference. */
    void setFoundNotes (std::vector<int> notes);
    /** The play range on the ruler; stores and repaints only on a difference. */
    void setPlayRange (double start, double end, bool on, bool ownPlayback);
    /** Tool 0 ... 4; on a change stores it, reverts a stroke or brush under
        way, sets the cursor, fires onToolChanged and repaints. */
    void setTool (int newTool);

    /** Moves the target view so that note i is in view, then animates. */
    void showNote (int i);
    /** Zooms time by factor (4 ... 2000 px/s) about x, eased; x < 0: the
        playhead when it is in view, else the middle of the roll. */
    void zoomTime (double factor, float x = -1.0f);
    /** Zooms pitch by factor (5 ... 64 px per semitone) about y, eased. */
    void zoomPitch (double factor, float y);
    /** Every note in view (the middle 90 % of their pitches); at once
        (without onViewChanged), or eased with immediate false. */
    void fitAll (bool immediate = true);
    /** Host seconds a ... b across the roll; at once (without
        onViewChanged), or eased. */
    void showTimeRange (double a, double b, bool immediate = true);
    /** The pan of a drag: the view at the press moved with the pointer. */
    void panView (const ViewState& atPress, juce::Point<float> pressedAt, juce::Point<float> position);
    /** Selects, shows and auditions the next (or, backwards, the previous)
        note with a check reason; false when there is none. Message thread. */
    bool stepToNoteToCheck (bool backwards);
    /** Shows text in the roll's top-right corner for 2.2 s. */
    void showHint (const juce::String& text);
    /** True while the hint's 2.2 s have not run out. */
    bool hintShowing() const;
    /** The view's own keys; false: the key was not the view's. While a
        gesture runs (dragMode not 0) the keys that change notes or edits
        are used and ignored. Message thread. */
    bool handleKey (const juce::KeyPress& key);
    /** Ends the gesture under way and commits nothing; with revert true a
        move, stroke or brush returns the edits to those before it (and
        tells the editor, commit false). Message thread. */
    void finishDrag (bool revert);
    /** Lets the selected harmony note go, repainting when there was one:
        its voice and note are indices into the notes shown, so they name
        another note once those notes change. Message thread. */
    void forgetHarmonyNote();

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
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void mouseMagnify (const juce::MouseEvent&, float scale) override;

private:
    static void clampState (ViewState& state, int height) noexcept;
    juce::uint32 now() const;
    double easingNow() const;
    void timerCallback() override;
    void viewChanged();
    /** The view changed at once (smooth wheel, magnify): clamp, no easing, tell. */
    void viewJumped();
    /** The fitted view of every note, or false when there is nothing to fit. */
    bool fittedView (ViewState& fitted) const;
    /** Makes sungHz for the analysis unless it was made for it. */
    void needSungHz();
    /** The newest render's per-frame levels when the plan needs them (a
        render of this take and an edit that evens the level), else null. */
    const std::vector<double>* renderLevels() const;
    /** One note whose shown edit differs from the one the lines were made from. */
    struct LineChange;
    /** Walks the shown map against lineEdits, makes lineEdits equal to it
        and gives the notes that changed, in key order. */
    std::vector<LineChange> takeShownEdits();
    /** Makes every record of linePlan from lineEdits. */
    void remakePlan();
    /** Makes the retuned line's frames in range from linePlan. */
    void makeRetunedFrames (FrameRange range);
    /** Makes the level line's frames in range: the level curve of linePlan
        there first when curve is set (else the one kept in levelBase) with
        the noise spans of spansFrom; counts a change in levelGeneration. */
    void makeLevelFrames (FrameRange range, bool curve);
    /** Writes values into levelLine from frame first on, keeping the line
        empty while every frame is 0; true when a frame changed. */
    bool takeLevelFrames (int64_t first, const std::vector<float>& values);
    /** Lays the noise spans of spansFrom in place of those of before (may
        be null) on the level curve; counts a change in levelGeneration. */
    void relayNoiseSpans (const Retuned* before);
    /** Empties both lines (no analysis, nothing shown). */
    void clearLines();

    // What the lines are made from, besides lineEdits (NoteViewLines.cpp).
    std::vector<NotePlan> linePlan;           // the records of lineEdits, in key order
    std::vector<int> linePlanKeys;            // their notes
    std::unique_ptr<NotePlanner> linePlanner; // for planFor and the levels of planLevels
    std::shared_ptr<const AnalysisResult> planFor;
    CacheKey planLevels;                      // the render levels the records even toward, none when no edit evens
    std::vector<FrameRange> staleFrames;      // frames of retunedLine still to make: sorted, apart
    std::vector<float> levelBase;             // the level curve per frame without the noise spans
    std::shared_ptr<const Retuned> spansFrom; // the render whose noise spans the level line holds
    int64_t levelNonZero = 0;                 // frames of levelLine that are not 0
    /** Sets the view (immediate) or the target, and moves there. */
    void moveTo (const ViewState& state, bool immediate);

    double lastStepMs = 0.0;

    /** What the searches by time know of an analysis' notes and voiced
        segments, made once per analysis (NoteViewGeometry.cpp). */
    struct TimeIndex
    {
        std::weak_ptr<const AnalysisResult> of;
        const void* notesData = nullptr;
        size_t noteCount = 0, segmentCount = 0;
        bool notesInOrder = false, segmentsInOrder = false;
        std::vector<double> noteEndsSoFar;    // the latest note end of notes 0 ... i
        std::vector<double> segmentEndsSoFar; // the latest point time of segments 0 ... i
    };
    mutable TimeIndex timeIndex;
    const TimeIndex& timeIndexOfAnalysis() const;

    // Drawing, layer by layer; left and right bound the x range worth drawing.
    void paintRowsAndGrid (juce::Graphics& g, const std::vector<BarMark>& bars, double gridStep, int stride);
    juce::Path liveLinePath() const;
    void paintNoiseMarks (juce::Graphics& g, float left, float right);
    void paintOtherAndHarmonyNotes (juce::Graphics& g, float left, float right);
    void paintNotes (juce::Graphics& g, float left, float right, const std::vector<uint8_t>& pending);
    void paintSungPlaces (juce::Graphics& g, float left, float right);
    void paintSyllables (juce::Graphics& g, float left, float right);
    void paintPitchLines (juce::Graphics& g, float left, float right);
    void paintRuler (juce::Graphics& g, const std::vector<BarMark>& bars, double gridStep, int stride, bool playheadShown);
    void paintKeyboard (juce::Graphics& g);
    void paintSpeedStrip (juce::Graphics& g);
    void paintTooltips (juce::Graphics& g);
    void paintHintAndStatus (juce::Graphics& g);
    void paintProgressCard (juce::Graphics& g);

    // Gestures
    void pressOnNote (const juce::MouseEvent& e, int note);
    void openNoteMenu (int note);
    void noteMenuChosen (int chosen, int note, double t);
    void dragMove (const juce::MouseEvent& e);
    void dragBrush (const juce::MouseEvent& e, bool fromPress);
    void dragStroke (const juce::MouseEvent& e);
    /** Rewrites note i's drawn line of the stroke under way: its edit in
        drawBase with the stroke's frames in from ... to - 1 over it. */
    void drawIntoNote (int i, int64_t from, int64_t to);
    void dragRange (const juce::MouseEvent& e);
    void releaseMove();
    void later (int ms, std::function<void()> f);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteView)
};
