#pragma once

#include "analysis/ModelCalls.h"

#include <limits>

/*  The breath gate (read from "breath.json") and the breath detector the
    analysis paths get when the breath model is loaded. */

struct BreathGate
{
    double threshold = 0.8;  // a frame is a candidate when its probability is at least this
    int shortestFrames = 8;  // shorter candidate runs are dropped
    int gapFrames = 3;       // gaps of at most this many frames are closed
    double voicedShare = 0.5;
    double overDb = -15.0;
    double underDb = std::numeric_limits<double>::quiet_NaN(); // NaN: test off
};

/** The breath call (rows of 135 features to one probability per frame)
    followed by its gate. */
struct BreathDetector
{
    SegmenterCall call;
    BreathGate gate;
};
