#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

/*  The residual of a re-sung span (the take minus its harmonic model at the
    source pitch) carries breath and noise. Before it is mixed with the new
    harmonics it is shaped in three steps:
    1. the frame's formant shift, through a 1024-point short-time spectrum
       (step 256): voiced frames warp their magnitudes, unvoiced frames move
       a liftered cepstral envelope and keep their fine structure; the
       effect blends in up to half a semitone of shift;
    2. beyond 3 semitones of pitch shift the residual takes on the fast
       amplitude pattern of the new harmonics (full from 5 semitones);
    3. upward shifts lower it by 0.3 dB per semitone.
    Runs on the thread that re-sings the span; allocates, its long series
    from that thread's pool (WorkingSeries). */
namespace voice::retune
{
struct ResidualInputs
{
    const std::vector<double>& harmonics;      // the harmonic part at the target pitch, per sample
    const std::vector<double>& semitones;      // pitch shift per sample: 12 log2 (max (ratio, 1e-9))
    const std::vector<uint8_t>& voiced;        // per frame
    const std::vector<uint8_t>& flags;         // per frame
    const std::vector<double>* formantShift;   // per frame, semitones, limited to +-24; or none
    size_t frameCount = 0;
    double sampleRate = 0.0;
};

void shapeResidual (std::vector<double>& residual, const ResidualInputs& in);

/** The pitch shift in semitones of every sample of a ratio series, into
    semitones (count values). */
void semitonesOf (const double* ratioPerSample, size_t count, double* semitones);
} // namespace voice::retune
