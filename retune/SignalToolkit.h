#pragma once

#include "retune/Fft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

/*  Numerical helpers of the re-singing engine: the unscaled FFT (Fft.h),
    running mean squares (from running sums of squares that several
    windows over one series share), the samples of each 10 ms frame,
    fourth-order Butterworth sections run forwards and backwards (a pair of
    series side by side in one vector), linear interpolation over sorted
    points, a vectorisable sine/cosine of whole arrays, and the pitch
    conversion to MIDI numbers.

    Everything here is a pure function of its arguments, so any thread may
    call it. They allocate: never on the audio thread. */
namespace voice::retune
{
/** Mean square over a centred window of seconds: half = max (1, floor
    (seconds sr / 2)) samples each side, cut at the ends, plus 1e-12, from
    running sums. */
std::vector<double> movingMeanSquare (const std::vector<double>& series, double seconds, double sampleRate);

/** The running sums of squares movingMeanSquare reads: sums[k] is the sum
    of series[i]^2 over i < k, for k = 0 .. count (count + 1 values). sums
    may be series itself when it holds count + 1 values: several windows
    over one series then share one pass and one array. */
void squareSums (const double* series, size_t count, double* sums);

/** squareSums of two series at once (each sums array may be its series),
    their two running totals side by side. */
void squareSums (const double* first, const double* second, size_t count, double* firstSums, double* secondSums);

/** movingMeanSquare's half window for seconds at the rate. */
int64_t meanSquareHalf (double seconds, double sampleRate);

/** movingMeanSquare's value at sample j of a series of length samples,
    from its squareSums. */
inline double meanSquareAt (const double* sums, int64_t length, int64_t half, int64_t j)
{
    const int64_t b = j - half > 0 ? j - half : 0;
    const int64_t e = j + half + 1 < length ? j + half + 1 : length;
    return (sums[e] - sums[b]) / static_cast<double> (e - b) + 1e-12;
}

/** starts[p] is the first sample of [0, sampleCount) whose frame is p,
    for p = 0 .. frameCount (starts[frameCount] = sampleCount): the frame
    of sample j is llround (j / sampleRate / 0.01), at most frameCount - 1,
    so frame p holds the samples [starts[p], starts[p + 1]). Every sample
    is in frame 0 unless the rate is positive and finite. */
std::vector<uint64_t> frameStarts (uint64_t sampleCount, double sampleRate, size_t frameCount);

/** The first sample of [from, sampleCount) whose time in frames, j /
    sampleRate / 0.01, is time or more (sampleCount when none), for a
    positive, finite rate; the samples before from count as earlier. */
uint64_t firstSampleAtFrameTime (double time, uint64_t from, uint64_t sampleCount, double sampleRate);

/** One second-order section, a0 normalised to 1, run in transposed direct
    form II. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

using BiquadChain = std::vector<Biquad>;

/** Fourth-order Butterworth filters: two sections, Q 0.5411961 then 1.306563. */
BiquadChain butterworthHighPass (double cutoffHz, double sampleRate);
BiquadChain butterworthLowPass (double cutoffHz, double sampleRate);

/** Appends the sections of tail to head. */
BiquadChain chained (BiquadChain head, const BiquadChain& tail);

/** Runs every section over the series from zero state, reverses it, and
    does the same again: zero phase, squared magnitude response. */
std::vector<double> zeroPhaseFilter (std::vector<double> series, const BiquadChain& filter);

/** zeroPhaseFilter of two series of one length at once, in place. */
void zeroPhaseFilterPair (std::vector<double>& first, std::vector<double>& second, const BiquadChain& filter);

/** zeroPhaseFilterPair of two sources of length values into first and
    second: the copy rides along the first pass. */
void zeroPhaseFilterPair (const double* firstSource, const float* secondSource, double* first, double* second,
                          size_t length, const BiquadChain& filter);
void zeroPhaseFilterPair (const float* firstSource, const float* secondSource, double* first, double* second,
                          size_t length, const BiquadChain& filter);

/** Linear interpolation of the points (xs ascending) at x: 0 without
    points, the end values outside them. */
double interpolateLinear (double x, const std::vector<double>& xs, const std::vector<double>& ys);

/** 12 log2 (hz / 440) + 69. */
double hzToMidi (double hz);

/** cosines[i] = cos (angles[i]), sines[i] = sin (angles[i]) for |angle|
    below about 1e6, accurate to a few units in the last place. Written so
    that the compiler vectorises it; the outputs may alias nothing. */
void sinCosArray (const double* angles, double* cosines, double* sines, size_t count);

/** out[i] = Re sum_{k=1..K} (re[k-1] + i im[k-1]) (c_i + i s_i)^k for unit
    phasors (cosines, sines): a sum of harmonics with the given amplitudes
    and phases, by Clenshaw's recurrence. imagScratch (count values) is no longer
    written; it stays for the callers that pass it. */
void harmonicSum (const double* re, const double* im, int harmonicCount, const double* cosines, const double* sines,
                  double* out, double* imagScratch, size_t count);
} // namespace voice::retune
