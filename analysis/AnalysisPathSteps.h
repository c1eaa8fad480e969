#pragma once

#include "analysis/BreathGate.h"
#include "analysis/TakeAnalysis.h"

#include <optional>
#include <vector>

/*  The steps both analysis paths run in the same way once their notes are
    decoded: the breath stage and the take summary. Analysis thread. */

/** With a breath model whose call is set: the breath rows, the breath
    probabilities over every frame and the breath frames; without one the
    two breath fields stay empty. */
void detectBreaths (TakeAnalysis& analysis, const std::vector<float>& logMel,
                    const std::optional<BreathDetector>& breath);

/** Key, tempo, beats (the fallback tempo when none was found) and the
    voiced segments of the line, in that order. */
void summariseTake (TakeAnalysis& analysis);
