#pragma once

#include "analysis/BreathGate.h"
#include "analysis/ModelCalls.h"
#include "core/TakeAnalysis.h"

#include <optional>
#include <vector>

/*  What both analysis paths share: their rate and segmenter chunking, the
    progress report, and the steps they run in the same way once their
    notes are decoded (the breath stage and the take summary). Analysis
    thread. */

namespace analysispath
{
constexpr double analysisRate = 16000.0;
constexpr int64_t segmentChunk = 6000;
constexpr int64_t segmentContext = 1000;

/** Reports a progress value when the caller gave a progress call (which
    may throw Analysis::Cancelled). */
inline auto reporter (const ProgressCall& progress)
{
    return [&progress] (double value)
    {
        if (progress)
            progress (value);
    };
}
} // namespace analysispath

/** With a breath model whose call is set: the breath rows, the breath
    probabilities over every frame and the breath frames; without one the
    two breath fields stay empty. */
void detectBreaths (TakeAnalysis& analysis, const std::vector<float>& logMel,
                    const std::optional<BreathDetector>& breath);

/** Key, tempo, beats (the fallback tempo when none was found) and the
    voiced segments of the line, in that order. */
void summariseTake (TakeAnalysis& analysis);
