#pragma once

#include "analysis/BreathGate.h"
#include "analysis/ModelCalls.h"
#include "core/PitchLine.h"

#include <cstdint>
#include <vector>

/*  Breath detection: the breath model's per-frame probability, gated into
    breath frames.

    Design notes
    - The model reads the shared line features of the segmenter rows plus
      the frame level relative to the take's loud level; long takes run in
      chunks of 60 s with 10 s of context on each side, each frame's value
      from exactly one chunk.
    - The gate keeps runs of confident frames (short gaps closed), drops
      runs that are mostly loud voiced singing or too quiet to matter, and
      trims loud sung frames from a run's ends.
    - Pure functions, run on the Analysis thread; the breath call serialises
      its own session. */

/** Rows of 135 features per line frame: the shared line features (size
    errors begin with "breathInput") and the relative level / 20. */
std::vector<float> breathInput (const PitchLine& line, const std::vector<float>& onsets,
                                const std::vector<float>& logMel);

/** The breath probability of each of frames frames of rows (frames x 135).
    One call when chunk + 2 x context reaches the frame count, else chunks;
    a chunk whose answer is too short keeps probability 0. */
std::vector<float> breathInChunks (const SegmenterCall& call, const std::vector<float>& rows, int64_t frames,
                                   int64_t chunk = 6000, int64_t context = 1000);

/** 1 for the line's frames inside a breath, else 0 (the line's frame
    count). Frames past the end of probabilities are never breaths. */
std::vector<uint8_t> decodeBreaths (const std::vector<float>& probabilities, const PitchLine& line,
                                    const BreathGate& gate);
