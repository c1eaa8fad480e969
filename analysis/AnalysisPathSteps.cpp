/*
 * Runs the steps that follow pitch and note decoding, writing their results into the analysis they
 * read from.
 */
#include "analysis/AnalysisPathSteps.h"

#include "analysis/BreathDetection.h"
#include "analysis/KeyAndSegments.h"
#include "analysis/TempoAndBeats.h"

namespace
{
constexpr double segmentConfidence = 0.45;
}

void detectBreaths (TakeAnalysis& analysis, const std::vector<float>& logMel,
                    const std::optional<BreathDetector>& breath)
{
    if (! breath.has_value() || ! breath->call)
        return;

    const auto frames = static_cast<int64_t> (analysis.line.frames.size());
    const auto rows = breathInput (analysis.line, analysis.onsets, logMel);
    analysis.breathProbabilities = breathInChunks (breath->call, rows, frames);
    analysis.breaths = decodeBreaths (analysis.breathProbabilities, analysis.line, breath->gate);
}

void summariseTake (TakeAnalysis& analysis)
{
    analysis.key = estimateKey (analysis.notes);
    analysis.tempo = estimateTempo (analysis.notes);
    // The beats must be estimated before the fallback replaces an invalid tempo, so they are given
    // the main estimate, even when it is invalid, and never the simple one.
    analysis.beats = estimateBeats (analysis.notes, &analysis.tempo);
    if (! analysis.tempo.valid)
        analysis.tempo = estimateTempoSimple (analysis.notes);
    analysis.segments = voicedSegments (analysis.line, segmentConfidence);
}
