#include "analysis/Resampling.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <system_error>
#include <thread>

/*  Both resamplers share one engine. An output at position pos (in source
    samples) is the sum of the source samples within the half width, each
    weighted by the tabulated kernel at its distance, interpolated linearly
    between table steps.

    When both rates are whole numbers the pattern of distances repeats: after
    P = destination / gcd outputs the position has moved by exactly
    Q = source / gcd samples. The weights of those P phases are interpolated
    once per call, and every output whose taps lie inside the signal is then a
    plain dot product. Outputs near the ends (and rates that do not repeat
    within a reasonable period) are computed tap by tap. */

double besselI0 (double x)
{
    double sum = 1.0;
    double term = 1.0;

    for (int k = 1; k <= 23; ++k)
    {
        const double q = x / (2.0 * k);
        term *= q * q;
        sum += term;

        if (term < 1e-12 * sum)
            break;
    }

    return sum;
}

namespace
{
// Exact comparison, on purpose: only identical rates make a copy.
bool sameRate (double a, double b) { return std::equal_to<double>() (a, b); }

void checkRates (const char* caller, double sourceRate, double destinationRate)
{
    // A zero, negative or non-finite rate would give a meaningless (or
    // astronomically long) output; refuse it instead.
    if (! (sourceRate > 0.0 && destinationRate > 0.0 && std::isfinite (sourceRate) && std::isfinite (destinationRate)))
        throw std::invalid_argument (std::string (caller) + ": the rates must be positive and finite");
}

double sinc (double s)
{
    if (std::equal_to<double>() (s, 0.0))
        return 1.0;

    const double x = std::numbers::pi * s;
    return std::sin (x) / x;
}

// The tabulated kernel as both resamplers read it: T is double for the
// analysis table and float for the audio one.
template <typename T>
struct KernelView
{
    const T* table = nullptr;
    std::int64_t length = 0;
    double ratio = 1.0, halfWidth = 0.0, steps = 128.0;

    double weightAt (double u) const noexcept
    {
        const auto k = static_cast<std::int64_t> (u);

        if (k < 0 || k + 1 >= length)
            return 0.0;

        // For the float table the difference of the two entries is taken in float.
        return table[k] + static_cast<double> (table[k + 1] - table[k]) * (u - static_cast<double> (k));
    }

    double position (std::int64_t output) const noexcept { return static_cast<double> (output) / ratio; }
    std::int64_t firstTap (double pos) const noexcept { return static_cast<std::int64_t> (std::ceil (pos - halfWidth)); }
    std::int64_t lastTap (double pos) const noexcept { return static_cast<std::int64_t> (std::floor (pos + halfWidth)); }
    double tapDistance (double pos, std::int64_t j) const noexcept { return (pos - static_cast<double> (j) + halfWidth) * steps; }
};

struct Taps
{
    double sum = 0.0;     // sum of weight x sample
    double weights = 0.0; // sum of the weights
};

// One output the long way, clipped to the signal.
template <typename T>
Taps tapByTap (const KernelView<T>& kernel, const float* x, std::int64_t n, std::int64_t output) noexcept
{
    const double pos = kernel.position (output);
    const auto first = std::max<std::int64_t> (0, kernel.firstTap (pos));
    const auto last = std::min (kernel.lastTap (pos), n - 1);
    Taps taps;

    for (auto j = first; j <= last; ++j)
    {
        const double weight = kernel.weightAt (kernel.tapDistance (pos, j));
        taps.sum += x[j] * weight;
        taps.weights += weight;
    }

    return taps;
}

// The interpolated weights of every phase of a repeating rate pair.
struct PhaseBank
{
    std::int64_t period = 0;  // outputs per period
    std::int64_t advance = 0; // source samples per period
    std::vector<std::int64_t> first, last; // taps of phase p at output p, unclipped
    std::vector<size_t> offset;            // where phase p's weights start
    std::vector<double> weights, weightSums;

    bool usable() const noexcept { return period > 0; }

