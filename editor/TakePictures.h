#pragma once

#include "core/AnalysisResult.h"
#include "core/OneShotJobs.h"
#include "noteeditor/TraitLanes.h"
#include "retune/Retuner.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class LaneStrip;
class SpectrumStrip;

/*  What the strips under the roll draw and the voice profile learns from a
    take's analysis: greyscale pictures of its log-mel spectrum for the
    spectrum strip, and for the lanes strip the sung pitch frames, each
    note's pitch residual and vibrato, the tone lane (the slope of the
    harmonics), the ring lane (the 2.4-3.6 kHz band against 400 Hz-2 kHz)
    and the harmonic ladders of the notes and of the take.

    A log-mel column holds 200 bands at 5 ms, a byte b standing for
    60 b / 255 - 60 dB; a pitch frame holds 32 harmonic bytes, b > 0
    standing for 40 b / 255 - 40 dB and 0 for none. Pitch frame i lies at
    lane index F + i, F = the first pitch frame's time over 0.01 s, rounded,
    at least 0. The editor runs both when a strip's result changes
    (VelmoraVocalEditor::buildSpectrumPictures and measureLanes), in jobs
    (StripJobs). The functions touch nothing but their arguments; those that
    write a strip run on the message thread, the measuring on any thread. */
namespace takepictures
{
/** Columns per spectrum picture, and the pictures' height. */
constexpr int kPictureColumns = 2048;
constexpr int kPictureRows = 200;

/** The log-mel columns (200 bytes each) cut into single-channel pictures
    of at most 2048 columns, band b of a column in row 199 - b with the
    value 255 (byte / 255)^1.6, rounded. */
std::vector<juce::Image> spectrumPicturesOf (const std::vector<uint8_t>& spectrum);

/** Whether the strip's pictures must be drawn again for result (null:
    none): it is of another take than the pictures (otherTake) or its
    spectrum data is not the data they were drawn from. */
bool picturesWanted (const SpectrumStrip& strip, const AnalysisResult* result, bool otherTake);

/** Rebuilds the strip's pictures of result when picturesWanted says so,
    and records what they were drawn from. */
void buildSpectrumPictures (SpectrumStrip& strip, const AnalysisResult* result, bool otherTake);

/** What measureLanes writes into the lanes strip. */
struct LaneMeasures
{
    std::vector<double> pitchFrames;
    std::vector<std::vector<double>> pitchResiduals;
    std::vector<std::pair<double, double>> noteVibrato;
    std::vector<float> toneLane, ringLane;
    double takeTone = -1.0, takeRing = -1.0;
    std::vector<std::array<float, 10>> noteLadders;
    std::array<float, 10> takeLadder {};
    bool laddersMeasured = false;
    /** The five trait lanes, when the traits made for the take were at hand. */
    std::shared_ptr<const Retuner::Traits> traits;
    std::shared_ptr<TraitLanes> traitLanes;
};

/** The ladders can be measured: 32 harmonic bytes per pitch frame and a hop above 0. */
bool laddersMeasurable (const AnalysisResult& result) noexcept;

/** Measures result (null: none): pitch frames, residuals, vibrato, tone
    and ring lanes with their means, note and take ladders. Any thread. */
LaneMeasures laneMeasuresOf (const AnalysisResult* result);

/** Moves the measures into the strip. */
void install (LaneStrip& strip, LaneMeasures&& measures);

/** Measures result into the strip at once; true when the ladders were measured. */
bool measureLanes (LaneStrip& strip, const AnalysisResult* result);

/** The pictures and lanes of the editor's strips, measured on threads of
    their own and installed on the message thread, so that adopting a long
    take never stalls the window.

    Each start drops what the strip showed of the take before, records what
    it now waits for and launches one job; a job's result is installed only
    while it is the newest of its kind and the strip still shows its take,
    so a take replaced meanwhile is never installed over the new one. While
    its lanes are measured the lanes strip defers its own steps (the vowels,
    the five lanes, the learning, LaneStrip::measuring); the install runs
    them afterwards, in their order, through the `installed` callback.

    The jobs read only the shared, immutable analysis result they were given
    and fill records of their own; the results cross to the message thread
    in posted messages that check this object's token first. The destructor
    waits for running jobs. Message thread, but for the jobs' own work. */
class StripJobs
{
public:
    StripJobs() = default;
    ~StripJobs();

    /** Rebuilds the strip's pictures of result in a job when picturesWanted
        says so (at once, with none, for a take without spectrum data). */
    void buildPictures (SpectrumStrip& strip, std::shared_ptr<const AnalysisResult> result, bool otherTake);

    /** Empties the strip's measures of its previous take and measures
        result in a job (with the five trait lanes too when the strip holds
        traits made for result, which measureTake then takes); after the install, installed runs with whether the
        ladders were measured. Without a result nothing more happens (and
        installed does not run). Answers whether the ladders can be
        measured (laddersMeasurable). */
    bool measureLanes (LaneStrip& strip, std::shared_ptr<const AnalysisResult> result,
                       std::function<void (bool laddersMeasured)> installed);

    /** A job's result is still to be installed. */
    bool busy() const noexcept { return picturesPending || lanesPending; }

private:
    OneShotJobs jobs;
    uint64_t picturesGeneration = 0, lanesGeneration = 0;
    bool picturesPending = false, lanesPending = false;
    std::shared_ptr<char> token = std::make_shared<char> (0);

    JUCE_DECLARE_NON_COPYABLE (StripJobs)
};
} // namespace takepictures
