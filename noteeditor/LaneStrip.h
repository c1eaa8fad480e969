#pragma once

#include "analysis/AnalysisResult.h"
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
    take's measured values into it when it adopts an analysis.

    This is the strip's least form: it keeps what the editor hands it and
    the comparison mode, and paints a counted placeholder; the lanes, the
    compare view and the learned voice profile come with the voice lanes.
    Message thread only. */
class LaneStrip : public juce::Component
{
public:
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
    std::shared_ptr<const AnalysisResult> analysis;
    std::shared_ptr<const Retuner::Traits> traits; // per 10 ms frame
    std::vector<float> sungPitch;                   // f0 in Hz per 10 ms frame, 0 unvoiced
    std::vector<std::vector<float>> pitchResiduals; // per note, cents per frame
    std::vector<std::pair<double, double>> noteVibrato; // per note: rate Hz, depth cents
    std::vector<float> toneLane;
    std::vector<float> ringLane;
    double takeTone = 0.0;
    double takeRing = 0.0;
    std::vector<std::array<float, 10>> noteLadders; // per note, H1 ... H10 in dB
    std::array<float, 10> takeLadder {};
    Profile profile;

    /** Called after a change that other views must follow. */
    std::function<void()> onChanged;
    /** Asks the editor for a height under the roll. */
    std::function<void (int height)> onHeightWanted;
    /** The height the editor gives the strips under the roll. */
    std::function<int()> currentHeight;

    int paintCount = 0;

    /** Sets what the take is compared with (0 ... 2) and calls onChanged. */
    void setCompare (int mode);
    /** Makes the shown take the reference (only once the take is measured:
        nothing yet, since nothing measures it). */
    void takeAsReference();
    /** Follows the note view's view in the compare view (nothing to follow yet). */
    void refreshCompare();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneStrip)
};
