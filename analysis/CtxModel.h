#pragma once

#include "analysis/ModelCalls.h"
#include "core/AnalysisResult.h"
#include "core/PitchLine.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

/*  Driving the ctx model over a take, and what the rest of the analysis
    takes from its three heads.

    Design notes
    - The model always sees windows of kCtxChunk frames of the 128-band
      log-mel. Chunks start every 1536 frames; a chunk's window begins 256
      frames before it (at 0 for the first), so every frame is decoded with
      context on both sides and comes from exactly one window.
    - ctxPhases runs up to three such grids shifted by 512 frames over the
      loud part of the take (ctxRange) and averages their heads, which
      smooths out the chunk seams of any single grid. ctxStream runs the
      grids side by side, each window when the frames first need it, and
      hands out every frame's averaged heads in frame order, so only one
      window's heads per grid are held whatever the take's length.
    - Every function here is pure. They run on the Analysis thread and the
      LiveLine thread, possibly at once over the same model call; the call
      serialises its own session. One input buffer is reused for all the
      windows of a stretch; results are allocated once per stretch. */

constexpr int kCtxChunk = 2048;         // frames of one model window
constexpr int kCtxBands = 128;          // log-mel bands of a frame
constexpr int kCtxHop = 1536;           // frames between chunk starts
constexpr int kCtxLeadIn = 256;         // context frames before a later chunk
constexpr int kCtxNoteValues = 3;       // values of the note head per frame
constexpr int kCtxIntendedClasses = 89; // 0 no note, k = MIDI note k + 20
constexpr int kCtxFeatures = 7;         // values per frame of ctxFeatures

/** The three heads of the ctx model over a stretch, row-major by frame. */
struct CtxOutput
{
    size_t frameCount = 0;
    std::vector<float> pitch;    // frameCount x kPitchBins
    std::vector<float> notes;    // frameCount x kCtxNoteValues
    std::vector<float> intended; // frameCount x kCtxIntendedClasses
};

/** A log-mel value as the models see it: reduced to 8 bits over -11.6..3.4
    and restored in single precision. */
float quantiseLogMel (float value) noexcept;

/** The model's input value for frames outside the take. */
constexpr float kCtxSilence = -11.6f;

/** Runs the model on one grid of chunks over a band-major log-mel of
    frames frames (128 x frames values). Progress, when set, gets k / C after
    the k-th of C chunks. Throws std::runtime_error for a log-mel of the
    wrong size or model outputs that are not the three heads of a window. */
CtxOutput ctxInChunks (const CtxModelCall& model, const std::vector<float>& logMel, size_t frames,
                       const ProgressCall& progress = {});

/** The same grid over a stretch of frames frames preceded by shift frames of
    silence; the result covers the given frames only. */
CtxOutput ctxShifted (const CtxModelCall& model, const std::vector<float>& logMel, size_t frames, size_t shift,
                      const ProgressCall& progress = {});

/** The number of shifted grids given by the text of VELMORA_CTX_PHASES
    (null: unset), 1 to 3. */
int ctxPhaseCount (const char* text) noexcept;

/** Runs ctxPhaseCount (VELMORA_CTX_PHASES) grids, shifted by 0, 512 and
    1024 frames, over frames [start, end) of a take's band-major log-mel and
    averages them. Rows outside [start, end) stay zero. */
CtxOutput ctxPhases (const CtxModelCall& model, const std::vector<float>& logMel, size_t frames, size_t start,
                     size_t end, const ProgressCall& progress = {});

/** The heads of one frame, averaged over the grids: kPitchBins pitch
    values, kCtxNoteValues note values, kCtxIntendedClasses intended ones. */
using CtxFrameCall = std::function<void (size_t frame, const float* pitch, const float* notes, const float* intended)>;

/** What ctxPhases averages, frame by frame: runs `phases` grids (1 to 3,
    shifted by 0, 512 and 1024 frames) over frames [start, end) of a
    band-major log-mel of frames frames and calls `frame` for each of those
    frames in order, with the mean of the grids' heads (their float sum in
    grid order times 1 / phases). Progress, when set, gets k / C after the
    k-th of the C model calls. Throws std::runtime_error as ctxPhases does. */
void ctxStream (const CtxModelCall& model, const std::vector<float>& logMel, size_t frames, size_t start, size_t end,
                int phases, const ProgressCall& progress, const CtxFrameCall& frame);

/** The frames worth running the model on: the loud part of the line (above
    -45 dB of its loudest frame) with about a second on either side. */
std::pair<size_t, size_t> ctxRange (const PitchLine& line);

/** The intended MIDI note of every frame (0: none). Throws
    std::runtime_error when the intended head does not cover the frames. */
std::vector<int32_t> intendedPerFrame (const CtxOutput& output);

/** The intended MIDI note of one frame's intended head (0: none). */
int32_t intendedNoteOf (const float* intended) noexcept;

/** ctxFeatures of one frame's heads into out (kCtxFeatures values). */
void ctxFeatureRow (const float* pitch, const float* notes, const float* intended, float* out) noexcept;

/** Seven values per frame for the segmenter: pitch peak, the three note
    values, intended minus sung pitch, intended peak, no-note probability;
    each rounded to half precision. Throws std::runtime_error when a head
    does not cover the frames. */
std::vector<float> ctxFeatures (const CtxOutput& output);

/** Rounds to the nearest half-precision value (ties to even) without
    limiting the range. */
float roundToHalf (float value) noexcept;

/** Sets each note's MIDI note to the most voted intended note of its frames
    (the lowest on a tie); notes whose frames hold no intended note keep
    theirs. hop is the frame hop in seconds. */
void voteIntendedPitch (std::vector<Note>& notes, const std::vector<int32_t>& intended, double hop);
