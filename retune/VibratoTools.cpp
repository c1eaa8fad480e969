/*
 * Splits a pitch curve with one value per frame into a slow centre line and a vibrato, and
 * measures vibrato rate and depth over a time span. A Gaussian smoother underlies both:
 * separateVibrato alternates it with demodulation at the strongest rate, while detrendedPitch
 * subtracts its line from each long enough voiced run and vibratoOf measures what is left. Spans
 * too short for this get simpler answers, such as a straight line or zeros. Nothing is kept
 * between calls but a constant table of rotation steps.
 */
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
// There are 45 steps and one more rate than steps; the further 0.5 keeps truncation from losing a
// rate to rounding in the division.
constexpr int kRateCount = (int) ((kHighestRate - kLowestRate) / kRateStep + 1.5); // 46 rates

// Repeated rotation gathers rounding error, and restarting from exact values keeps it bounded on
// long inputs.
constexpr size_t kResync = 256; // frames between exact phasors in the recurrences below

// Turns the phasors (c, s) = (cos, sin)(step x i) frame by frame; exact at
// i = 0 and every kResync frames, a rotation by (cd, sd) in between.
struct Phasor
{
    double step, cd, sd, c = 1.0, s = 0.0;

    explicit Phasor (double stepRadians) : step (stepRadians), cd (std::cos (stepRadians)), sd (std::sin (stepRadians)) {}

    // Call this before reading c and s, and advance() after, with i rising by one from 0; skipping
    // a frame would leave the phase behind until the next exact one.
    void at (size_t i)
    {
        if (i % kResync == 0)
        {
            c = i == 0 ? 1.0 : std::cos (step * (double) i);
            s = i == 0 ? 0.0 : std::sin (step * (double) i);
        }
    }

    void advance()
    {
        // The new cosine is held back because the sine below still needs the old one.
        const double nc = c * cd - s * sd;
        s = s * cd + c * sd;
        c = nc;
    }
};

double rateAt (int r) { return kLowestRate + r * kRateStep; }
// Radians turned per frame: 5 Hz at 0.01 s a frame gives about 0.314.
double stepOf (double rate) { return 2.0 * std::numbers::pi * rate * kFrameSeconds; }

