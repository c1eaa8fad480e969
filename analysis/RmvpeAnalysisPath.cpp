/*
 * Turns a take's samples into one TakeAnalysis by running the stages in a fixed order. The front
 * end gives the line, the onsets and the log-mel; pitch tracking then fills the line in place, and
 * the segmenter rows and the notes are built from the filled line. analysis is the shared state
 * that the stages add to, while mel stays local and read-only.
 */
#include "analysis/RmvpeAnalysisPath.h"

#include "analysis/AnalysisFrontEnd.h"
#include "analysis/AnalysisPathSteps.h"
#include "analysis/LearnedNoteDecoding.h"
#include "analysis/RmvpeTracking.h"
#include "analysis/SegmenterInput.h"
#include "analysis/SpectralFrontEnd.h"
#include "analysis/TakeSound.h"

namespace
{
constexpr double pitchShare = 0.8;
constexpr double rowsBuilt = 0.85;
} // namespace

using analysispath::segmentChunk;
using analysispath::segmentContext;

TakeAnalysis analyseWithRmvpe (const std::vector<float>& samples, double sampleRate, const PitchModelCall& pitchModel,
                               const SegmenterCall& segmenter, const DecodeConfig& decode,
                               const ProgressCall& progress, const std::optional<BreathDetector>& breath)
{
    const auto report = analysispath::reporter (progress);

    // The 16 kHz audio is made and measured a block at a time.
    TakeAnalysis analysis;
    auto frontEnd = analysisFrontEnd (samples, sampleRate);
    analysis.line = std::move (frontEnd.line);
    analysis.onsets = std::move (frontEnd.onsets);
    const auto mel = std::move (frontEnd.logMel);

    // Squeezes the tracker's own 0 to 1 into the first 0.8 of the job, so its opening 0.15 goes
    // out as 0.12.
    const ProgressCall pitchProgress = [&report] (double x) { report (pitchShare * x); };
    trackRmvpeLine (analysis.line, mel, pitchModel, LineOptions {}, pitchProgress);
    const size_t frames = analysis.line.frames.size();

    analysis.sound = measureTakeSound (analysis.line, mel);

    // The rows go once the segmenter has read them.
    auto probabilities = [&]
    {
        const auto rows = segmenterInput (analysis.line, analysis.onsets, mel);
        report (rowsBuilt);
        return segmentInChunks (segmenter, rows, static_cast<int64_t> (frames), segmentChunk, segmentContext,
                                kSegmenterFeatures);
    }();
    // Decoding reads probabilities, so it has to come before they are moved into the result.
    analysis.notes = decodeLearned (probabilities, analysis.line, decode);
    analysis.noteProbabilities = std::move (probabilities);

    detectBreaths (analysis, mel, breath);
    summariseTake (analysis);

    report (1.0);
    return analysis;
}
