#pragma once

#include "retune/FormantCurve.h"

#include <cstdint>
#include <vector>

/*  The per-frame harmonic model of the re-singing.

    A voiced 10 ms frame is fitted, by weighted least squares over a window
    of a few periods, as a sum of harmonics of the frame's pitch along the
    running phase of the pitch track. Two frame jobs use the fit:

    - scoreF0Scale refines the sung pitch of a frame to within 2 cents:
      of 25 scale factors of the phase from -24 to +24 cents, the one whose
      fit explains the most weighted energy (the lower one on a tie). The
      search is coarse to fine: every 4th candidate, then around the two
      best (2 and 1 either side, then on while a neighbour is better),
      about half the fits of a full scan for the same choice;
    - planHarmonicFrame fits the frame at its refined pitch, writes the
      source-pitch grain (which is subtracted from the take to leave the
      residual), keeps the harmonics that stand 6 dB above the residual
      spectrum around them, and plans the harmonics at the target pitch:
      levels from the smoothed envelope of the source harmonics (moved with
      a formant shift, tilted by the take's formant curve for large shifts),
      phases continuing the source phases, and a gain correction.

    fitHarmonics builds its normal matrix from 4K + 2 weighted sums that
    the three-term recurrence of cos (m phi) and sin (m phi) accumulates
    over the window (twelve samples at a time, stepped through every power
    in registers), and solves it with
    ridge-regularised conjugate gradients (diagonal preconditioner) when
    the matrix is strictly diagonally dominant, as the nearly orthogonal
    harmonics make it, else (or when they do not converge) with a
    Cholesky factorisation, which also tells a matrix that is not
    positive definite. The candidates of
    scoreF0Scale share one prepared window; only their phasor steps are
    computed afresh. Working memory is kept per thread; once a worker has
    warmed up, the frame jobs allocate only what they hand back.

    Threads: the frame jobs of one span may run at the same time on several
    render workers. Every input is read-only while they run; a job writes
    only its own frame slot, gain entry and flag, or scale entry. */
namespace voice::retune
{
/** One analysed frame, ready to be sung at the target pitch. */
struct HarmonicFrame
{
    uint64_t frame = 0;
    int64_t centre = 0;   // centre sample
    int64_t first = 0;    // first sample the frame sounds in
    int64_t end = 0;      // one past the last
    std::vector<int32_t> harmonics; // ascending, 1 = fundamental
    std::vector<double> amplitudes;
    std::vector<double> phases;     // at the centre sample, radians
};

/** What the frame job fills for one frame. */
struct FrameSlot
{
    uint8_t produced = 0;
    std::vector<double> grain; // the source-pitch model over [first, end)
    HarmonicFrame frame;
};

/** The shared, read-only inputs of planHarmonicFrame and the per-frame
    outputs it writes (its slot, gainDb and gainFlag at its own index). */
struct HarmonicFrameJob
{
    const uint8_t* runMask = nullptr;        // per frame
    double sampleRate = 0.0;
    const double* refinedPitch = nullptr;    // per frame, Hz
    int64_t sampleCount = 0;
    const double* bandLimit = nullptr;       // per frame, Hz
    const double* sourcePhase = nullptr;     // per sample
    const double* samples = nullptr;
    int64_t hop = 0;
    const double* triangle = nullptr;        // 2 hop + 1 points
    const double* ratio = nullptr;           // per frame
    const std::vector<double>* formantShift = nullptr; // per frame, semitones, or none
    const FormantCurve* formantCurve = nullptr;
    const double* targetPhase = nullptr;     // per sample
    FrameSlot* slots = nullptr;              // the slot of frame p is slots[p - firstSlot]
    size_t firstSlot = 0;                    // lowest frame given to the job
    double* gainDb = nullptr;                // per frame (written)
    uint8_t* gainFlag = nullptr;             // per frame (written)
};

/** The inputs of scoreF0Scale and the scale series it writes. */
struct F0ScaleJob
{
    const uint8_t* runMask = nullptr;
    double sampleRate = 0.0;
    const double* pitch = nullptr;  // per frame, Hz, unrefined
    int64_t sampleCount = 0;
    const double* samples = nullptr;
    const double* phase = nullptr;  // running phase of the unrefined pitch, per sample
    double* scales = nullptr;       // per frame, 1.0 until written
};

/** Refines the pitch of frame p (writes scales[p] or leaves it at 1). */
void scoreF0Scale (const F0ScaleJob& job, size_t p);

/** Analyses frame p and plans its harmonics at the target pitch. */
void planHarmonicFrame (const HarmonicFrameJob& job, size_t p);

/** Weighted least squares of x[i] ~ sum_k a(k) cos (k phi[i]) + b(k) sin
    (k phi[i]), k = 1..K. coefficients gets a(1..K) then b(1..K); score,
    when given, the weighted energy the fit explains. False (coefficients
    0) when the normal matrix is not positive definite. */
bool fitHarmonics (const double* x, const double* phi, const double* w, int count, int harmonicCount,
                   std::vector<double>& coefficients, double* score);

/** Solves the symmetric n x n system (row-major, overwritten) in place
    after adding a ridge of 1e-10 of the largest diagonal element. Only
    the lower triangle and the diagonal are read. */
bool solveCholesky (double* matrix, double* vector, int n);

/** Locally linear Gaussian smoothing of an envelope at f (bandwidth Hz),
    falling 12 dB per octave above the last point. */
double smoothEnvelopeAt (double f, const std::vector<double>& xs, const std::vector<double>& ys, double bandwidth);

/** IEC 61672 A-weighting as a power factor, about 1 at 1 kHz. */
double aWeighting (double f);
} // namespace voice::retune
