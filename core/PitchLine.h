#pragma once

#include "core/SharedFrames.h"

#include <vector>

/*  The pitch line of a take: one frame every 10 ms (160 samples at 16 kHz)
    with the time, the sung fundamental, a confidence and the frame's level.
    Value types, copied and moved freely; copies share the frames
    (core/SharedFrames.h: changed through `frames.write()`), and once inside
    a published AnalysisResult they are only read. */

/** Bins of the pitch posterior: bin i is 20 * i + 1997.379408437619 cents
    above 10 Hz (bin 0 is 31.7 Hz, bin 359 about 2005.5 Hz). */
constexpr int kPitchBins = 360;

struct PitchFrame
{
    double time = 0.0;       // seconds from the start of the take
    double f0 = 0.0;         // Hz; 0 when unvoiced
    double confidence = 0.0; // 0..1; 0 when unvoiced
    double rms = 0.0;        // linear RMS of the 1024 samples centred on the frame
};

struct PitchLine
{
    double hop = 0.01;
    SharedFrames<PitchFrame> frames;
};

/** Options of decodeLine; every caller uses these values. */
struct LineOptions
{
    double minRms = 0.005;
    int maxJumpBins = 12;
    double penaltyPerBin = 0.28;
};
