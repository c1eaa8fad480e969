#pragma once

#include "analysis/ModelCalls.h"
#include "core/AnalysisResult.h"

#include <cstdint>
#include <vector>

/*  The take's pictures besides its notes: the waveform peaks, the spectrum
    over time and the strength of the voice's harmonics over time, as compact
    arrays the drawing code only reads.

    Design notes
    - Peaks: three levels of (minimum, maximum) pairs per 8, 64 and 512
      samples, scaled by one gain for the whole take (the loud end of the
      64-sample blocks reaches 1).
    - Spectrum: 200 bytes per 5 ms frame, bands from 50 Hz to 16 kHz evenly
      spaced in log frequency; each band reads the shortest of three Hann
      windows (about 93, 46 and 23 ms) that still resolves it, so low bands
      are sharp in frequency and high bands sharp in time. 60 dB below the
      take's reference level maps to 0, the reference to 255.
    - Harmonics: 32 bytes per pitch frame of the result's f0, the strength of
      each harmonic relative to the take's loud frames and to the frame's
      strongest harmonic.
    - The windows, transforms and band plan are set up once per call and
      nothing is allocated per frame. The measurements ask their stop test
      before frame 0 and every 1024th frame, and a stopped measurement
      returns an empty array, never a partial one.
    - Pure functions of their arguments (buildPeaks writes only the result it
      is given), so the Analysis thread and the processor's picture job may
      run them at the same time. They allocate: not for the audio thread. */

/** Fills the result's three peak levels with new buffers (buffers shared
    with other copies are never written) and sets peaksSampleRate. The
    result must not be published yet. Analysis thread or picture job. */
void buildPeaks (const std::vector<float>& samples, double sampleRate, AnalysisResult& result);

/** The spectrum picture of a mono take: 200 bytes per 5 ms frame,
    frame-major; empty when the take is shorter than 50 ms or shouldStop
    (asked when set) answered true. Analysis thread or picture job. */
std::vector<uint8_t> measureSpectrum (const std::vector<float>& samples, double sampleRate, const StopPredicate& shouldStop);

/** The harmonics picture: 32 bytes per frame of result.f0 (which must
    describe this take), frame-major, byte h - 1 the h-th harmonic; all zero
    when no frame could be measured, empty when shouldStop answered true.
    Analysis thread or picture job. */
std::vector<uint8_t> measureHarmonics (const std::vector<float>& samples, double sampleRate, const AnalysisResult& result,
                                       const StopPredicate& shouldStop);