    template <typename T>
    static PhaseBank make (const KernelView<T>& kernel, double sourceRate, double destinationRate)
    {
        PhaseBank bank;
        const double limit = 2147483647.0;

        if (sourceRate > limit || destinationRate > limit
            || ! std::equal_to<double>() (sourceRate, std::floor (sourceRate))
            || ! std::equal_to<double>() (destinationRate, std::floor (destinationRate)))
            return bank;

        const auto source = static_cast<std::int64_t> (sourceRate);
        const auto destination = static_cast<std::int64_t> (destinationRate);
        const auto divisor = std::gcd (source, destination);
        const auto period = destination / divisor;
        const auto tapsPerOutput = static_cast<std::int64_t> (2.0 * kernel.halfWidth) + 2;

        // Beyond this the table would outgrow the caches it is meant to help.
        if (period * tapsPerOutput > (std::int64_t { 1 } << 20))
            return bank;

        bank.period = period;
        bank.advance = source / divisor;

        for (std::int64_t p = 0; p < period; ++p)
        {
            const double pos = kernel.position (p);
            bank.first.push_back (kernel.firstTap (pos));
            bank.last.push_back (kernel.lastTap (pos));
            bank.offset.push_back (bank.weights.size());
            double sum = 0.0;

            for (auto j = bank.first.back(); j <= bank.last.back(); ++j)
            {
                const double weight = kernel.weightAt (kernel.tapDistance (pos, j));
                bank.weights.push_back (weight);
                sum += weight;
            }

            bank.weightSums.push_back (sum);
        }

        return bank;
    }
};

// Dot product of count samples with count weights, in double. Two-lane
// vectors with two partial sums each keep the adds from waiting on each other.
using Pair = double __attribute__ ((vector_size (16)));

double dot (const float* x, const double* w, std::int64_t count) noexcept
{
    Pair a0 {}, a1 {};
    std::int64_t t = 0;

    for (; t + 4 <= count; t += 4)
    {
        Pair w0, w1;
        std::memcpy (&w0, w + t, sizeof (Pair));
        std::memcpy (&w1, w + t + 2, sizeof (Pair));
        a0 += Pair { x[t], x[t + 1] } * w0;
        a1 += Pair { x[t + 2], x[t + 3] } * w1;
    }

    const Pair sum = a0 + a1;
    double total = sum[0] + sum[1];

    for (; t < count; ++t)
        total += x[t] * w[t];

    return total;
}

/*  Computes outputs [begin, end) into out, which holds output index
    outFirst at out[0]. normalise divides each output by the sum
    of the weights that touched it (the analysis resampler). Every output
    depends only on its own index, so any split into ranges gives the same
    samples. */
template <typename T>
void resampleOutputs (const KernelView<T>& kernel, const PhaseBank& bank, const float* x, std::int64_t n,
                      float* out, std::int64_t outFirst, std::int64_t begin, std::int64_t end, bool normalise,
                      const std::function<void()>* poll)
{
    auto finish = [normalise] (double sum, double weights) {
        if (! normalise)
            return static_cast<float> (sum);
        return weights > 1e-6 ? static_cast<float> (sum / weights) : 0.0f;
    };

    std::int64_t cycle = 0, phase = 0;
    if (bank.usable())
    {
        cycle = begin / bank.period;
        phase = begin % bank.period;
    }

    for (auto i = begin; i < end; ++i)
    {
        if (poll != nullptr && (i & 0xffff) == 0)
            (*poll)();

        bool done = false;

        if (bank.usable())
        {
            const auto p = static_cast<size_t> (phase);
            const auto shift = cycle * bank.advance;
            const auto first = bank.first[p] + shift;

            if (first >= 0 && bank.last[p] + shift <= n - 1)
            {
                const double sum = dot (x + first, bank.weights.data() + bank.offset[p], bank.last[p] - bank.first[p] + 1);
                out[i - outFirst] = finish (sum, bank.weightSums[p]);
                done = true;
            }

            if (++phase == bank.period)
            {
                phase = 0;
                ++cycle;
            }
        }

        if (! done)
        {
            const Taps taps = tapByTap (kernel, x, n, i);
            out[i - outFirst] = finish (taps.sum, taps.weights);
        }
    }
}

// The high-quality kernel of resampleAudio.
struct AudioKernel
{
    double ratio = 1.0;
    double halfWidth = 0.0;
    int steps = 512;
    std::vector<float> table;

