#pragma once

#include "analysis/Analysis.h"
#include "analysis/AnalysisResult.h"
#include "retune/NoteEdit.h"
#include "retune/Retuner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class NoteView;

/*  The lanes strip under the roll: the voice's traits lane by lane and the
    tone compare view, which the spectrum strip draws into its own area.
    Made with the note view, whose view it follows; the editor writes the
    take's measured values into it when it adopts an analysis. A lane index
    k stands for the time k x 0.01 s from the start of the take; NaN marks
    a frame without a value.

    This is the strip's least form: it keeps what the editor hands it and
    the comparison mode, follows the view, and paints a counted placeholder.
    Measuring the lanes, learning the voice profile and its file, and the
    drawing of the lanes and the compare view come with the voice lanes;
    their operations are here and do nothing yet. Message thread only. */
class LaneStrip : public juce::Component
{
public:
    using Ladder = std::array<float, 10>; // harmonics H1 ... H10, dB

    /** The learned voice profile, the reference take and the comparison
        mode (the first fields of the record the voice profile keeps). */
    struct Profile
    {
        int takes = 0;   // takes learned into the overall values
        int compare = 1; // 0 this take only, 1 the usual voice, 2 the reference
    };

    explicit LaneStrip (NoteView& view);

    NoteView& noteView;

    // What the editor writes.
    std::shared_ptr<const AnalysisResult> result;  // the take shown
    std::shared_ptr<const Retuner::Traits> traits; // the lead Retuner's, last taken
    std::vector<double> pitchFrames;               // sung f0 in Hz per 10 ms frame, edited timeline
    std::vector<std::vector<double>> pitchResiduals; // per note
    std::vector<std::pair<double, double>> noteVibrato; // per note: rate Hz, depth cents
    std::vector<float> airLane;
    std::vector<float> toneLane;
    std::vector<float> ringLane;
    double takeAir = -1.0; // means of the lanes' finite values, -1 when none
    double takeTone = -1.0;
    double takeRing = -1.0;
    std::vector<Ladder> noteLadders; // per note
    Ladder takeLadder {};
    std::shared_ptr<const Analysis::PhoneLine> phoneLine; // the analysis', last taken
    bool measured = false; // the lanes are measured for result and traits
    Profile profile;
    bool profileLoaded = false;    // the profile file was read, or is not to be read again
    int64_t lastLearnedResult = 0; // id of the last result offered to the learning

    /** Called after a change that other views must follow. */
    std::function<void()> onChanged;
    /** Asks the editor for a height under the roll. */
    std::function<void (int height)> onHeightWanted;
    /** The height the editor gives the strips under the roll. */
    std::function<int()> currentHeight;

    int paintCount = 0;

    /** Sets what the take is compared with (0 ... 2) and calls onChanged. */
    void setCompare (int mode);
    /** Keeps the strip in step with the note view: with its view start,
        zoom, edits and selection as last seen, nothing (a new play cursor
        time is only stored); otherwise stores them, repaints and calls
        onChanged. The editor's timer calls it every tick. */
    void followView();

    // Voice lanes and profile, coming with the voice lanes (nothing yet).
    void measureTake();
    void vowelsOfNotes();
    void learnProfile();
    void learnVowels();
    void takeAsReference();

    void paint (juce::Graphics&) override;

private:
    double seenStart = -1.0, seenPixelsPerSecond = -1.0, seenCursorTime = -1.0;
    EditMap seenEdits;
    std::vector<int> seenSelection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneStrip)
};
