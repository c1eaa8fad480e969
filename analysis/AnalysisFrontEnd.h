#pragma once

#include "core/PitchLine.h"

#include <cstddef>
#include <functional>
#include <vector>

/*  The front end both analysis paths start with: a take resampled to
    16 kHz and measured on the 10 ms grid of the line.

    Design notes
    - The take is resampled a block of frames at a time (with the margin
      the frames' windows reach), and each block is measured and dropped
      before the next is made, so the 16 kHz audio is never held whole.
      Every value is the one the whole computation gives: each resampled
      sample, log-mel frame, level and onset activity depends on its own
      index only.
    - Runs on the Analysis thread; it allocates. */

/** The empty line (times and levels, as makeLine gives for the 16 kHz
    audio), the onset strength of each of its frames and the band-major
    log-mel (128 x frames). */
struct AnalysisFrontEnd
{
    PitchLine line;
    std::vector<float> onsets;
    std::vector<float> logMel;
};

/** The front end of mono samples at sampleRate, blockFrames frames at a
    time (at least 1). poll, when set, is called between blocks and as often
    as the resampler and the log-mel call theirs; an exception it throws
    leaves this function. */
AnalysisFrontEnd analysisFrontEnd (const std::vector<float>& samples, double sampleRate,
                                   const std::function<void()>& poll = {}, size_t blockFrames = 6000);
