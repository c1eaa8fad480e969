#pragma once

#include "analysis/BreathGate.h"
#include "analysis/ModelCalls.h"
#include "core/DecodeConfig.h"
#include "core/TakeAnalysis.h"

#include <optional>
#include <vector>

/*  The default analysis of a take: the ctx model gives the pitch line and
    the intended notes, the ctx note segmenter the note probabilities, the
    learned decoding the notes.

    Design notes
    - Unless VELMORA_CTX_WHOLE is set (to anything, also empty), the models
      run only on the loud stretch of the take with about a second of margin
      each side: silence at the ends costs no model time and holds no notes.
    - Progress: 0 while resampling and during the log-mel (so cancellation
      can take effect there), the ctx model 0 to 0.6, the segmenter 0.6 to
      0.95 after each of its calls, 1.0 at the end. What the progress call
      throws (the Analysis thread's cancellation) ends the path, as do the
      stages' size errors; nothing is caught here.
    - Runs on the Analysis thread; each model call serialises its session. */

/** The analysis of mono samples at sampleRate. breath, when given with a
    call, adds the breath stage. */
TakeAnalysis analyseWithCtx (const std::vector<float>& samples, double sampleRate, const CtxModelCall& ctx,
                             const SegmenterCall& segmenter, const DecodeConfig& decode, const ProgressCall& progress,
                             const std::optional<BreathDetector>& breath);
