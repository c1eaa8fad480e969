#pragma once

#include "analysis/ModelCalls.h"
#include "core/PitchLine.h"

#include <cstdint>
#include <vector>

/*  Pitch tracking with the RMVPE model over a take at 16 kHz.

    Design notes
    - The model sees fixed windows of 1024 log-mel frames (10.24 s), so its
      session shapes and memory stay the same for any take length. A window
      supplies 960 frames and carries up to 32 frames of context on either
      side of them; the last window is pulled back to end at the take's end,
      so every window of a long take lies wholly inside it.
    - Each window's posterior rows go straight to the line's decoder
      (voicing threshold 0.3), so no buffer grows with the take but the
      line itself and the rows of one voiced run.
    - Runs on the Analysis thread; the model call serialises its session. */

/** One model window: its first take frame and the take frames
    [keepFrom, keepTo) whose posterior rows it supplies. */
struct RmvpeChunk
{
    uint32_t start = 0;
    uint32_t keepFrom = 0;
    uint32_t keepTo = 0;

    bool operator== (const RmvpeChunk&) const = default;
};

/** The windows over frames frames, each window frames long with overlap
    frames of context. */
std::vector<RmvpeChunk> rmvpeChunkPlan (uint32_t frames, uint32_t window, uint32_t overlap);

/** bands x window floats (band-major) of a band-major log-mel of frames
    frames from frame start on; frames past the end hold ln (floor). */
std::vector<float> rmvpeWindow (const std::vector<float>& logMel, uint32_t bands, uint32_t frames, uint32_t start,
                                uint32_t window, double floor);

/** The decoded pitch line of samples (16 kHz). logMel, when not null, is
    their band-major log-mel (128 x frames); otherwise it is computed.
    progress, when set, gets 0.15 once the log-mel is there, 0.15 + 0.8 j / N
    after window j of N and 1.0 after decoding; what it throws passes
    through. Throws std::runtime_error "trackRmvpe: the log-mel does not fit
    the samples" or "trackRmvpe: the model's output is not the size
    expected". */
PitchLine trackRmvpe (const std::vector<float>& samples, const PitchModelCall& pitchModel, const LineOptions& options,
                      const ProgressCall& progress = {}, const std::vector<float>* logMel = nullptr);

/** trackRmvpe's windows and decoding over an empty line of a take (as
    makeLine gives it) and the take's band-major log-mel: fills the line's
    f0 and confidence. Progress and errors as trackRmvpe's. */
void trackRmvpeLine (PitchLine& line, const std::vector<float>& logMel, const PitchModelCall& pitchModel,
                     const LineOptions& options, const ProgressCall& progress = {});
