#pragma once

#include <cstdint>

/*  One stretch of sibilant or breath frames of a render, in 10 ms frames of
    edited (output) time. A plain value type. */
struct NoiseSegment
{
    int64_t firstFrame = 0;
    int64_t endFrame = 0; // one past the last frame
    char kind = 0;        // 1 sibilant, 2 breath
    int32_t note = -1;    // index into the result's notes; -1 when the stretch belongs to none
};
