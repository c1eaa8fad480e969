#pragma once

#include <array>

struct AuditionClip;

/*  The steady tone a held audition turns into: up to 64 harmonics of the
    clip's pitch at the clip's measured amplitudes. Frequency and levels
    glide toward a new clip's values (one-pole smoothing per sample), so an
    edit changed while the note is held bends the tone instead of
    restarting it.

    Each harmonic is an oscillator recurrence: its phase is a unit vector
    turned by a fixed rotation per sample, with no sine per harmonic and
    sample. The rotations are set every 32 samples from the mean phase step
    of the gliding frequency over those samples, so the phase a block ends
    on is the one the per-sample glide gives; the vectors are renormalised
    at the same time. Harmonics above the highest one whose level or
    target reaches 1e-6 are not run (their phases stand still).

    Audio thread only: no locks, no allocation. */
class SustainedTone
{
public:
    static constexpr int maxHarmonics = 64;

    /** Starts the next render afresh from its clip's pitch and levels. */
    void reset() noexcept { frequency = 0.0; }

    /** The current frequency in Hz; 0 before the first render. */
    double frequencyHz() const noexcept { return frequency; }

    /** Writes count samples of the tone (unit level scale: harmonic h at its
        amplitude) to out, gliding toward clip's pitchHz (above 0) and
        harmonics by the per-sample smoothing factor. */
    void render (float* out, int count, const AuditionClip& clip, double outputRate, double smoothing) noexcept;

private:
    static constexpr int rotationSamples = 32;
    static constexpr int lanes = 8;

    double frequency = 0.0;
    alignas (32) std::array<float, maxHarmonics> levels {};
    alignas (32) std::array<float, maxHarmonics> targets {};
    alignas (32) std::array<float, maxHarmonics> phaseCos = filledWithOnes();
    alignas (32) std::array<float, maxHarmonics> phaseSin {};
    alignas (32) std::array<float, maxHarmonics> turnCos {};
    alignas (32) std::array<float, maxHarmonics> turnSin {};

    static constexpr std::array<float, maxHarmonics> filledWithOnes() noexcept
    {
        std::array<float, maxHarmonics> a {};
        a.fill (1.0f);
        return a;
    }
};