// The rate of the strongest sinusoid in e among 3.5, 3.6 ... 8.0 Hz; the
// lowest wins a tie. All rates turn together, so the inner loop runs
// across independent accumulators.
double strongestRate (const std::vector<double>& e)
{
    struct Steps
    {
        std::array<double, kRateCount> step, cd, sd;
    };
    static const Steps steps = [] {
        Steps t {};
        for (int r = 0; r < kRateCount; ++r)
        {
            t.step[(size_t) r] = stepOf (rateAt (r));
            t.cd[(size_t) r] = std::cos (t.step[(size_t) r]);
            t.sd[(size_t) r] = std::sin (t.step[(size_t) r]);
        }
        return t;
    }();

    std::array<double, kRateCount> c {}, s {}, sumCos {}, sumSin {};
    for (size_t i = 0; i < e.size(); ++i)
    {
        if (i % kResync == 0)
            for (size_t r = 0; r < (size_t) kRateCount; ++r)
            {
                c[r] = i == 0 ? 1.0 : std::cos (steps.step[r] * (double) i);
                s[r] = i == 0 ? 0.0 : std::sin (steps.step[r] * (double) i);
            }
        const double ei = e[i];
        for (size_t r = 0; r < (size_t) kRateCount; ++r)
        {
            sumCos[r] += ei * c[r];
            sumSin[r] += ei * s[r];
            const double nc = c[r] * steps.cd[r] - s[r] * steps.sd[r];
            s[r] = s[r] * steps.cd[r] + c[r] * steps.sd[r];
            c[r] = nc;
        }
    }

    // With an input of zeros no power exceeds 0, and 5.5 Hz is returned as a usable rate.
    double best = 5.5, bestPower = 0.0;
    for (size_t r = 0; r < (size_t) kRateCount; ++r)
    {
        // Adding the squares of both sums makes the power independent of the sinusoid's phase.
        const double power = sumCos[r] * sumCos[r] + sumSin[r] * sumSin[r];
        if (power > bestPower)
        {
            best = rateAt ((int) r);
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
    // The small slack absorbs division error: a quotient of 7.000000000000001 gives frame 7, not
    // 8.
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
    if (! (sigma > 0.0 && sigma < 1.0e6))
        return std::vector<double> (x, x + n); // no kernel to smooth with
    // The kernel is cut at about four sigma: sigma 9 gives radius 36.
    const int radius = (int) std::trunc (4.0 * sigma + 0.5);

    // Half of the symmetric kernel, exp(-k^2 / (2 sigma^2)) for k = 0 ... radius,
    // by recurrence: the ratio of neighbours falls by exp(-1 / sigma^2) a step.
    std::vector<double> half ((size_t) radius + 1);
    const double ratioStep = std::exp (-1.0 / (sigma * sigma));
    double w = 1.0, ratio = std::exp (-0.5 / (sigma * sigma)), sum = 1.0;
    half[0] = 1.0;
    for (size_t k = 1; k < half.size(); ++k)
    {
        w *= ratio;
        ratio *= ratioStep;
        half[k] = w;
        // Each weight past the centre serves two taps, one on either side, so it counts twice.
        // Dividing by this sum lets a constant input through unchanged.
        sum += 2.0 * w;
    }
    for (auto& v : half)
        v /= sum;

    // The input with its ends repeated radius times, so that every output is one plain sum.
    std::vector<double> padded ((size_t) n + 2 * (size_t) radius);
    std::fill (padded.begin(), padded.begin() + radius, x[0]);
    std::copy (x, x + n, padded.begin() + radius);
    std::fill (padded.end() - radius, padded.end(), x[n - 1]);

    // Four outputs at a time, each pair of taps at equal distance added first.
    std::vector<double> y ((size_t) n);
    const auto outputs = (size_t) n;
    size_t j = 0;
    for (; j + 4 <= outputs; j += 4)
    {
        // c points at the padded copy of x[j], so the taps from c[-radius] to c[3 + radius] stay
        // inside the padding.
        const double* c = padded.data() + radius + j;
        double a0 = half[0] * c[0], a1 = half[0] * c[1], a2 = half[0] * c[2], a3 = half[0] * c[3];
        for (std::ptrdiff_t k = 1; k <= radius; ++k)
        {
            const double wk = half[(size_t) k];
            a0 += wk * (c[-k] + c[k]);
            a1 += wk * (c[1 - k] + c[1 + k]);
            a2 += wk * (c[2 - k] + c[2 + k]);
            a3 += wk * (c[3 - k] + c[3 + k]);
        }
        y[j] = a0;
        y[j + 1] = a1;
        y[j + 2] = a2;
        y[j + 3] = a3;
    }
    for (; j < outputs; ++j)
    {
        const double* c = padded.data() + radius + j;
        double acc = half[0] * c[0];
        for (std::ptrdiff_t k = 1; k <= radius; ++k)
            acc += half[(size_t) k] * (c[-k] + c[k]);
        y[j] = acc;
    }
    return y;
}

std::vector<double> fitPolynomial (const double* x, int n, int degree)
{
    if (n <= 0)
        return {};
    const int size = std::clamp (degree, 1, 2) + 1;
    // Positions are centred and scaled to -1 ... 1 to keep the equations well conditioned: n = 5
    // gives -1, -0.5, 0, 0.5, 1. The lower bound of 1 avoids dividing by zero when n is 1.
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
    // This tiny addition keeps the pivots above zero when there are fewer points than
    // coefficients, as with a single point.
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
        // Clearing the column above the pivot as well as below leaves a diagonal matrix, so each
        // coefficient is simply r / a with no back substitution.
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
    // One or two values are returned as they are, 3 to 14 become a fitted line, and in both cases
    // the vibrato stays all zeros.
    if (n < 3)
        return std::vector<double> (x, x + n);
    if (n < kShortestVibratoSpan)
        return fitPolynomial (x, n, 1);

    const auto count = (size_t) n;
    auto base = smoothSeries (x, n, kCentreSigma);
    std::vector<double> e (count), cosTerm (count), sinTerm (count), phaseCos (count), phaseSin (count), v (count);
    // The first centre line still carries some vibrato. The second round starts from a line
    // smoothed after the vibrato was taken out, so its residual gives a better estimate.
    for (int round = 0; round < 2; ++round)
    {
        for (size_t i = 0; i < count; ++i)
            e[i] = x[i] - base[i];

        // Demodulate at the strongest rate: the slowly varying amplitudes of
        // its cosine and sine, smoothed over half a vibrato period.
        const double rate = strongestRate (e);
        Phasor phase (stepOf (rate));
        for (size_t i = 0; i < count; ++i, phase.advance())
        {
            phase.at (i);
            phaseCos[i] = phase.c;
            phaseSin[i] = phase.s;
            // The factor 2 restores the amplitude: A cos times 2 cos is A plus a term at twice the
            // rate, which the smoothing below largely removes.
            cosTerm[i] = 2.0 * e[i] * phaseCos[i];
            sinTerm[i] = 2.0 * e[i] * phaseSin[i];
        }
        // At 5 Hz this is 10 frames.
        const double sigma = std::max (0.5 / rate / kFrameSeconds, 4.0);
        const auto c = smoothSeries (cosTerm.data(), n, sigma);
        const auto s = smoothSeries (sinTerm.data(), n, sigma);

        for (size_t i = 0; i < count; ++i)
        {
            v[i] = phaseCos[i] * c[i] + phaseSin[i] * s[i];
            e[i] = x[i] - v[i];
        }
        // The line is smoothed again after the vibrato is removed, so line and vibrato need not
        // add up to x; the fine remainder is in neither.
        base = smoothSeries (e.data(), n, kCentreSigma);
    }
    if (vibrato != nullptr)
        *vibrato = std::move (v);
    return base;
}

std::vector<double> detrendedPitch (const std::vector<double>& pitch, double start, double end)
{
    // The span is half open and clamped to the pitch list; an empty or reversed span, or one
    // wholly outside it, gives an empty result.
    const int64_t first = std::max<int64_t> (firstFrameAt (start), 0);
    const int64_t last = std::min<int64_t> (firstFrameAt (end), (int64_t) pitch.size());
    if (last <= first)
        return {};

    // Unvoiced frames and voiced runs under 15 frames keep this 0, so the result still has one
    // value per frame of the span.
    std::vector<double> result ((size_t) (last - first), 0.0);
    std::vector<double> midi;
    for (int64_t g = first; g < last;)
    {
        if (! (pitch[(size_t) g] > 0.0))
        {
            ++g;
            continue;
        }
        // Each voiced run is smoothed by itself, so neither gaps nor neighbouring notes pull its
        // centre line.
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
        // Zero counts as positive here, and the first frame looked at has no predecessor to
        // compare with.
        if (i > kSkipped && (d[(size_t) i - 1] < 0.0) != (d[(size_t) i] < 0.0))
        {
            ++changes;
            if (firstChange < 0)
                firstChange = i;
            lastChange = i;
        }
    }
    // Ten frames are skipped in all, so a span needs at least 30 frames to be measured.
    if (looked < 20)
        return { 0.0, 0.0 };

    // A sine's amplitude is the root of twice its mean square: 50 cents gives a mean square of
    // 1250 and a depth of 50.
    const double depth = std::sqrt (2.0 * squares / (double) looked);
    double rate = 0.0;
    // Successive sign changes lie half a period apart: 9 changes over 80 frames of 0.01 s give 8 x
    // 0.5 / 0.8 = 5 Hz.
    if (changes >= 4 && lastChange > firstChange)
        rate = (double) (changes - 1) * 0.5 / ((double) (lastChange - firstChange) * kFrameSeconds);
    // A rate outside 3 ... 9 Hz is reported as 0, while the depth is still returned.
    if (rate < 3.0 || rate > 9.0)
        rate = 0.0;
    return { rate, depth };
}
