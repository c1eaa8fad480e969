#include "analysis/RmvpeAnalysisPath.h"

#include "analysis/AnalysisPathSteps.h"
#include "analysis/LearnedNoteDecoding.h"
#include "analysis/Resampling.h"
#include "analysis/RmvpeTracking.h"
#include "analysis/SegmenterInput.h"
#include "analysis/SpectralFrontEnd.h"
#include "analysis/TakeSound.h"

namespace
{
constexpr double pitchShare = 0.8;
constexpr double rowsBuilt = 0.85;
} // namespace

using analysispath::analysisRate;
using analysispath::segmentChunk;
using analysispath::segmentContext;

TakeAnalysis analyseWithRmvpe (const std::vector<float>& samples, double sampleRate, const PitchModelCall& pitchModel,
                               const SegmenterCall& segmenter, const DecodeConfig& decode,
                               const ProgressCall& progress, const std::optional<BreathDetector>& breath)
{
    const auto report = analysispath::reporter (progress);

    auto audio = resampleForAnalysis (samples.data(), samples.size(), sampleRate, analysisRate);

    TakeAnalysis analysis;
    const auto mel = logMel (audio.data(), audio.size(), MelConfig {});

    const ProgressCall pitchProgress = [&report] (double x) { report (pitchShare * x); };
    analysis.line = trackRmvpe (audio, pitchModel, LineOptions {}, pitchProgress, &mel);
    const size_t frames = analysis.line.frames.size();

    measureOnsetsAndSound (analysis, audio, mel);
    std::vector<float>().swap (audio); // the 16 kHz audio has done its work

    // The rows go once the segmenter has read them.
    auto probabilities = [&]
    {
        const auto rows = segmenterInput (analysis.line, analysis.onsets, mel);
        report (rowsBuilt);
        return segmentInChunks (segmenter, rows, static_cast<int64_t> (frames), segmentChunk, segmentContext,
                                kSegmenterFeatures);
    }();
    analysis.notes = decodeLearned (probabilities, analysis.line, decode);
    analysis.noteProbabilities = std::move (probabilities);

    detectBreaths (analysis, mel, breath);
    summariseTake (analysis);

    report (1.0);
    return analysis;
}
