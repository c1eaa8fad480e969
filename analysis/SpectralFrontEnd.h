#pragma once

#include <cstdint>
#include <functional>
#include <vector>

/*  The spectral front end of the take analysis: the log-mel spectrogram the
    models read, and frame measures on the same 10 ms grid (frame count,
    onset strength, frame RMS).

    Everything here is a pure function of its arguments, so the Analysis and
    LiveLine threads may call it at the same time. Tables (filterbank,
    window, FFT twiddles) are built once per logMel call and nothing is
    allocated per frame. All of it allocates: not for the audio thread. */

/** Log-mel settings. Every caller in the system uses these defaults. */
struct MelConfig
{
    double sampleRate = 16000.0;
    int fftSize = 1024;        // FFT and window length, a power of two
    int hop = 160;             // samples between frame centres
    int bands = 128;
    double minHz = 30.0;       // lower edge of the lowest band
    double maxHz = 8000.0;     // upper edge of the highest band
    bool htkMel = true;        // mel = 2595 * log10 (1 + f / 700)
    bool areaNormalise = true; // each triangle has unit area in hertz
    double logFloor = 1e-5;    // smallest band energy taken before the log
};

/** bands rows of fftSize / 2 + 1 weights, row-major (band b's weights are
    contiguous). Triangles on the HTK mel scale, area-normalised. */
std::vector<float> melFilterbank (const MelConfig& config);

/** In-place radix-2 complex FFT of a fixed power-of-two size (forward,
    unscaled). The tables are built once; transform allocates nothing. */
class Fft
{
public:
    /** Throws std::invalid_argument unless n is a power of two. */
    explicit Fft (int n);

    /** Replaces re and im (n values each) by their forward transform. */
    void transform (double* re, double* im) const noexcept;

    const int size;
    const std::vector<int> bitReverse;  // i with its lowest log2 (n) bits reversed
    const std::vector<double> cosTable; // cos (2 pi h / n), h < n / 2
    const std::vector<double> sinTable; // sin (2 pi h / n), h < n / 2

protected:
    /** The butterfly passes alone, for input already in bit-reversed order. */
    void butterflies (double* re, double* im) const noexcept;

private:
    // The same twiddles laid out contiguously per stage, so the butterflies
    // of a stage read them in order.
    std::vector<double> stageCos, stageSin;
};

/** Frames of a signal of count samples: count / hop + 1. Throws
    std::invalid_argument for a hop that is not positive (so does logMel). */
std::uint64_t melFrameCount (std::uint64_t count, const MelConfig& config);

/** Log-mel spectrogram, band-major: band b at frame t is element
    b * T + t, T = melFrameCount. Frame t is centred on sample t * hop, with
    the signal reflected about its first and last samples. Band energies
    are sums of weighted magnitudes (not squared); values not above logFloor
    give ln (logFloor). poll, when set, is called before frames 0, 1024,
    2048, ...; an exception it throws leaves this function.
    Called on the Analysis and LiveLine threads. */
std::vector<float> logMel (const float* samples, std::uint64_t count, const MelConfig& config,
                           const std::function<void()>& poll = {});

/** A stretch of a signal held in memory: samples [offset, offset + count)
    of a signal of length samples. The block functions below read only the
    samples the frames they are asked for read, so a long signal can be
    measured a block at a time with results identical to the whole. */
struct SignalBlock
{
    const float* samples = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t count = 0;
    std::uint64_t length = 0;
};

/** Writes logMel's frames [first, last) into result (band-major with
    melFrameCount (block.length) frames). The block must hold the samples
    from first * hop - fftSize to (last - 1) * hop + fftSize (limited to the
    signal), or the whole signal when it is shorter than 2 * fftSize; poll
    as logMel's. */
void logMelFrames (const SignalBlock& block, const MelConfig& config, std::uint64_t first, std::uint64_t last,
                   float* result, const std::function<void()>& poll = {});

/** frameRms of frames [first, last) into out (one value per frame); the
    block must hold each frame's window within the signal. */
void frameRmsOf (const SignalBlock& block, std::int64_t first, std::int64_t last, int hop, int window, double* out);

/** The mean absolute sample difference of onsetStrength over frames
    [first, last) into activity (one per frame); the block must hold the
    hop around each frame and the sample before it. */
void onsetActivity (const SignalBlock& block, double sampleRate, const double* frameTimes, std::int64_t first,
                    std::int64_t last, double hopSeconds, float* activity);

/** onsetStrength from the activity of every frame. */
std::vector<float> onsetStrengthOf (const std::vector<float>& activity);

/** One value per frame: how much the mean absolute sample difference over
    the hop around the frame rises above that of the two frames before it
    (natural log, never negative; frames 0 and 1 give 0). frameTimes are in
    seconds, hopSeconds is the frame hop. */
std::vector<float> onsetStrength (const float* samples, int count, double sampleRate,
                                  const double* frameTimes, int frames, double hopSeconds);

/** RMS of the window of each frame: frame i's window starts at
    hop * i - window / 2; samples outside the signal count as silence and the
    sum of squares is always divided by window. */
std::vector<double> frameRms (const float* samples, int count, int frames, int hop, int window);