    KernelView<float> view() const noexcept
    {
        return { table.data(), static_cast<std::int64_t> (table.size()), ratio, halfWidth, static_cast<double> (steps) };
    }
};

AudioKernel makeAudioKernel (double sourceRate, double destinationRate)
{
    AudioKernel kernel;
    kernel.ratio = destinationRate / sourceRate;
    const double cut = std::min (kernel.ratio, 1.0) * 0.955;
    kernel.halfWidth = 32.0 / cut;

    const auto length = static_cast<size_t> (std::ceil (kernel.halfWidth * 2.0 * kernel.steps)) + 2;
    kernel.table.resize (length);
    const double i0Beta = besselI0 (9.0);

    for (size_t j = 0; j < length; ++j)
    {
        const double v = static_cast<double> (j) / kernel.steps - kernel.halfWidth;
        const double r = v / kernel.halfWidth;
        const double w = std::max (0.0, 1.0 - r * r);
        kernel.table[j] = static_cast<float> (besselI0 (9.0 * std::sqrt (w)) * sinc (v * cut) * cut / i0Beta);
    }

    return kernel;
}

// Thrown by a range's poll once the stop test answered true.
struct Stopped
{
};

// One range job of resampleAudio; runs on the calling thread or a worker.
// With a stop test, it is asked before every block of 65,536 outputs (by
// their index) and the range is abandoned once it answers true, or once
// another range has been.
void resampleRange (const KernelView<float>& kernel, const PhaseBank& bank, const float* x, std::int64_t n,
                    std::vector<float>& output, std::uint64_t first, std::uint64_t last,
                    const std::function<bool()>* stop, std::atomic<bool>& stopped)
{
    const std::function<void()> poll = [stop, &stopped]
    {
        if (stopped.load() || (*stop)())
        {
            stopped.store (true);
            throw Stopped {};
        }
    };

    try
    {
        resampleOutputs (kernel, bank, x, n, output.data(), 0, static_cast<std::int64_t> (first),
                         static_cast<std::int64_t> (last), false, stop != nullptr ? &poll : nullptr);
    }
    catch (const Stopped&)
    {
        // The caller sees the flag.
    }
}

unsigned int audioThreadsFor (std::uint64_t count, double sourceRate, double destinationRate)
{
    // Short outputs are not worth the threads' start-up.
    if (std::llrint (static_cast<double> (count) * (destinationRate / sourceRate)) >= 262144)
        return std::max (1u, std::thread::hardware_concurrency());
    return 1;
}

std::optional<std::vector<float>> resampleAudioWith (const float* samples, std::uint64_t count,
                                                     double sourceRate, double destinationRate,
                                                     unsigned int threads, const std::function<bool()>* stop)
{
    if (count == 0 || sameRate (sourceRate, destinationRate))
        return std::vector<float> (samples, samples + count);

    checkRates ("resampleAudio", sourceRate, destinationRate);

    if (stop != nullptr && (*stop)())
        return std::nullopt;

    const AudioKernel kernel = makeAudioKernel (sourceRate, destinationRate);
    const KernelView<float> view = kernel.view();
    const PhaseBank bank = PhaseBank::make (view, sourceRate, destinationRate);
    const auto outputLength = static_cast<std::uint64_t> (std::max (0LL, std::llrint (static_cast<double> (count) * kernel.ratio)));
    std::vector<float> output (static_cast<size_t> (outputLength), 0.0f);

    const auto n = static_cast<std::int64_t> (count);
    const std::uint64_t t = std::max (1u, threads);
    auto rangeStart = [&] (std::uint64_t k) { return outputLength * k / t; };
    std::atomic<bool> stopped { false };
    auto range = [&] (std::uint64_t k) { resampleRange (view, bank, samples, n, output, rangeStart (k), rangeStart (k + 1), stop, stopped); };

    std::vector<std::thread> workers;
    workers.reserve (static_cast<size_t> (t - 1));
    std::uint64_t k = 1;

    try
    {
        for (; k < t; ++k)
            workers.emplace_back ([&range, k] { range (k); });
    }
    catch (const std::system_error&)
    {
        // No more threads to be had: do the remaining ranges here.
        for (; k < t; ++k)
            range (k);
    }

    range (0);

    for (auto& worker : workers)
        worker.join();

    if (stopped.load())
        return std::nullopt;
    return output;
}
} // namespace

