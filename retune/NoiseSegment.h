#pragma once

#include <cstdint>
#include <vector>

struct AnalysisResult;

/*  One stretch of sibilant or breath frames of a render, in 10 ms frames of
    edited (output) time. A plain value type. */
struct NoiseSegment
{
    int64_t firstFrame = 0;
    int64_t endFrame = 0; // one past the last frame
    char kind = 0;        // 1 sibilant, 2 breath
    int32_t note = -1;    // index into the result's notes; -1 when the stretch belongs to none
};

/** The stretches of equal nonzero noise class (one class per frame of
    edited time: 0 none, 1 sibilant, 2 breath), in frame order, each given
    to its note: the note that starts within 0.12 s (a sibilant) or 0.6 s
    (a breath) after the stretch ends, else, for a sibilant only, the
    highest-indexed note that ended within 0.12 s before the stretch began
    (or up to 0.03 s into it). Pure, any thread. */
std::vector<NoiseSegment> noteSegments (const AnalysisResult& result, const std::vector<char>& classes);
