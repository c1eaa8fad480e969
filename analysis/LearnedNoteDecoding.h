#pragma once

#include "core/AnalysisResult.h"
#include "core/DecodeConfig.h"
#include "core/PitchLine.h"

#include <vector>

/*  Learned note decoding: the note segmenter's per-frame probabilities and
    the take's pitch line become notes.

    Design notes
    - Note starts come from three sources, in this order: peaks of the
      learned onset probability, starts of stretches the model marks as
      inside a note, and steps of a steady sung pitch that the onset column
      hints at without reaching its threshold. Each note then ends at a
      learned offset peak, where the inside stretch ends, or at the next
      start; its pitch is the median of its confident frames after a short
      settle time, and velocities follow the notes' levels relative to the
      loudest notes of the take.
    - Deterministic: pitch-step candidates are judged by onset probability,
      highest first, and by frame among equal probabilities.
    - Pure functions with no shared state: the Analysis thread and the
      message thread (re-decoding at a new sensitivity) may call them at the
      same time. They allocate: not for the audio thread. */

/** The longest a config's times (min_note, settle, min_gap) may be, in seconds. */
constexpr double longestDecodeSeconds = 1.0;

/** Whether every value of config is finite and in the range the decoding
    takes: the thresholds (onset, inside, offset, lo) and quantile in 0..1,
    the times in 0..longestDecodeSeconds. */
bool isDecodeConfigInRange (const DecodeConfig& config) noexcept;

/** The per-frame working values of one decoding (single precision). */
struct DecodeFrames
{
    std::vector<float> onset, offset, inside; // the segmenter's three columns
    std::vector<float> f0;                    // Hz, 0 when unvoiced
    std::vector<float> confidence;
    std::vector<float> midi;                  // hzToMidi (f0)
    std::vector<double> rms;

    /** The columns of probabilities (3 per frame) beside the line's frames.
        Throws std::runtime_error when they differ in frames. */
    static DecodeFrames of (const std::vector<float>& probabilities, const PitchLine& line);

    int size() const noexcept { return static_cast<int> (f0.size()); }
};

/** 69 + 12 log2 (max (f0, 0.001) / 440) for f0 > 0, else 0. */
float hzToMidi (float f0) noexcept;

/** Frames of curve that are local peaks at or above threshold (a plateau
    gives its last frame; the first and last frames never count), at least
    minDistance apart: of two closer peaks the higher stays. Ascending. */
std::vector<int> pickPeaks (const std::vector<float>& curve, float threshold, int minDistance);

/** The onset threshold for this take: the config's fixed `onset`, or with
    `adaptive` a share of a quantile of the take's onset peak heights. */
double adaptiveOnsetThreshold (const std::vector<float>& probabilities, const DecodeConfig& config);

/** Whether frames [from, to) hold a steady sung pitch (at least 8 confident
    frames, 80% of them within 0.4 semitone of their median); median gets
    their median either way when there are enough frames. */
bool steadyPitch (const DecodeFrames& frames, int from, int to, float& median);

/** The notes of a take, in time order. probabilities holds 3 values per
    frame of line (onset, offset, inside); throws std::runtime_error
    "decodeLearned: the probabilities and the line differ in frames"
    otherwise. Reads VELMORA_NO_PITCH_STEPS on every call: when it is set,
    no note starts at a pitch step. */
std::vector<Note> decodeLearned (const std::vector<float>& probabilities, const PitchLine& line,
                                 const DecodeConfig& config);

/** config rescaled for a note sensitivity (0..1, clamped; 0.5 changes
    nothing): higher sensitivity lowers the onset thresholds. */
DecodeConfig scaleDecodeConfig (const DecodeConfig& config, double sensitivity);
