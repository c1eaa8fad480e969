#pragma once

#include "core/PitchLine.h"

#include <utility>
#include <vector>

/*  Making and filling a pitch line.

    makeLine gives an empty line for a 16 kHz take (frame times and levels,
    every frame unvoiced). decodeLine fills it from a pitch posterior: T rows
    of kPitchBins probabilities, row-major by frame. Frames loud enough and
    with a peak probability at least the threshold are voiced; each run of
    consecutive voiced frames gets its own Viterbi path (log scores, a cost
    per bin moved, at most maxJumpBins per frame, the lowest bin winning
    ties), and each frame's bin becomes Hz by the weighted mean of the
    cents of the 9 bins around it.

    LineDecoder does the same over rows handed in one frame at a time, so a
    take's posterior never needs to be held whole: only the rows of the
    voiced run under way are kept, and each run is decoded as it ends.

    Pure functions; the Analysis and LiveLine threads call them at the same
    time on lines of their own. They allocate: not for the audio thread. */

/** The empty line of a take at 16 kHz: samples.size() / 160 + 1 frames. */
PitchLine makeLine (const std::vector<float>& samples);

/** Writes f0 and confidence of the voiced frames of line from posterior
    (line.frames.size() * kPitchBins floats); other frames are not touched.
    Throws std::runtime_error, leaving the line unchanged, when the sizes
    differ. */
void decodeLine (const std::vector<float>& posterior, PitchLine& line, double threshold,
                 const LineOptions& options);

/** decodeLine over posterior rows given in frame order: add the row of
    every frame of the line, then finish. The line's frames are written as
    each voiced run ends; the result is decodeLine's. One thread at a time. */
class LineDecoder
{
public:
    LineDecoder (PitchLine& line, double threshold, const LineOptions& options);

    /** The posterior row (kPitchBins values) of the next frame. Throws
        std::runtime_error past the line's last frame. */
    void add (const float* row);

    /** Decodes the run under way. Throws std::runtime_error unless every
        frame of the line was added. */
    void finish();

private:
    void decodeRun();

    PitchLine& line;
    const double threshold;
    const LineOptions options;
    size_t next = 0;       // the frame the next row belongs to
    size_t runStart = 0;   // the first frame of the run under way
    std::vector<float> runRows;
};

/** The best bin path through count consecutive posterior rows. */
std::vector<int> viterbiPath (const float* rows, int count, int maxJumpBins, double penaltyPerBin);

/** f0 (Hz) and confidence of one posterior row at bin; (0, 0) when the
    probabilities around the bin sum to nothing. */
std::pair<double, double> decodeLineBin (const float* row, int bin);
