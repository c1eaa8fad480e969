#include "retune/HarmonicModel.h"

#include "retune/Median.h"
#include "retune/QuadVector.h"
#include "retune/SignalToolkit.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <optional>

namespace voice::retune
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double lnToDb = 8.685889638;
constexpr int lanes = 8;
using quad::Quad;
using quad::load;
using quad::store;
using quad::addLanes;

/** Working memory of the fits, kept per thread so that the frame jobs do
    not allocate once a worker has warmed up. */
struct FitScratch
{
    std::vector<double> cosines, sines, x, w, zr, zi;
    std::vector<double> sumC, sumS, rhs, matrix, solution;
};

FitScratch& fitScratch()
{
    thread_local FitScratch scratch;
    return scratch;
}

struct FrameScratch
{
    std::vector<double> window, weights, phi, candidate, coefficients;
    std::vector<double> modelRe, modelIm, cosines, sines;
    std::vector<std::complex<double>> spectrum;
    std::vector<double> magnitudes, noiseBand;
};

FrameScratch& frameScratch()
{
    thread_local FrameScratch scratch;
    return scratch;
}

template <typename T>
T* sized (std::vector<T>& v, size_t n)
{
    if (v.size() < n)
        v.resize (n);
    return v.data();
}

inline double dot (const double* a, const double* b, int n)
{
    double lane[lanes] = {};
    int i = 0;
    for (; i + lanes <= n; i += lanes)
        for (int l = 0; l < lanes; ++l)
            lane[l] += a[i + l] * b[i + l];
    double sum = ((lane[0] + lane[1]) + (lane[2] + lane[3])) + ((lane[4] + lane[5]) + (lane[6] + lane[7]));
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

/** One sweep of accumulateFitSums: rotates the phasor of every sample
    (zr, zi) by two steps (br, bi), adds both powers to sums[0..3]
    (C1, S1, C2, S2) and, with products, their products with x to
    sums[4..7]. */
template <bool products>
[[gnu::always_inline]] inline void rotateTwice (const double* __restrict x, const double* __restrict br,
                                                const double* __restrict bi, int padded, double* __restrict zr,
                                                double* __restrict zi, Quad (&sums)[8])
{
    for (int i = 0; i < padded; i += 4)
    {
        const Quad a = load (zr + i), b = load (zi + i);
        const Quad cr = load (br + i), ci = load (bi + i);
        const Quad r1 = a * cr - b * ci, i1 = a * ci + b * cr;
        const Quad r2 = r1 * cr - i1 * ci, i2 = r1 * ci + i1 * cr;
        store (zr + i, r2);
        store (zi + i, i2);
        sums[0] += r1;
        sums[1] += i1;
        sums[2] += r2;
        sums[3] += i2;
        if constexpr (products)
        {
            const Quad xs = load (x + i);
            sums[4] += xs * r1;
            sums[5] += xs * i1;
            sums[6] += xs * r2;
            sums[7] += xs * i2;
        }
    }
}

/** The weighted sums of the fit over a window padded to a multiple of four
    samples (padding: w = x = 0, phasor 1): C(m) + i S(m) = sum w e^(i m
    phi) for m = 0..2K and c(k) + i s(k) = sum w x e^(i k phi) for
    k = 1..K. Each sweep over the window rotates the weighted phasor of
    every sample (zr, zi, in place) by two powers and keeps the lane sums of
    both in registers. */
VELMORA_VECTOR_CLONES
void accumulateFitSums (const double* __restrict x, const double* __restrict w, const double* __restrict br,
                        const double* __restrict bi, int padded, int harmonicCount, double* __restrict zr,
                        double* __restrict zi, double* __restrict sumC, double* __restrict sumS,
                        double* __restrict rhsC, double* __restrict rhsS)
{
    const int K = harmonicCount;
    Quad c0 {};
    for (int i = 0; i < padded; i += 4)
    {
        const Quad weight = load (w + i);
        store (zr + i, weight);
        store (zi + i, Quad {});
        c0 += weight;
    }
    sumC[0] = addLanes (c0);
    sumS[0] = 0.0;

    for (int m = 1; m < 2 * K; m += 2)
    {
        Quad sums[8] {};
        if (m <= K)
        {
            rotateTwice<true> (x, br, bi, padded, zr, zi, sums);
            rhsC[m - 1] = addLanes (sums[4]);
            rhsS[m - 1] = addLanes (sums[5]);
            if (m + 1 <= K)
            {
                rhsC[m] = addLanes (sums[6]);
                rhsS[m] = addLanes (sums[7]);
            }
        }
        else
        {
            rotateTwice<false> (x, br, bi, padded, zr, zi, sums);
        }
        sumC[m] = addLanes (sums[0]);
        sumS[m] = addLanes (sums[1]);
        sumC[m + 1] = addLanes (sums[2]);
        sumS[m + 1] = addLanes (sums[3]);
    }
}

/** The samples a frame's fit looks at: 2 half + 1 around the frame's
    centre, half = periods sr / f0 samples. */
struct FrameWindow
{
    int64_t centre;
    int64_t start;
    int count;
};

/** The window of frame p, or nothing when the frame is unvoiced or its
    window leaves the samples. */
std::optional<FrameWindow> frameWindow (size_t p, double sr, double f0, double periods, int64_t sampleCount)
{
    if (! (f0 > 0.0))
        return std::nullopt;
    const int64_t c = std::llround (static_cast<double> (p) * 0.01 * sr);
    const auto half = static_cast<int64_t> (periods * sr / f0);
    if (c - half < 0 || c + half + 1 > sampleCount)
        return std::nullopt;
    return FrameWindow { c, c - half, static_cast<int> (2 * half + 1) };
}
} // namespace

