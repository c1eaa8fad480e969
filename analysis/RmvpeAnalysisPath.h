#pragma once

#include "analysis/BreathGate.h"
#include "analysis/ModelCalls.h"
#include "core/DecodeConfig.h"
#include "core/TakeAnalysis.h"

#include <optional>
#include <vector>

/*  The second analysis of a take, for when the ctx models are missing or
    VELMORA_RMVPE asks for it: the RMVPE model gives the pitch line, the
    note segmenter reads 136 features per frame, and there are no intended
    notes (`intended` stays empty).

    Design notes
    - Every frame of the take is analysed, silence included.
    - The log-mel is computed once and shared by the pitch stage, the
      segmenter and breath rows and the sound check.
    - Progress: the pitch stage 0 to 0.8, 0.85 once the segmenter rows are
      built, 1.0 at the end. Resampling, the log-mel and the segmenter report
      nothing, so a job stops only at those reports. Nothing is caught here.
    - Runs on the Analysis thread; each model call serialises its session. */

/** The analysis of mono samples at sampleRate. breath, when given with a
    call, adds the breath stage. */
TakeAnalysis analyseWithRmvpe (const std::vector<float>& samples, double sampleRate, const PitchModelCall& pitchModel,
                               const SegmenterCall& segmenter, const DecodeConfig& decode,
                               const ProgressCall& progress, const std::optional<BreathDetector>& breath);
