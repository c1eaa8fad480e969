#include "retune/VibratoTools.h"
#include "retune/FrameGrid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace
{
constexpr double kCentreSigma = 9.0;   // frames of the slow centre line
constexpr int kShortestVibratoSpan = 15;
constexpr double kLowestRate = 3.5, kHighestRate = 8.0, kRateStep = 0.1; // Hz
constexpr int kRateCount = 46;

// The rate of the strongest sinusoid in e among 3.5, 3.6 ... 8.0 Hz; the
// lowest wins a tie. The phasor turns by recurrence, fixed every 256 frames.
double strongestRate (const std::vector<double>& e)
{
    double best = 5.5, bestPower = 0.0;
    for (int r = 0; r < kRateCount; ++r)
    {
        const double rate = kLowestRate + r * kRateStep;
        const double step = 2.0 * std::numbers::pi * rate * kFrameSeconds;
        const double cd = std::cos (step), sd = std::sin (step);
        double c = 1.0, s = 0.0, sumCos = 0.0, sumSin = 0.0;
        for (size_t i = 0; i < e.size(); ++i)
        {
            if ((i & 255) == 0)
            {
                c = std::cos (step * (double) i);
                s = std::sin (step * (double) i);
            }
            sumCos += e[i] * c;
            sumSin += e[i] * s;
            const double nc = c * cd - s * sd;
            s = s * cd + c * sd;
            c = nc;
        }
        const double power = sumCos * sumCos + sumSin * sumSin;
        if (power > bestPower)
        {
            best = rate;
            bestPower = power;
        }
    }
    return best;
}

double midiOf (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }

// The frame index of a time in seconds, ceil(t / 0.01 - 1e-9); kNoFrame
// outside the 32-bit range.
int64_t firstFrameAt (double seconds)
{
    const double f = std::ceil (seconds / kFrameSeconds - 1.0e-9);
    if (! (f >= (double) std::numeric_limits<int32_t>::min() && f <= (double) std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::min();
    return (int64_t) f;
}
} // namespace

std::vector<double> smoothSeries (const double* x, int n, double sigma)
{
    if (n <= 0)
        return {};
    const int radius = (int) std::trunc (4.0 * sigma + 0.5);
    std::vector<double> kernel ((size_t) (2 * radius + 1));
    double sum = 0.0;
    for (int k = -radius; k <= radius; ++k)
        sum += kernel[(size_t) (k + radius)] = std::exp (-0.5 * k * k / (sigma * sigma));
    for (auto& w : kernel)
        w /= sum;

    std::vector<double> y ((size_t) n);
    const double* w = kernel.data() + radius; // w[k] for k = -radius ... radius
    for (int j = 0; j < n; ++j)
    {
        double acc = 0.0;
        if (j >= radius && j + radius < n)
        {
            const double* centre = x + j;
            for (int k = -radius; k <= radius; ++k)
                acc += w[k] * centre[k];
        }
        else
            for (int k = -radius; k <= radius; ++k)
                acc += w[k] * x[std::clamp (j + k, 0, n - 1)];
        y[(size_t) j] = acc;
    }
    return y;
}

std::vector<double> fitPolynomial (const double* x, int n, int degree)
{
    if (n <= 0)
        return {};
    const int size = std::clamp (degree, 1, 2) + 1;
    const double b = (n - 1) * 0.5, c = std::max (b, 1.0);
    auto basis = [&] (int i, int j) { const double d = (i - b) / c; return j == 0 ? 1.0 : j == 1 ? d : d * d; };

    std::array<std::array<double, 3>, 3> a {};
    std::array<double, 3> r {};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < size; ++j)
        {
            r[(size_t) j] += x[i] * basis (i, j);
            for (int k = 0; k < size; ++k)
                a[(size_t) j][(size_t) k] += basis (i, j) * basis (i, k);
        }
    for (int j = 0; j < size; ++j)
        a[(size_t) j][(size_t) j] += 1.0e-9;

    // Gauss-Jordan elimination with partial pivoting.
    for (int j = 0; j < size; ++j)
    {
        int pivot = j;
        for (int row = j + 1; row < size; ++row)
            if (std::abs (a[(size_t) row][(size_t) j]) > std::abs (a[(size_t) pivot][(size_t) j]))
                pivot = row;
        std::swap (a[(size_t) j], a[(size_t) pivot]);
        std::swap (r[(size_t) j], r[(size_t) pivot]);
        for (int row = 0; row < size; ++row)
        {
            if (row == j)
                continue;
            const double factor = a[(size_t) row][(size_t) j] / a[(size_t) j][(size_t) j];
            for (int k = 0; k < size; ++k)
                a[(size_t) row][(size_t) k] -= factor * a[(size_t) j][(size_t) k];
            r[(size_t) row] -= factor * r[(size_t) j];
        }
    }

    std::vector<double> y ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (int j = 0; j < size; ++j)
            v += r[(size_t) j] / a[(size_t) j][(size_t) j] * basis (i, j);
        y[(size_t) i] = v;
    }
    return y;
}