VELMORA_VECTOR_CLONES
bool solveCholesky (double* a, double* b, int n)
{
    double largest = 0.0;
    for (int j = 0; j < n; ++j)
        largest = std::max (largest, a[j * n + j]);
    const double ridge = std::max (1e-300, largest) * 1e-10;
    for (int j = 0; j < n; ++j)
        a[j * n + j] += ridge;

    for (int j = 0; j < n; ++j)
    {
        double* rowJ = a + j * n;
        const double d = rowJ[j] - dot (rowJ, rowJ, j);
        if (! (d > 0.0))
            return false;
        const double diagonal = std::sqrt (d);
        rowJ[j] = diagonal;
        for (int l = j + 1; l < n; ++l)
        {
            double* rowL = a + l * n;
            rowL[j] = (rowL[j] - dot (rowJ, rowL, j)) / diagonal;
        }
    }

    for (int j = 0; j < n; ++j)
        b[j] = (b[j] - dot (a + j * n, b, j)) / a[j * n + j];
    for (int i = n - 1; i >= 0; --i)
    {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j)
            sum -= a[j * n + i] * b[j];
        b[i] = sum / a[i * n + i];
    }
    return true;
}

bool fitHarmonics (const double* x, const double* phi, const double* w, int count, int harmonicCount,
                   std::vector<double>& coefficients, double* score)
{
    const int K = harmonicCount;
    const int sums = 2 * K + 1; // C(m), S(m) for m = 0..2K
    const int n = 2 * K;
    coefficients.assign (static_cast<size_t> (n), 0.0);
    if (K < 1 || count < 1)
        return false;

    auto& s = fitScratch();
    const int padded = (count + lanes - 1) / lanes * lanes;
    double* cosines = sized (s.cosines, static_cast<size_t> (padded));
    double* sines = sized (s.sines, static_cast<size_t> (padded));
    double* xs = sized (s.x, static_cast<size_t> (padded));
    double* ws = sized (s.w, static_cast<size_t> (padded));
    sinCosArray (phi, cosines, sines, static_cast<size_t> (count));
    std::copy (x, x + count, xs);
    std::copy (w, w + count, ws);
    for (int i = count; i < padded; ++i)
    {
        cosines[i] = 1.0;
        sines[i] = 0.0;
        xs[i] = 0.0;
        ws[i] = 0.0;
    }

    double* C = sized (s.sumC, static_cast<size_t> (sums));
    double* S = sized (s.sumS, static_cast<size_t> (sums));
    double* rhs = sized (s.rhs, static_cast<size_t> (n));
    accumulateFitSums (xs, ws, cosines, sines, padded, K, sized (s.zr, static_cast<size_t> (padded)),
                       sized (s.zi, static_cast<size_t> (padded)), C, S, rhs, rhs + K);

    double* A = sized (s.matrix, static_cast<size_t> (n * n));
    for (int j = 1; j <= K; ++j)
        for (int k = 1; k <= K; ++k)
        {
            const double cPlus = C[j + k];
            const double cMinus = C[std::abs (j - k)];
            const double sinDiff = (k >= j) ? S[k - j] : -S[j - k]; // S(k - j), S(-m) = -S(m)
            A[(j - 1) * n + (k - 1)] = 0.5 * (cMinus + cPlus);
            A[(K + j - 1) * n + (K + k - 1)] = 0.5 * (cMinus - cPlus);
            const double cosSin = 0.5 * (S[j + k] + sinDiff); // cos j phi . sin k phi
            A[(j - 1) * n + (K + k - 1)] = cosSin;
            A[(K + k - 1) * n + (j - 1)] = cosSin;
        }

    double* solution = sized (s.solution, static_cast<size_t> (n));
    std::copy (rhs, rhs + n, solution);
    if (! solveCholesky (A, solution, n))
        return false;

    for (int i = 0; i < n; ++i)
        if (! std::isfinite (solution[i]))
            return false;

    std::copy (solution, solution + n, coefficients.begin());
    if (score != nullptr)
        *score = dot (solution, rhs, n);
    return true;
}

