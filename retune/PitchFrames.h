#pragma once

#include <functional>
#include <vector>

struct AnalysisResult;

/*  The sung pitch and level of a take on the 10 ms frame grid of edited
    time, as the render, the editor and the exports read them. Pure
    functions, any thread. */

/** The sung f0 in Hz of each of n frames of edited time (0 = unvoiced):
    the result's frame pitch with unvoiced gaps of up to 3 frames bridged
    and voiced islands under 4 frames removed, each frame taken from the
    nearest sung frame when the notes were moved in time. */
std::vector<double> pitchFramesOf (const AnalysisResult& result, int n);

/** The voiced line of n values: a value counts where its weight reaches
    the threshold; unvoiced runs of at most maxGap frames between voiced
    frames are bridged geometrically; voiced runs under 4 frames become 0. */
std::vector<double> fillVoicedGaps (const float* values, const float* weights, int n, double threshold, int maxGap);

/** The level in dB of each of n frames of a mono signal (-120 where a frame
    holds no samples): the mean power over the samples within half a frame
    of the frame's time. The stop test (may be empty) is asked every 4096
    frames; once it answers true the answer is empty. */
std::vector<double> frameLevelsDb (const std::vector<float>& samples, double sampleRate, int n,
                                   const std::function<bool()>& stop = {});
