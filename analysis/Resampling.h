#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

/*  Windowed-sinc resamplers for mono float audio.

    resampleForAnalysis brings a take or a live block to the 16 kHz rate of
    the models: a narrow Kaiser kernel (beta 8.6, 12 zero crossings of the
    lower rate each side), one thread, and every output divided by the sum of
    the kernel weights that touched it, so a level survives up to the very
    ends. A poll callback lets a long run be abandoned by throwing.

    resampleAudio converts audio that will be heard again: a wider kernel
    (beta 9, 32 zero crossings, cut-off at 0.955 of the lower Nyquist
    frequency), no normalisation, and long outputs split over std::thread
    workers. Every output is computed the same way whatever range it falls
    in, so the result does not depend on the number of threads. A stoppable
    form asks a stop test between blocks, so a long take's resampling can be
    given up at once.

    Both tabulate their kernel once per call and interpolate it linearly; no
    state is kept between calls. Both allocate: never call them on the audio
    thread. */

/** Modified Bessel function of the first kind, order 0 (power series). */
double besselI0 (double x);

/** The tabulated kernel of resampleForAnalysis. */
struct SincKernel
{
    double ratio = 1.0;        // destination rate / source rate
    double halfWidth = 12.0;   // half width in source samples: 12 / min (ratio, 1)
    std::vector<double> table; // sampled every 1/128 source sample from -halfWidth upwards
};

/** Builds the analysis kernel for a pair of rates (hertz). */
SincKernel resampleKernel (double sourceRate, double destinationRate);

/** Resamples for analysis (normally to 16 kHz). Output length is
    floor (count * destination / source + 0.5). Equal rates or no samples give
    a copy of the input. poll, when set, is called before outputs 0, 65536,
    131072, ...; an exception it throws leaves this function.
    Called on the Analysis, LiveLine and word-pass threads. */
std::vector<float> resampleForAnalysis (const float* samples, std::uint64_t count,
                                        double sourceRate, double destinationRate,
                                        const std::function<void()>& poll = {});

/** The output length of resampleForAnalysis. */
std::uint64_t analysisOutputLength (std::uint64_t count, double sourceRate, double destinationRate);

/** Outputs [begin, end) of resampleForAnalysis into out (end - begin
    values; end at most analysisOutputLength), identical to those of the
    whole run, so a take can be resampled a block at a time. poll as
    resampleForAnalysis's (before the outputs that are multiples of 65536).
    Same threads. */
void resampleForAnalysisRange (const float* samples, std::uint64_t count, double sourceRate, double destinationRate,
                               std::uint64_t begin, std::uint64_t end, float* out,
                               const std::function<void()>& poll = {});

/** High-quality resampling of audio that is played again. Output length is
    llrint (count * destination / source). From 262,144 outputs on the work is
    split over the hardware thread count; the result is identical to a
    one-thread run. Equal rates or no samples give a copy of the input.
    Any non-audio thread; it joins its workers before returning. */
std::vector<float> resampleAudio (const float* samples, std::uint64_t count,
                                  double sourceRate, double destinationRate);

/** resampleAudio with the number of threads given (at least 1), whatever
    the output length; used to compare thread counts and to measure. */
std::vector<float> resampleAudioOnThreads (const float* samples, std::uint64_t count,
                                           double sourceRate, double destinationRate,
                                           unsigned int threads);

/** resampleAudio that can be abandoned: stop is asked once first and then
    before every block of 65,536 outputs of each thread's range (by output
    index), and the work ends with nothing once it answers true. stop is
    called from the calling thread and the workers, several at once.
    threads 0 splits the work as resampleAudio does. Any non-audio thread. */
std::optional<std::vector<float>> resampleAudioUnlessStopped (const float* samples, std::uint64_t count,
                                                              double sourceRate, double destinationRate,
                                                              const std::function<bool()>& stop,
                                                              unsigned int threads = 0);
