#pragma once

#include "analysis/Analysis.h"
#include "core/AnalysisResult.h"
#include "noteeditor/TraitLanes.h"
#include "noteeditor/VoiceProfile.h"
#include "retune/NoteEdit.h"
#include "retune/Retuner.h"
#include "retune/TimeMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class NoteView;

/*  The lanes strip under the roll: the voice's traits lane by lane and the
    tone compare view, which the spectrum strip draws into its own area.
    Made with the note view, whose view it follows.

    Design notes
    - The editor hands the strip the take shown (`result`), the lead
      Retuner's voice traits (`traits`) and the analysis' phone line, and
      measures the take's pitch frames, vibrato, tone and ring lanes and
      ladders into it when it adopts a new result (editor/TakePictures.h).
      The strip measures the rest itself: the air lane from the traits, the
      five trait lanes (noteeditor/TraitLanes.h) and the notes' vowels.
    - A lane index k stands for the time k x 0.01 s from the start of the
      take; NaN marks a frame without a value. Ladders are the mean levels
      in dB of harmonics H1 ... H10 over loud frames; NaN where not measured.
    - The voice profile is the process's one profile (VoiceProfileStore::
      shared, noteeditor/VoiceProfile.h): `profile` and `profileLoaded` are
      its fields, seen from this strip. Each strip learns a take into it at
      most once per analysis result (`lastLearnedResult`); the key lists in
      the profile make each take count once across results, windows and
      runs. Learning needs the setting "learnProfile", a solo voice and a
      take of 5 s or more.
    - The strip is a hidden child of the editor without bounds: its lanes
      are measured, not drawn. What it paints is the compare view, into the
      spectrum strip's Graphics (paintCompare, noteeditor/LaneStripCompare.cpp),
      which routes the presses on the chips back to setCompare and
      takeAsReference.
    - The compare view takes every note span as sung (AnalysisResult::
      sungStart, sungEnd), drawn through the result's time map, so the bars
      stay under the roll's notes after a time move.

    Message thread only. */