SincKernel resampleKernel (double sourceRate, double destinationRate)
{
    SincKernel kernel;
    kernel.ratio = destinationRate / sourceRate;
    const double c = std::min (kernel.ratio, 1.0);
    kernel.halfWidth = 12.0 / c;

    const auto length = static_cast<size_t> (std::ceil (2.0 * kernel.halfWidth * 128.0)) + 2;
    kernel.table.resize (length);
    const double i0Beta = besselI0 (8.6);

    for (size_t i = 0; i < length; ++i)
    {
        const double m = static_cast<double> (i) / 128.0 - kernel.halfWidth;
        const double r = m / kernel.halfWidth;
        const double w = std::max (0.0, 1.0 - r * r);
        const double window = besselI0 (8.6 * std::sqrt (w)) / i0Beta;
        kernel.table[i] = sinc (m * c) * c * window;
    }

    return kernel;
}

std::uint64_t analysisOutputLength (std::uint64_t count, double sourceRate, double destinationRate)
{
    if (count == 0 || sameRate (sourceRate, destinationRate))
        return count;

    checkRates ("resampleForAnalysis", sourceRate, destinationRate);
    return static_cast<std::uint64_t> (std::max (0.0, std::floor (static_cast<double> (count) * destinationRate / sourceRate + 0.5)));
}

std::vector<float> resampleForAnalysis (const float* samples, std::uint64_t count,
                                        double sourceRate, double destinationRate,
                                        const std::function<void()>& poll)
{
    std::vector<float> output (static_cast<size_t> (analysisOutputLength (count, sourceRate, destinationRate)), 0.0f);
    resampleForAnalysisRange (samples, count, sourceRate, destinationRate, 0, output.size(), output.data(), poll);
    return output;
}

void resampleForAnalysisRange (const float* samples, std::uint64_t count, double sourceRate, double destinationRate,
                               std::uint64_t begin, std::uint64_t end, float* out, const std::function<void()>& poll)
{
    if (count == 0 || sameRate (sourceRate, destinationRate))
    {
        std::copy (samples + begin, samples + end, out);
        return;
    }

    checkRates ("resampleForAnalysis", sourceRate, destinationRate);

    const SincKernel kernel = resampleKernel (sourceRate, destinationRate);
    const KernelView<double> view { kernel.table.data(), static_cast<std::int64_t> (kernel.table.size()),
                                    kernel.ratio, kernel.halfWidth, 128.0 };
    const PhaseBank bank = PhaseBank::make (view, sourceRate, destinationRate);

    resampleOutputs (view, bank, samples, static_cast<std::int64_t> (count), out, static_cast<std::int64_t> (begin),
                     static_cast<std::int64_t> (begin), static_cast<std::int64_t> (end), true, poll ? &poll : nullptr);
}

std::vector<float> resampleAudioOnThreads (const float* samples, std::uint64_t count,
                                           double sourceRate, double destinationRate,
                                           unsigned int threads)
{
    return *resampleAudioWith (samples, count, sourceRate, destinationRate, threads, nullptr);
}

std::vector<float> resampleAudio (const float* samples, std::uint64_t count,
                                  double sourceRate, double destinationRate)
{
    return *resampleAudioWith (samples, count, sourceRate, destinationRate,
                               audioThreadsFor (count, sourceRate, destinationRate), nullptr);
}

std::optional<std::vector<float>> resampleAudioUnlessStopped (const float* samples, std::uint64_t count,
                                                              double sourceRate, double destinationRate,
                                                              const std::function<bool()>& stop, unsigned int threads)
{
    if (threads == 0)
        threads = audioThreadsFor (count, sourceRate, destinationRate);
    return resampleAudioWith (samples, count, sourceRate, destinationRate, threads, &stop);
}