std::vector<double> separateVibrato (const double* x, int n, std::vector<double>* vibrato)
{
    n = std::max (n, 0);
    if (vibrato != nullptr)
        vibrato->assign ((size_t) n, 0.0);
    if (n < 3)
        return std::vector<double> (x, x + n);
    if (n < kShortestVibratoSpan)
        return fitPolynomial (x, n, 1);

    const auto count = (size_t) n;
    auto base = smoothSeries (x, n, kCentreSigma);
    std::vector<double> e (count), cosTerm (count), sinTerm (count), phaseCos (count), phaseSin (count), v (count);
    for (int round = 0; round < 2; ++round)
    {
        for (size_t i = 0; i < count; ++i)
            e[i] = x[i] - base[i];

        // Demodulate at the strongest rate: the slowly varying amplitudes of
        // its cosine and sine, smoothed over half a vibrato period.
        const double rate = strongestRate (e);
        for (size_t i = 0; i < count; ++i)
        {
            const double phase = 2.0 * std::numbers::pi * rate * kFrameSeconds * (double) i;
            phaseCos[i] = std::cos (phase);
            phaseSin[i] = std::sin (phase);
            cosTerm[i] = 2.0 * e[i] * phaseCos[i];
            sinTerm[i] = 2.0 * e[i] * phaseSin[i];
        }
        const double sigma = std::max (0.5 / rate / kFrameSeconds, 4.0);
        const auto c = smoothSeries (cosTerm.data(), n, sigma);
        const auto s = smoothSeries (sinTerm.data(), n, sigma);

        for (size_t i = 0; i < count; ++i)
        {
            v[i] = phaseCos[i] * c[i] + phaseSin[i] * s[i];
            e[i] = x[i] - v[i];
        }
        base = smoothSeries (e.data(), n, kCentreSigma);
    }
    if (vibrato != nullptr)
        *vibrato = std::move (v);
    return base;
}

std::vector<double> detrendedPitch (const std::vector<double>& pitch, double start, double end)
{
    const int64_t first = std::max<int64_t> (firstFrameAt (start), 0);
    const int64_t last = std::min<int64_t> (firstFrameAt (end), (int64_t) pitch.size());
    if (last <= first)
        return {};

    std::vector<double> result ((size_t) (last - first), 0.0);
    std::vector<double> midi;
    for (int64_t g = first; g < last;)
    {
        if (! (pitch[(size_t) g] > 0.0))
        {
            ++g;
            continue;
        }
        int64_t k = g;
        while (k < last && pitch[(size_t) k] > 0.0)
            ++k;
        if (k - g >= kShortestVibratoSpan)
        {
            midi.resize ((size_t) (k - g));
            for (int64_t i = g; i < k; ++i)
                midi[(size_t) (i - g)] = midiOf (pitch[(size_t) i]);
            const auto line = smoothSeries (midi.data(), (int) midi.size(), kCentreSigma);
            for (int64_t i = g; i < k; ++i)
                result[(size_t) (i - first)] = (midi[(size_t) (i - g)] - line[(size_t) (i - g)]) * 100.0;
        }
        g = k;
    }
    return result;
}

std::pair<double, double> vibratoOf (const std::vector<double>& pitch, double start, double end)
{
    const auto d = detrendedPitch (pitch, start, end);
    const auto count = (int64_t) d.size();
    if (count <= 10)
        return { 0.0, 0.0 };

    constexpr int64_t kSkipped = 5; // frames left out at each end
    int64_t looked = 0, changes = 0, firstChange = -1, lastChange = -1;
    double squares = 0.0;
    for (int64_t i = kSkipped; i <= count - 6; ++i)
    {
        ++looked;
        squares += d[(size_t) i] * d[(size_t) i];
        if (i > kSkipped && (d[(size_t) i - 1] < 0.0) != (d[(size_t) i] < 0.0))
        {
            ++changes;
            if (firstChange < 0)
                firstChange = i;
            lastChange = i;
        }
    }
    if (looked < 20)
        return { 0.0, 0.0 };

    const double depth = std::sqrt (2.0 * squares / (double) looked);
    double rate = 0.0;
    if (changes >= 4 && lastChange > firstChange)
        rate = (double) (changes - 1) * 0.5 / ((double) (lastChange - firstChange) * kFrameSeconds);
    if (rate < 3.0 || rate > 9.0)
        rate = 0.0;
    return { rate, depth };
}