double smoothEnvelopeAt (double f, const std::vector<double>& xs, const std::vector<double>& ys, double bandwidth)
{
    if (xs.empty())
        return 0.0;
    const double fc = std::clamp (f, xs.front(), xs.back());

    double s0 = 0.0, s1 = 0.0, s2 = 0.0, t0 = 0.0, t1 = 0.0;
    double smallest = 0.0, largest = 0.0;
    bool weighty = false;
    auto i = static_cast<size_t> (std::lower_bound (xs.begin(), xs.end(), fc - 3.0 * bandwidth) - xs.begin());
    for (; i < xs.size() && xs[i] <= fc + 3.0 * bandwidth; ++i)
    {
        const double delta = xs[i] - fc;
        const double weight = std::exp (-0.5 * delta * delta / (bandwidth * bandwidth));
        s0 += weight;
        s1 += weight * delta;
        s2 += weight * delta * delta;
        t0 += weight * ys[i];
        t1 += weight * delta * ys[i];
        if (weight > 0.001)
        {
            smallest = weighty ? std::min (smallest, ys[i]) : ys[i];
            largest = weighty ? std::max (largest, ys[i]) : ys[i];
            weighty = true;
        }
    }

    if (! (s0 > 0.0))
        return interpolateLinear (fc, xs, ys);

    const double det = s2 * s0 - s1 * s1;
    double value = (det > s0 * 1e-9 * s2 && s2 > 0.0) ? (t0 * s2 - t1 * s1) / det : t0 / s0;
    if (weighty)
        value = std::clamp (value, smallest, largest);
    if (f > xs.back())
        value -= std::log2 (f / xs.back()) * 1.3815510558067718;
    return value;
}

double aWeighting (double f)
{
    const double x = f * f;
    const double ra = 148693636.0 * x * x
                      / (std::sqrt ((x + 11599.29) * (x + 544496.41)) * (x + 424.36) * (x + 148693636.0));
    return ra * ra * std::pow (10.0, 0.2);
}