class LaneStrip : public juce::Component,
                  private VoiceProfileStore::Listener
{
public:
    using Ladder = std::array<float, 10>; // harmonics H1 ... H10, dB
    using Profile = VoiceProfile;
    using Lanes = TraitLanes;

    /** A ladder not measured: ten NaN. */
    static Ladder unmeasuredLadder();

    explicit LaneStrip (NoteView& view, VoiceProfileStore& store = VoiceProfileStore::shared());
    ~LaneStrip() override;

    NoteView& noteView;
    VoiceProfileStore& profileStore;

    // The take's values (the editor writes result, traits, phoneLine and,
    // through measureLanes, the per-note values, tone and ring lanes and
    // ladders).
    std::shared_ptr<const AnalysisResult> result;  // the take shown
    std::shared_ptr<const Retuner::Traits> traits; // the lead Retuner's, last taken
    std::vector<double> pitchFrames;               // sung f0 in Hz per 10 ms frame, edited timeline
    std::vector<std::vector<double>> pitchResiduals; // per note, cents
    std::vector<std::pair<double, double>> noteVibrato; // per note: rate Hz, depth cents
    std::vector<float> airLane;                    // one per traits frame
    std::vector<float> toneLane;
    std::vector<float> ringLane;
    double takeAir = -1.0; // means of the lanes' finite values, -1 when none
    double takeTone = -1.0;
    double takeRing = -1.0;
    std::array<std::vector<float>, 5> lanes;         // tone ring, effort, tone clarity, tone brightness, steadiness
    std::array<std::vector<float>, 5> smoothedLanes;
    double takeToneRing = VoiceProfile::nan; // means of the smoothed lanes, NaN when none
    double takeEffort = VoiceProfile::nan;
    double takeToneClarity = VoiceProfile::nan;
    double takeToneBright = VoiceProfile::nan;
    double takeSteady = VoiceProfile::nan;
    std::vector<float> pitchCurvature, levelCurvature, vibratoRateLane, vibratoDepthLane;
    double meanVibratoDepth = VoiceProfile::nan;
    std::vector<Ladder> noteLadders; // per note
    Ladder takeLadder {};
    std::shared_ptr<const Analysis::PhoneLine> phoneLine; // the analysis', last taken
    std::vector<uint8_t> noteVowels;          // vowel class per note, 0 none
    std::array<Ladder, 6> takeVowelLadders {}; // by vowel class; entry 0 unused (NaN)
    std::array<int32_t, 6> vowelNotes {};      // notes with a ladder per vowel class
    bool measured = false; // the five lanes are measured for result and traits
    /** The editor measures the take's lanes in a job: until they are
        installed, vowelsOfNotes, measureTake, learnProfile and learnVowels
        only note that they were asked for (catchUpDeferredSteps runs them). */
    bool measuring = false;
    /** The five lanes measured with the take's lanes for these traits;
        measureTake takes them instead of measuring again. */
    std::shared_ptr<const Retuner::Traits> premeasuredTraits;
    std::shared_ptr<TraitLanes> premeasuredLanes;

    // The voice profile of the process.
    Profile& profile;
    bool& profileLoaded;           // the file was read, or is not to be read again
    int64_t lastLearnedResult = 0; // id of the last result offered to the overall learning

    /** Called after a change that other views must follow. */
    std::function<void()> onChanged;
    /** Asks the editor for a height under the roll. */
    std::function<void (int height)> onHeightWanted;
    /** The height the editor gives the strips under the roll. */
    std::function<int()> currentHeight;

    int paintCount = 0;

    /** The hit areas of the compare view's chips "This take", "Usual",
        "Reference" and of "Use this take as reference", in the spectrum
        strip's coordinates, written by paintCompare; empty = not clickable. */
    std::array<juce::Rectangle<float>, 4> chipAreas {};

    /** Stores the lead Retuner's traits (null: none) and builds the air
        lane and takeAir from their harmonics-to-noise ratios. */
    void setTraits (std::shared_ptr<const Retuner::Traits> newTraits);
    /** Measures the five lanes when traits were made from result; sets
        measured then, clears it otherwise. */
    void measureTake();
    /** The vowel class of every note from the phone line, and the take's
        ladder per vowel (classes on more than two notes with ladders). */
    void vowelsOfNotes();

    /** The key naming result's take: duration, notes, first start, last
        note, as "12.345:40:0.520:62". result must hold a note. */
    juce::String takeKey() const;
    /** Learns the take into the overall values when it qualifies. */
    void learnProfile();
    /** Learns the take's vowel ladders when it qualifies (its own key list). */
    void learnVowels();
    /** The ladder to compare note with (mode 0 this take, 1 the usual voice,
        2 the reference); sameVowel tells whether it is the note's vowel's. */
    Ladder traitsFor (uint64_t note, int32_t mode, bool& sameVowel) const;
    /** Makes the shown take the reference (needs measured and result),
        switches to comparing with it and writes the profile. */
    void takeAsReference();
    /** Sets what the take is compared with (0 ... 2), writing the profile
        when it changed, and calls onChanged. */
    void setCompare (int mode);
    /** The Forget action: deletes the profile file and empties the profile
        of every window; the take on the roll can be learnt again. */
    void forgetProfile();

    /** After the take's lanes were installed: the vowels (when the ladders
        were measured, or they were asked for), the five lanes, the learning,
        and the vowels' learning when it was asked for. */
    void catchUpDeferredSteps (bool laddersMeasured);

    /** Reads the profile file into the profile (the first time the profile
        is needed). */
    void readProfile();
    /** Writes the whole profile file (retried on a timer when it fails). */
    void writeProfile();

    /** Keeps the strip in step with the note view: with its view start,
        zoom, edits and selection as last seen, nothing (a new play cursor
        time is only stored); otherwise stores them, repaints and calls
        onChanged. The editor's timer calls it every tick. */
    void followView();

    /** What the take is compared with after the fallbacks: the stored mode,
        but the usual voice only when it has takes (else this take), and the
        reference only when there is one (else as for the usual voice). */
    int effectiveCompare() const;

    /** Paints the tone compare view into area of another component's
        Graphics (the spectrum strip's) and stores the chip areas; hover is
        the pointer in the same coordinates, (-1, -1) for none. */
    void paintCompare (juce::Graphics& g, juce::Rectangle<int> area, juce::Point<float> hover);

    /** One row of the compare view's detail card: name, value, difference. */
    struct DetailRow
    {
        juce::String name, value, difference;
    };
    /** The detail card's rows of a note (Ringing, Pressed, Clear, Breathy,
        Bright, Steady, Vibrato) against the effective compare source;
        "-" for a value not known. result must hold the note. */
    std::vector<DetailRow> detailRows (size_t note) const;

    /** Counts the paints; the strip has no area of its own to draw. */
    void paint (juce::Graphics&) override;

private:
    void voiceProfileChanged (const LaneStrip* by, bool forgotten) override;
    /** The result qualifies for learning: a solo voice of 5 s or more with a note. */
    bool learnable() const;

    /** The steps asked for while `measuring`. */
    struct Deferred
    {
        bool vowels = false, measure = false, learn = false, learnVowels = false;
    } deferred;
    /** True (noting the step) while the lanes are being measured. */
    bool defer (bool Deferred::*step);

    /** The time map of the result the compare view last drew. */
    std::shared_ptr<const AnalysisResult> timeMapResult;
    TimeMap compareTimeMap;

    double seenStart = -1.0, seenPixelsPerSecond = -1.0, seenCursorTime = -1.0;
    EditMap seenEdits;
    std::vector<int> seenSelection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LaneStrip)
};
