#pragma once

#include "analysis/ModelCalls.h"
#include "core/PitchLine.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/*  Feature rows of the note segmenter and the breath model, and running a
    segmenter over a take of any length.

    Design notes
    - A row per 10 ms frame, frame-major. Features 0-133 are shared by every
      row type: 128 quantised log-mel bands, then confidence, voiced flag,
      pitch relative to the take's median, pitch step, level and onset
      strength. The note rows (136) add two heuristic-note features, the
      breath rows (135) a relative level, the ctx rows (143) the ctx model's
      seven features after the note features.
    - Long takes run in chunks of 60 s with 10 s of context on each side;
      each frame's output comes from exactly one chunk.
    - The weighted pair runs two segmenter parts at once (one on an
      asynchronous task) and averages their outputs with the configured
      weights; the two parts must use different sessions.
    - All of it runs on the analysis thread (plus the pair's task). */

constexpr int kLineFeatures = 134;      // features 0-133 of every row type
constexpr int kSegmenterFeatures = 136; // note segmenter rows
constexpr int kBreathFeatures = 135;    // breath model rows
constexpr int kCtxSegmenterFeatures = 143;

/** The frames [first, last) of a line; last is limited to the line's end. */
struct FrameSpan
{
    size_t first = 0;
    size_t last = SIZE_MAX;
};

/** Fills features 0-133 of rows (the span's frames x width, frame-major)
    from the line, its onset strength (one per frame) and the band-major
    log-mel (128 x frames). The take-wide measures (median pitch, loudest
    level) come from the whole line whatever the span. name begins the size
    errors (std::runtime_error). */
void featureRows (const PitchLine& line, const std::vector<float>& onsets, const std::vector<float>& logMel,
                  std::vector<float>& rows, int width, const char* name, FrameSpan span = {});

/** Rows of the span's frames, width values each (at least
    kSegmenterFeatures): the line features and the heuristic notes (found
    over the whole line); values past kSegmenterFeatures are zero. */
std::vector<float> segmenterInput (const PitchLine& line, const std::vector<float>& onsets,
                                   const std::vector<float>& logMel, int width = kSegmenterFeatures,
                                   FrameSpan span = {});

/** The level of each frame in dB relative to the take's 95th-percentile
    level, limited to -60..0. */
std::vector<float> levelFeature (const PitchLine& line);

/** Runs call over frames rows of width values, in chunks of chunk frames
    with context frames on either side when the take is longer than
    chunk + 2 x context; frames x 3 values. */
std::vector<float> segmentInChunks (const SegmenterCall& call, const std::vector<float>& rows, int64_t frames,
                                    int64_t chunk, int64_t context, int width);

/** Two parts of one segmenter and their weights. */
struct WeightedSegmenter
{
    SegmenterCall gpu;
    double gpuWeight = 1.0;
    SegmenterCall cpu;
    double cpuWeight = 1.0;
};

/** The weighted mean of both parts' outputs; the CPU part runs on an
    asynchronous task while the GPU part runs on the calling thread. */
std::vector<float> weightedSegmenters (const WeightedSegmenter& pair, const std::vector<float>& rows, int64_t frames);

/** A segmenter call running weightedSegmenters over the pair. */
SegmenterCall makeWeightedSegmenter (WeightedSegmenter pair);
