#pragma once

#include "retune/Fft.h"

#include <cstddef>
#include <vector>

/*  Numerical helpers of the re-singing engine: the unscaled FFT (Fft.h),
    running mean squares, fourth-order Butterworth sections run forwards and
    backwards, linear interpolation over sorted points, a vectorisable
    sine/cosine of whole arrays, and the pitch conversion to MIDI numbers.

    Everything here is a pure function of its arguments, so any thread may
    call it. They allocate: never on the audio thread. */
namespace voice::retune
{
/** Mean square over a centred window of seconds: half = max (1, floor
    (seconds sr / 2)) samples each side, cut at the ends, plus 1e-12, from
    running sums. */
std::vector<double> movingMeanSquare (const std::vector<double>& series, double seconds, double sampleRate);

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
    and phases, by Horner's rule. imagScratch (count values) is no longer
    written; it stays for the callers that pass it. */
void harmonicSum (const double* re, const double* im, int harmonicCount, const double* cosines, const double* sines,
                  double* out, double* imagScratch, size_t count);
} // namespace voice::retune
