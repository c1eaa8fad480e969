#pragma once

#include <cstdint>
#include <functional>
#include <vector>

/*  The callables the analysis stages take in place of the model sessions, so
    a stage can run over a session, a weighted pair of sessions or a fake in
    the tests. Each call is made on the thread that runs the stage. */

/** Feature rows (frames x width, frame-major) and the frame count to the
    model's per-frame output; the segmenters, the breath model and the rmvpe
    pitch model (band-major log-mel, 128 x frames) share this shape. */
using SegmenterCall = std::function<std::vector<float> (const std::vector<float>&, int64_t)>;
using PitchModelCall = SegmenterCall;

/** One 2048 x 128 ctx input (frame-major) to its three outputs: pitch,
    notes, intended. */
using CtxModelCall = std::function<std::vector<std::vector<float>> (const std::vector<float>&)>;

/** Progress of a stage, 0 to 1; may throw to abandon the stage. */
using ProgressCall = std::function<void (double)>;

/** Asked by the picture measurements and the recognisers; true ends them early. */
using StopPredicate = std::function<bool()>;
