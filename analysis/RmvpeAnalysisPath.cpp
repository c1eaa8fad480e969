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
constexpr double analysisRate = 16000.0;
constexpr double pitchShare = 0.8;
constexpr double rowsBuilt = 0.85;
constexpr int64_t segmentChunk = 6000;
constexpr int64_t segmentContext = 1000;
} // namespace

TakeAnalysis analyseWithRmvpe (const std::vector<float>& samples, double sampleRate, const PitchModelCall& pitchModel,
                               const SegmenterCall& segmenter, const DecodeConfig& decode,
                               const ProgressCall& progress, const std::optional<BreathDetector>& breath)
{
    const auto report = [&progress] (double value)
    {
        if (progress)
            progress (value);
    };

    const auto audio = resampleForAnalysis (samples.data(), samples.size(), sampleRate, analysisRate);

    TakeAnalysis analysis;
    const auto mel = logMel (audio.data(), audio.size(), MelConfig {});

    const ProgressCall pitchProgress = [&report] (double x) { report (pitchShare * x); };
    analysis.line = trackRmvpe (audio, pitchModel, LineOptions {}, pitchProgress, &mel);
    const size_t frames = analysis.line.frames.size();

    std::vector<double> times (frames);
    for (size_t i = 0; i < frames; ++i)
        times[i] = analysis.line.frames[i].time;
    analysis.onsets = onsetStrength (audio.data(), static_cast<int> (audio.size()), analysisRate, times.data(),
                                     static_cast<int> (frames), analysis.line.hop);

    analysis.sound = measureTakeSound (analysis.line, mel);

    const auto rows = segmenterInput (analysis.line, analysis.onsets, mel);
    report (rowsBuilt);

    auto probabilities = segmentInChunks (segmenter, rows, static_cast<int64_t> (frames), segmentChunk, segmentContext,
                                          kSegmenterFeatures);
    analysis.notes = decodeLearned (probabilities, analysis.line, decode);
    analysis.noteProbabilities = std::move (probabilities);

    detectBreaths (analysis, mel, breath);
    summariseTake (analysis);

    report (1.0);
    return analysis;
}