void scoreF0Scale (const F0ScaleJob& job, size_t p)
{
    if (job.runMask[p] == 0)
        return;
    const double f0 = job.pitch[p];
    const auto window = frameWindow (p, job.sampleRate, f0, 1.5, job.sampleCount);
    if (! window)
        return;
    const auto [c, s, count] = *window;

    auto& scratch = frameScratch();
    double* weights = sized (scratch.weights, static_cast<size_t> (count));
    double* delta = sized (scratch.phi, static_cast<size_t> (count));
    double* phi = sized (scratch.candidate, static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
    {
        const double hann = 0.5 - 0.5 * std::cos (twoPi * i / (count - 1));
        weights[i] = hann * hann;
        delta[i] = job.phase[s + i] - job.phase[c];
    }
    const int K = std::max (3, static_cast<int> (3000.0 / std::max (f0, 60.0)));

    double best = -1.0;
    for (int cents = -24; cents <= 24; cents += 2)
    {
        const double scale = std::pow (2.0, cents / 1200.0);
        for (int i = 0; i < count; ++i)
            phi[i] = scale * delta[i];
        double score = 0.0;
        if (fitHarmonics (job.samples + s, phi, weights, count, K, scratch.coefficients, &score) && score > best)
        {
            best = score;
            job.scales[p] = scale;
        }
    }
}

void planHarmonicFrame (const HarmonicFrameJob& job, size_t p)
{
    if (job.runMask[p] == 0)
        return;
    const double sr = job.sampleRate;
    const double f0 = job.refinedPitch[p];
    const auto window = frameWindow (p, sr, f0, 2.0, job.sampleCount);
    if (! window)
        return;
    const auto [c, s, count] = *window;
    const int K = std::min (static_cast<int> (job.bandLimit[p] / std::max (f0, 60.0)), 240);
    if (K < 1)
        return;

    auto& scratch = frameScratch();
    double* hann = sized (scratch.window, static_cast<size_t> (count));
    double* weights = sized (scratch.weights, static_cast<size_t> (count));
    double* phi = sized (scratch.phi, static_cast<size_t> (count));
    double windowSum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        hann[i] = 0.5 - 0.5 * std::cos (twoPi * i / (count - 1));
        windowSum += hann[i];
        weights[i] = hann[i] * hann[i];
        phi[i] = job.sourcePhase[s + i] - job.sourcePhase[c];
    }
    const double* x = job.samples + s;

    auto& coefficients = scratch.coefficients;
    if (! fitHarmonics (x, phi, weights, count, K, coefficients, nullptr))
        return;

    // Harmonic k as P_k e^(i k phi), P_k = a(k) - i b(k) = A(k) e^(i theta(k)).
    std::vector<double> amplitude (static_cast<size_t> (K + 1), 0.0), theta (static_cast<size_t> (K + 1), 0.0);
    std::vector<double> pr (static_cast<size_t> (K)), pi (static_cast<size_t> (K));
    for (int k = 1; k <= K; ++k)
    {
        const double a = coefficients[static_cast<size_t> (k - 1)];
        const double b = coefficients[static_cast<size_t> (K + k - 1)];
        amplitude[static_cast<size_t> (k)] = std::hypot (a, b);
        theta[static_cast<size_t> (k)] = std::atan2 (-b, a);
        pr[static_cast<size_t> (k - 1)] = a;
        pi[static_cast<size_t> (k - 1)] = -b;
    }

    // Residual test: a harmonic counts when it stands 6 dB above the median
    // residual spectrum around it.
    double* cosines = sized (scratch.cosines, static_cast<size_t> (count));
    double* sines = sized (scratch.sines, static_cast<size_t> (count));
    double* modelRe = sized (scratch.modelRe, static_cast<size_t> (count));
    double* modelIm = sized (scratch.modelIm, static_cast<size_t> (count));
    sinCosArray (phi, cosines, sines, static_cast<size_t> (count));
    harmonicSum (pr.data(), pi.data(), K, cosines, sines, modelRe, modelIm, static_cast<size_t> (count));

    size_t fftLength = 1;
    while (fftLength < static_cast<size_t> (4 * count))
        fftLength <<= 1;
    auto& spectrum = scratch.spectrum;
    spectrum.assign (fftLength, {});
    for (int i = 0; i < count; ++i)
        spectrum[static_cast<size_t> (i)] = { (x[i] - modelRe[i]) * hann[i], 0.0 };
    fftInPlace (spectrum, false);

    const size_t binCount = fftLength / 2 + 1;
    double* magnitudes = sized (scratch.magnitudes, binCount);
    for (size_t k = 0; k < binCount; ++k)
        magnitudes[k] = std::abs (spectrum[k]);
    const double binHz = sr / static_cast<double> (fftLength);
    const long halfWidth = std::max (1L, static_cast<long> (0.5 * f0 / binHz));

    std::vector<char> valid (static_cast<size_t> (K + 1), 0);
    for (int j = 1; j <= K; ++j)
    {
        const long centreBin = std::lround (j * f0 / binHz);
        const long lo = std::max (0L, centreBin - halfWidth);
        const long hi = std::min (centreBin + halfWidth + 1, static_cast<long> (binCount));
        auto& band = scratch.noiseBand;
        band.clear();
        for (long k = lo; k < hi; ++k)
            band.push_back (magnitudes[k]);
        const double noise = medianInPlace (band);
        const double snr = 20.0 * std::log10 (1e-12 + 0.5 * windowSum * amplitude[static_cast<size_t> (j)] / (noise + 1e-12));
        valid[static_cast<size_t> (j)] = (j == 1 || snr > 6.0) ? 1 : 0;
        if (valid[static_cast<size_t> (j)] == 0)
        {
            amplitude[static_cast<size_t> (j)] = 0.0;
            pr[static_cast<size_t> (j - 1)] = 0.0;
            pi[static_cast<size_t> (j - 1)] = 0.0;
        }
    }

    // Source grain over the hop either side of the centre, under the triangle.
    FrameSlot& slot = job.slots[p];
    const int64_t first = std::max<int64_t> (0, c - job.hop);
    const int64_t end = std::min (c + job.hop + 1, job.sampleCount);
    const int grainLength = static_cast<int> (std::max<int64_t> (0, end - first));
    slot.grain.assign (static_cast<size_t> (grainLength), 0.0);
    if (grainLength > 0)
    {
        double* psi = sized (scratch.phi, static_cast<size_t> (grainLength));
        cosines = sized (scratch.cosines, static_cast<size_t> (grainLength));
        sines = sized (scratch.sines, static_cast<size_t> (grainLength));
        modelRe = sized (scratch.modelRe, static_cast<size_t> (grainLength));
        modelIm = sized (scratch.modelIm, static_cast<size_t> (grainLength));
        for (int i = 0; i < grainLength; ++i)
            psi[i] = job.sourcePhase[first + i] - job.sourcePhase[c];
        sinCosArray (psi, cosines, sines, static_cast<size_t> (grainLength));
        harmonicSum (pr.data(), pi.data(), K, cosines, sines, modelRe, modelIm, static_cast<size_t> (grainLength));
        for (int i = 0; i < grainLength; ++i)
            slot.grain[static_cast<size_t> (i)] = job.triangle[first + i - c + job.hop] * modelRe[i];
    }

    EnvelopePoints points;
    for (int k = 1; k <= K; ++k)
        if (valid[static_cast<size_t> (k)] != 0)
        {
            points.hz.push_back (k * f0);
            points.logAmplitude.push_back (std::log (std::max (1e-9, amplitude[static_cast<size_t> (k)])));
        }

    double formantRatio = 1.0, blend = 0.0;
    if (job.formantShift != nullptr && p < job.formantShift->size() && std::isfinite ((*job.formantShift)[p]))
    {
        formantRatio = std::pow (2.0, std::clamp ((*job.formantShift)[p], -24.0, 24.0) / 12.0);
        blend = juce::exactlyEqual (formantRatio, 1.0) ? 0.0 : std::min (1.0, 2.0 * std::abs (12.0 * std::log2 (formantRatio)));
    }

    const double ratio = job.ratio[p];
    const double shiftSemitones = 12.0 * std::log2 (ratio);

    const FormantCurve* curve = job.formantCurve;
    int entry = -1;
    if (curve != nullptr && ! curve->slopes.empty() && blend < 1.0
        && std::abs (shiftSemitones) >= curve->minShift - 0.25)
        entry = nearestFormantEntry (*curve, points);
    const bool tilted = entry >= 0 && entry < static_cast<int> (curve->slopes.size()) && ! curve->grid.empty();

    const double bandwidth = 0.4 * f0;
    const auto smooth = [&] (double f) { return smoothEnvelopeAt (f, points.hz, points.logAmplitude, bandwidth); };

    HarmonicFrame& frame = slot.frame;
    frame.harmonics.clear();
    frame.amplitudes.clear();
    frame.phases.clear();

    const double targetPhaseAtCentre = job.targetPhase[c];
    const double sourcePhaseAtCentre = job.sourcePhase[c];
    double unshiftedPower = 0.0, weightedUnshifted = 0.0, weightedShifted = 0.0;

    for (int h = 1; h <= K; ++h)
    {
        const double fo = h * f0 * ratio;
        const int q = std::min (std::max (static_cast<int> (std::nearbyint (h * ratio)), 1), K);
        const double fs = q * f0;
        if (! (job.bandLimit[p] > fo) || valid[static_cast<size_t> (q)] == 0)
            continue;
        frame.harmonics.push_back (h);

        double tilt = 0.0;
        if (tilted)
        {
            const auto e = static_cast<size_t> (entry);
            const double sourceMidi = 12.0 * std::log2 (f0 / 440.0) + 69.0;
            const double targetMidi = sourceMidi + shiftSemitones;
            const double lo = curve->lowMidi[e], hi = curve->highMidi[e];
            const double slope = interpolateLinear (fo, curve->grid, curve->slopes[e]);
            tilt = (1.0 - blend) * curve->slopeWeight * slope
                   * (std::clamp (targetMidi, lo, hi) - std::clamp (sourceMidi, lo, hi)) / 12.0 / lnToDb;
        }

        const double distance = std::abs (fo - fs) / f0;
        const double fine = std::exp (-distance)
                            * (std::log (std::max (1e-9, amplitude[static_cast<size_t> (q)])) - smooth (fs));
        const double logAmplitude = (1.0 - blend) * (smooth (fo / formantRatio) + fine)
                                    + blend * interpolateLinear (fo / formantRatio, points.hz, points.logAmplitude)
                                    + tilt;
        const double planned = std::exp (logAmplitude);
        frame.amplitudes.push_back (planned);

        if (! juce::exactlyEqual (blend, 0.0))
        {
            const double unshifted = fine + smooth (fo) + tilt;
            const double weight = aWeighting (fo);
            unshiftedPower += std::exp (2.0 * unshifted);
            weightedUnshifted += weight * std::exp (2.0 * unshifted);
            weightedShifted += weight * planned * planned;
        }

        frame.phases.push_back (std::fmod (h * targetPhaseAtCentre - q * sourcePhaseAtCentre, twoPi)
                                + theta[static_cast<size_t> (q)]);
    }

    double sourcePower = 0.0;
    for (int k = 1; k <= K; ++k)
        sourcePower += amplitude[static_cast<size_t> (k)] * amplitude[static_cast<size_t> (k)];
    double outputPower = unshiftedPower;
    if (juce::exactlyEqual (blend, 0.0))
    {
        outputPower = 0.0;
        for (const double a : frame.amplitudes)
            outputPower += a * a;
    }
    const double weightedGain = (! juce::exactlyEqual (blend, 0.0) && weightedUnshifted > 0.0 && weightedShifted > 0.0)
                                    ? weightedUnshifted / weightedShifted
                                    : 1.0;
    if (sourcePower > 0.0 && outputPower > 0.0)
    {
        job.gainDb[p] = std::clamp (10.0 * std::log10 (weightedGain), -9.0, 9.0)
                        + std::clamp (10.0 * std::log10 (sourcePower / outputPower), -3.0, 3.0);
        job.gainFlag[p] = 1;
    }

    frame.frame = p;
    frame.centre = c;
    frame.first = first;
    frame.end = end;
    slot.produced = 1;
}
} // namespace voice::retune
