#include "retune/HarmonicModel.h"

#include "retune/Median.h"
#include "retune/QuadVector.h"
#include "retune/SignalToolkit.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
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
    std::vector<double> cosines, sines, twoCos, x, w;
    std::vector<double> laneSums; // Quads
    std::vector<double> sumC, sumS, rhs, matrix, solution;
    std::vector<double> evenC, oddS; // C and S over -K..2K
    std::vector<double> inverseDiagonal, residual, preconditioned, direction, product;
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
    std::vector<double> powers, noiseBand;
    std::vector<double> amplitude, theta, pr, pi;
    std::vector<char> valid;
    EnvelopePoints points;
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

[[gnu::always_inline]] inline double dot (const double* a, const double* b, int n)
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

/** Quads of one block of accumulateFitSums, and its samples. */
constexpr int blockQuads = 3;
constexpr int block = 4 * blockQuads;

[[gnu::always_inline]] inline void addTo (double* sum, Quad v) { store (sum, load (sum) + v); }

/** The sum of a block's Quads, and the sum of their products with x's. */
[[gnu::always_inline]] inline Quad sumOf (const Quad (&v)[blockQuads])
{
    Quad sum = v[0];
#pragma GCC unroll 4
    for (int q = 1; q < blockQuads; ++q)
        sum += v[q];
    return sum;
}

[[gnu::always_inline]] inline Quad dotOf (const double* __restrict x, const Quad (&v)[blockQuads])
{
    Quad sum = load (x) * v[0];
#pragma GCC unroll 4
    for (int q = 1; q < blockQuads; ++q)
        sum += load (x + 4 * q) * v[q];
    return sum;
}

/** One step of the three-term recurrence f(m + 1) = 2 cos phi f(m) - f(m - 1)
    in place: older (f(m - 1)) becomes f(m + 1). */
[[gnu::always_inline]] inline void stepUp (const double* __restrict twoCos, Quad (&older)[blockQuads],
                                           const Quad (&newer)[blockQuads])
{
#pragma GCC unroll 4
    for (int q = 0; q < blockQuads; ++q)
        older[q] = load (twoCos + 4 * q) * newer[q] - older[q];
}

/** The weighted sums of the fit over a window padded to a multiple of
    `block` samples (padding: w = x = 0): C(m) + i S(m) = sum w e^(i m phi)
    for m = 0..2K and c(k) + i s(k) = sum w x e^(i k phi) for k = 1..K.
    Block by block, the weighted cos (m phi) and sin (m phi) of each sample
    go up through every power in registers by the three-term recurrence
    f(m + 1) = 2 cos phi f(m) - f(m - 1), one multiply-add each, and are
    added to per-power lane sums (lanes: 2 (2K + 1) + 2K Quads), which stay
    in the first-level cache however long the window is. twoCos is scratch
    of `padded` values. */
VELMORA_VECTOR_CLONES VELMORA_FUSED
void accumulateFitSums (const double* __restrict x, const double* __restrict w, const double* __restrict cosines,
                        const double* __restrict sines, double* __restrict twoCos, int padded, int harmonicCount,
                        double* __restrict laneSums, double* __restrict sumC, double* __restrict sumS,
                        double* __restrict rhsC, double* __restrict rhsS)
{
    const int K = harmonicCount;
    const int powers = 2 * K + 1;
    double* __restrict laneC = laneSums;
    double* __restrict laneS = laneC + 4 * powers;
    double* __restrict laneRc = laneS + 4 * powers;
    double* __restrict laneRs = laneRc + 4 * K;
    std::fill (laneSums, laneSums + 4 * (2 * powers + 2 * K), 0.0);
    for (int i = 0; i < padded; ++i)
        twoCos[i] = cosines[i] + cosines[i];

    for (int i = 0; i < padded; i += block)
    {
        const double* xs = x + i;
        const double* two = twoCos + i;
        // The weighted cosines and sines of two neighbouring powers; which
        // holds the higher one alternates from step to step.
        Quad cosA[blockQuads], sinA[blockQuads], cosB[blockQuads], sinB[blockQuads];
#pragma GCC unroll 4
        for (int q = 0; q < blockQuads; ++q)
        {
            cosA[q] = load (w + i + 4 * q);
            sinA[q] = Quad {};
            cosB[q] = cosA[q] * load (cosines + i + 4 * q);
            sinB[q] = cosA[q] * load (sines + i + 4 * q);
        }
        addTo (laneC, sumOf (cosA));
        addTo (laneC + 4, sumOf (cosB));
        addTo (laneS + 4, sumOf (sinB));
        addTo (laneRc, dotOf (xs, cosB));
        addTo (laneRs, dotOf (xs, sinB));

        const auto withRhs = [&] (int m, const Quad (&c)[blockQuads], const Quad (&s)[blockQuads])
        {
            addTo (laneC + 4 * m, sumOf (c));
            addTo (laneS + 4 * m, sumOf (s));
            if (m <= K)
            {
                addTo (laneRc + 4 * (m - 1), dotOf (xs, c));
                addTo (laneRs + 4 * (m - 1), dotOf (xs, s));
            }
        };
        // Powers 2, 3, ... two at a time: A, then B, steps up.
        int m = 2;
        for (; m + 1 < powers; m += 2)
        {
            stepUp (two, cosA, cosB);
            stepUp (two, sinA, sinB);
            withRhs (m, cosA, sinA);
            stepUp (two, cosB, cosA);
            stepUp (two, sinB, sinA);
            withRhs (m + 1, cosB, sinB);
        }
        if (m < powers)
        {
            stepUp (two, cosA, cosB);
            stepUp (two, sinA, sinB);
            withRhs (m, cosA, sinA);
        }
    }

    for (int m = 0; m < powers; ++m)
    {
        sumC[m] = addLanes (load (laneC + 4 * m));
        sumS[m] = addLanes (load (laneS + 4 * m));
    }
    for (int k = 0; k < K; ++k)
    {
        rhsC[k] = addLanes (load (laneRc + 4 * k));
        rhsS[k] = addLanes (load (laneRs + 4 * k));
    }
}

/** The Hann window of count points, 0.5 - 0.5 cos (2 pi i / (count - 1)),
    into hann, through one vectorised sine-cosine pass (angles and sines
    are scratch of count values). */
void hannWindow (double* hann, double* angles, double* sines, int count)
{
    for (int i = 0; i < count; ++i)
        angles[i] = twoPi * i / (count - 1);
    sinCosArray (angles, hann, sines, static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        hann[i] = 0.5 - 0.5 * hann[i];
}

/** e^(-2 pi i k / length) for k in [0, length / 2], one table per length,
    kept per thread. */
const std::vector<std::complex<double>>& halfTurnTwiddles (size_t length)
{
    thread_local std::array<std::vector<std::complex<double>>, 64> tables;
    size_t log2 = 0;
    while ((size_t { 1 } << log2) < length)
        ++log2;
    auto& table = tables[log2];
    if (table.size() != length / 2 + 1)
    {
        table.resize (length / 2 + 1);
        for (size_t k = 0; k < table.size(); ++k)
        {
            const double angle = -twoPi * static_cast<double> (k) / static_cast<double> (length);
            table[k] = { std::cos (angle), std::sin (angle) };
        }
    }
    return table;
}

/** |X(k)|^2 of the real spectrum from the half-length transform z of the
    packed points, one bin: the spectra of the even and the odd points are
    taken apart, the odd one turned by the twiddle t, and the two added. */
[[gnu::always_inline]] inline double joinedPower (std::complex<double> z, std::complex<double> mirror,
                                                  std::complex<double> t)
{
    const std::complex<double> mirrored = std::conj (mirror);
    const std::complex<double> even = 0.5 * (z + mirrored);
    const std::complex<double> difference = 0.5 * (z - mirrored);
    const std::complex<double> odd { difference.imag(), -difference.real() }; // difference / i
    // The twiddle product written out: the library's complex product is a
    // call that guards infinities, which these values never are.
    const double re = even.real() + (t.real() * odd.real() - t.imag() * odd.imag());
    const double im = even.imag() + (t.real() * odd.imag() + t.imag() * odd.real());
    return re * re + im * im;
}

/** joinedPower of four bins k .. k + 3 at once, z the transform and t the
    twiddles as interleaved re and im: the same operations in the same
    order, so the same bits. Their mirrors half - k .. half - k - 3 lie in
    memory the other way round, ending at mirrorEnd. */
[[gnu::always_inline]] inline void joinedPowers4 (const double* z, const double* mirrorEnd, const double* t, double* powers)
{
    const Quad conjugate { 1.0, -1.0, 1.0, -1.0 };
    Quad squares[2];
    for (int pair = 0; pair < 2; ++pair)
    {
        const Quad mirrorPair = load (mirrorEnd - 4 - 4 * pair); // the pair's two mirrors, lower first
        const Quad mirrored = __builtin_shufflevector (mirrorPair, mirrorPair, 2, 3, 0, 1) * conjugate;
        const Quad here = load (z + 4 * pair);
        const Quad even = quad::splat (0.5) * (here + mirrored);
        const Quad difference = quad::splat (0.5) * (here - mirrored);
        const Quad odd = __builtin_shufflevector (difference, difference, 1, 0, 3, 2) * conjugate;
        const Quad twiddle = load (t + 4 * pair);
        const Quad tRe = __builtin_shufflevector (twiddle, twiddle, 0, 0, 2, 2);
        const Quad tIm = __builtin_shufflevector (twiddle, twiddle, 1, 1, 3, 3);
        // (t.re odd.re + odd.im (-t.im), t.re odd.im + t.im odd.re) per bin
        const Quad product = tRe * odd + __builtin_shufflevector (odd, odd, 1, 0, 3, 2) * (tIm * -conjugate);
        const Quad joined = even + product;
        squares[pair] = joined * joined;
    }
    store (powers, __builtin_shufflevector (squares[0], squares[1], 0, 2, 4, 6)
                       + __builtin_shufflevector (squares[0], squares[1], 1, 3, 5, 7));
}

/** |X(k)|^2 for k = 0 .. length / 2 of the forward transform of `length`
    points (a power of two, at least 2): the count real values (at most
    length / 4), then zeros.
    A real series needs only a complex transform of half the length: even
    points in the real parts, odd ones in the imaginary parts (the values
    as they lie in memory); the two halves' spectra are then taken apart
    and joined with one twiddle, four bins at a time. The square roots are
    left to the caller, which needs few of them. */
VELMORA_VECTOR_CLONES
void realSpectrumPowers (const double* values, size_t count, size_t length, std::vector<std::complex<double>>& work,
                         double* powers)
{
    const size_t half = length / 2;
    work.resize (half);
    auto* packed = reinterpret_cast<double*> (work.data());
    std::copy (values, values + count, packed);
    std::fill (packed + count, packed + 2 * ((half + 3) / 4), 0.0);
    fftOfLeadingQuarter (work); // the rest is zero padding: count <= length / 4

    const auto& twiddles = halfTurnTwiddles (length);
    const auto* spectrum = reinterpret_cast<const double*> (work.data());
    const auto* turns = reinterpret_cast<const double*> (twiddles.data());
    powers[0] = joinedPower (work[0], work[0], twiddles[0]);
    size_t k = 1;
    for (; k + 4 <= half; k += 4)
        joinedPowers4 (spectrum + 2 * k, spectrum + 2 * (half - k + 1), turns + 2 * k, powers + k);
    for (; k < half; ++k)
        powers[k] = joinedPower (work[k], work[half - k], twiddles[k]);
    powers[half] = joinedPower (work[0], work[0], twiddles[half]);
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

/** The dots of row r with rows a, b, c and d over their first `length`
    entries, into out[0..3]: one load of r serves four rows. */
[[gnu::always_inline]] inline void dotFour (const double* __restrict r, const double* __restrict a,
                                            const double* __restrict b, const double* __restrict c,
                                            const double* __restrict d, int length, double (&out)[4])
{
    Quad sa {}, sb {}, sc {}, sd {}, ta {}, tb {}, tc {}, td {};
    int m = 0;
    for (; m + 8 <= length; m += 8)
    {
        const Quad u = load (r + m), v = load (r + m + 4);
        sa += u * load (a + m);
        sb += u * load (b + m);
        sc += u * load (c + m);
        sd += u * load (d + m);
        ta += v * load (a + m + 4);
        tb += v * load (b + m + 4);
        tc += v * load (c + m + 4);
        td += v * load (d + m + 4);
    }
    if (m + 4 <= length)
    {
        const Quad u = load (r + m);
        sa += u * load (a + m);
        sb += u * load (b + m);
        sc += u * load (c + m);
        sd += u * load (d + m);
        m += 4;
    }
    out[0] = addLanes (sa + ta);
    out[1] = addLanes (sb + tb);
    out[2] = addLanes (sc + tc);
    out[3] = addLanes (sd + td);
    for (; m < length; ++m)
    {
        out[0] += r[m] * a[m];
        out[1] += r[m] * b[m];
        out[2] += r[m] * c[m];
        out[3] += r[m] * d[m];
    }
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

    // Left-looking, L in the lower triangle: column j needs the dot of row
    // j with every later row over their first j entries, taken four rows
    // at a time so that one load of row j serves four.
    for (int j = 0; j < n; ++j)
    {
        double* rowJ = a + j * n;
        const double d = rowJ[j] - dot (rowJ, rowJ, j);
        if (! (d > 0.0))
            return false;
        const double diagonal = std::sqrt (d);
        rowJ[j] = diagonal;
        int l = j + 1;
        for (; l + 4 <= n; l += 4)
        {
            double* r0 = a + l * n;
            double* r1 = r0 + n;
            double* r2 = r1 + n;
            double* r3 = r2 + n;
            double sums[4];
            dotFour (rowJ, r0, r1, r2, r3, j, sums);
            r0[j] = (r0[j] - sums[0]) / diagonal;
            r1[j] = (r1[j] - sums[1]) / diagonal;
            r2[j] = (r2[j] - sums[2]) / diagonal;
            r3[j] = (r3[j] - sums[3]) / diagonal;
        }
        for (; l < n; ++l)
        {
            double* rowL = a + l * n;
            rowL[j] = (rowL[j] - dot (rowJ, rowL, j)) / diagonal;
        }
    }

    // L y = b by rows, then L^T x = y by subtracting each solved x[i] times
    // row i from the entries before it, so that both run along rows.
    for (int j = 0; j < n; ++j)
        b[j] = (b[j] - dot (a + j * n, b, j)) / a[j * n + j];
    for (int i = n - 1; i >= 0; --i)
    {
        const double* rowI = a + i * n;
        const double x = b[i] / rowI[i];
        b[i] = x;
        const Quad xs = quad::splat (x);
        int j = 0;
        for (; j + 4 <= i; j += 4)
            store (b + j, load (b + j) - xs * load (rowI + j));
        for (; j < i; ++j)
            b[j] -= x * rowI[j];
    }
    return true;
}

namespace
{
/** The normal matrix of a fit of K harmonics, given by its sums: with
    C(-m) = C(m) and S(-m) = -S(m) kept over -K..2K (evenC[K + m], oddS[K + m]),
    the entries of rows j and columns k (1..K) are
        cos j . cos k = (C(k - j) + C(k + j)) / 2,  cos j . sin k = (S(k + j) + S(k - j)) / 2,
        sin j . cos k = (S(k + j) - S(k - j)) / 2,  sin j . sin k = (C(k - j) - C(k + j)) / 2,
    and a row of each block runs along contiguous stretches of the two
    series, which stay in the first-level cache: the solver's products are
    worked out from them without the n x n matrix. */
struct SumsMatrix
{
    const double* evenC;
    const double* oddS;
    int K;
};

/** out = (A + ridge I) v for the unknowns ordered as the fit's: the K
    cosine coefficients, then the K sine coefficients. */
VELMORA_VECTOR_CLONES VELMORA_FUSED
void multiplyBySums (const SumsMatrix& m, double ridge, const double* __restrict v, double* __restrict out)
{
    const int K = m.K;
    const double* __restrict vc = v;
    const double* __restrict vs = v + K;
    for (int j = 1; j <= K; ++j)
    {
        const double* __restrict cMinus = m.evenC + K + 1 - j; // C(k - j) from k = 1
        const double* __restrict cPlus = m.evenC + K + 1 + j;  // C(k + j)
        const double* __restrict sMinus = m.oddS + K + 1 - j;
        const double* __restrict sPlus = m.oddS + K + 1 + j;
        Quad cosRow {}, sinRow {};
        int k = 0;
        for (; k + 4 <= K; k += 4)
        {
            const Quad cm = load (cMinus + k), cp = load (cPlus + k), sm = load (sMinus + k), sp = load (sPlus + k);
            const Quad c = load (vc + k), s = load (vs + k);
            cosRow += (cm + cp) * c;
            cosRow += (sp + sm) * s;
            sinRow += (sp - sm) * c;
            sinRow += (cm - cp) * s;
        }
        double cosSum = addLanes (cosRow), sinSum = addLanes (sinRow);
        for (; k < K; ++k)
        {
            cosSum += (cMinus[k] + cPlus[k]) * vc[k] + (sPlus[k] + sMinus[k]) * vs[k];
            sinSum += (sPlus[k] - sMinus[k]) * vc[k] + (cMinus[k] - cPlus[k]) * vs[k];
        }
        out[j - 1] = 0.5 * cosSum + ridge * vc[j - 1];
        out[K + j - 1] = 0.5 * sinSum + ridge * vs[j - 1];
    }
}

/** Solves the fit's system (with the ridge of solveCholesky) by conjugate
    gradients with a diagonal preconditioner, into x, with the matrix's
    products worked out from its sums. The steps start from x when fromX
    (a neighbouring scale candidate's solution, a few steps nearer), else
    from the preconditioned right-hand side. The normal matrices of the fits are
    nearly diagonal (harmonics are nearly orthogonal over a few periods),
    so a handful of steps reach a residual of 1e-14 of the right-hand side.
    False, with nothing promised of x, when the matrix is not strictly
    diagonally dominant (then it need not be positive definite) or the
    steps do not converge: the caller then factorises. */
VELMORA_VECTOR_CLONES
bool solveByConjugateGradients (const SumsMatrix& m, const double* b, double* x, bool fromX, FitScratch& s)
{
    const int K = m.K;
    const int n = 2 * K;
    const auto size = static_cast<size_t> (n);
    double* inverseDiagonal = sized (s.inverseDiagonal, size);
    double* r = sized (s.residual, size);
    double* z = sized (s.preconditioned, size);
    double* p = sized (s.direction, size);
    double* q = sized (s.product, size);

    const double* C = m.evenC + K;
    const double* S = m.oddS + K;
    double largest = 0.0;
    for (int j = 1; j <= K; ++j)
        largest = std::max ({ largest, 0.5 * (C[0] + C[2 * j]), 0.5 * (C[0] - C[2 * j]) });
    const double ridge = std::max (1e-300, largest) * 1e-10;

    // Strict diagonal dominance, row by row: twice the sums of the rows'
    // magnitudes, the diagonals' among them.
    const auto magnitude = [] (Quad v) { return v < 0.0 ? -v : v; };
    for (int j = 1; j <= K; ++j)
    {
        const double* __restrict cMinus = C + 1 - j;
        const double* __restrict cPlus = C + 1 + j;
        const double* __restrict sMinus = S + 1 - j;
        const double* __restrict sPlus = S + 1 + j;
        Quad cosRows {}, sinRows {};
        int k = 0;
        for (; k + 4 <= K; k += 4)
        {
            const Quad cm = load (cMinus + k), cp = load (cPlus + k), sm = load (sMinus + k), sp = load (sPlus + k);
            cosRows += magnitude (cm + cp) + magnitude (sp + sm);
            sinRows += magnitude (sp - sm) + magnitude (cm - cp);
        }
        double cosRow = addLanes (cosRows), sinRow = addLanes (sinRows);
        for (; k < K; ++k)
        {
            cosRow += std::abs (cMinus[k] + cPlus[k]) + std::abs (sPlus[k] + sMinus[k]);
            sinRow += std::abs (sPlus[k] - sMinus[k]) + std::abs (cMinus[k] - cPlus[k]);
        }
        const double cosDiagonal = 0.5 * (C[0] + C[2 * j]), sinDiagonal = 0.5 * (C[0] - C[2 * j]);
        if (! (cosDiagonal + ridge > 0.5 * cosRow - std::abs (cosDiagonal))
            || ! (sinDiagonal + ridge > 0.5 * sinRow - std::abs (sinDiagonal)))
            return false;
        inverseDiagonal[j - 1] = 1.0 / (cosDiagonal + ridge);
        inverseDiagonal[K + j - 1] = 1.0 / (sinDiagonal + ridge);
    }

    const double target = 1e-28 * dot (b, b, n);
    if (! fromX)
        for (int i = 0; i < n; ++i)
            x[i] = b[i] * inverseDiagonal[i];
    multiplyBySums (m, ridge, x, q);
    for (int i = 0; i < n; ++i)
    {
        r[i] = b[i] - q[i];
        z[i] = r[i] * inverseDiagonal[i];
        p[i] = z[i];
    }
    double rz = dot (r, z, n);
    constexpr int mostSteps = 40;
    for (int step = 0; step < mostSteps; ++step)
    {
        if (const double rr = dot (r, r, n); ! (rr > target))
            return rr <= target; // a damaged value fails here, not as convergence
        multiplyBySums (m, ridge, p, q);
        const double pq = dot (p, q, n);
        if (! (pq > 0.0))
            return false;
        const double alpha = rz / pq;
        for (int i = 0; i < n; ++i)
        {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
            z[i] = r[i] * inverseDiagonal[i];
        }
        const double next = dot (r, z, n);
        const double beta = next / rz;
        rz = next;
        for (int i = 0; i < n; ++i)
            p[i] = z[i] + beta * p[i];
    }
    return dot (r, r, n) <= target;
}

/** Pads a window of count samples to whole blocks: x and w with zeros
    (into xs, ws), the cosines and sines from count on with those of 0.
    Returns the padded length. */
int padWindow (const double* x, const double* w, int count, FitScratch& s)
{
    const int padded = (count + block - 1) / block * block;
    double* xs = sized (s.x, static_cast<size_t> (padded));
    double* ws = sized (s.w, static_cast<size_t> (padded));
    double* cosines = sized (s.cosines, static_cast<size_t> (padded));
    double* sines = sized (s.sines, static_cast<size_t> (padded));
    std::copy (x, x + count, xs);
    std::copy (w, w + count, ws);
    for (int i = count; i < padded; ++i)
    {
        xs[i] = 0.0;
        ws[i] = 0.0;
        cosines[i] = 1.0;
        sines[i] = 0.0;
    }
    return padded;
}

/** cos and sin of (1 + epsilon) delta from those of delta (baseCos,
    baseSin), for |epsilon delta| up to smallTurn: the small angle's cosine
    and sine by their series to the 12th power (an error far below a unit
    in the last place there), then one complex product. */
constexpr double smallTurn = 0.3;

VELMORA_VECTOR_CLONES VELMORA_FUSED
void turnedAngles (const double* __restrict baseCos, const double* __restrict baseSin, const double* __restrict delta,
                   double epsilon, double* __restrict cosines, double* __restrict sines, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const double a = epsilon * delta[i];
        const double a2 = a * a;
        const double c = 1.0 + a2 * (-1.0 / 2 + a2 * (1.0 / 24 + a2 * (-1.0 / 720 + a2 * (1.0 / 40320 + a2 * (-1.0 / 3628800 + a2 * (1.0 / 479001600))))));
        const double s = a * (1.0 + a2 * (-1.0 / 6 + a2 * (1.0 / 120 + a2 * (-1.0 / 5040 + a2 * (1.0 / 362880 + a2 * (-1.0 / 39916800))))));
        cosines[i] = baseCos[i] * c - baseSin[i] * s;
        sines[i] = baseSin[i] * c + baseCos[i] * s;
    }
}

/** The fit of K harmonics over the padded window in s (x, w and the phasor
    steps): the solution, 2K values, in s.solution (the solver starting from
    the one there when fromLast), and the score when asked. False when the normal matrix is not positive definite. */
bool solvePaddedFit (FitScratch& s, int padded, int K, double* score, bool fromLast = false)
{
    const int sums = 2 * K + 1; // C(m), S(m) for m = 0..2K
    const int n = 2 * K;
    double* C = sized (s.sumC, static_cast<size_t> (sums));
    double* S = sized (s.sumS, static_cast<size_t> (sums));
    double* rhs = sized (s.rhs, static_cast<size_t> (n));
    accumulateFitSums (s.x.data(), s.w.data(), s.cosines.data(), s.sines.data(),
                       sized (s.twoCos, static_cast<size_t> (padded)), padded, K,
                       sized (s.laneSums, static_cast<size_t> (4 * (2 * sums + n))), C, S, rhs, rhs + K);

    // C and S over -K..2K for the solver's products.
    double* evenC = sized (s.evenC, static_cast<size_t> (3 * K + 1));
    double* oddS = sized (s.oddS, static_cast<size_t> (3 * K + 1));
    for (int m = 0; m <= 2 * K; ++m)
    {
        evenC[K + m] = C[m];
        oddS[K + m] = S[m];
    }
    for (int m = 1; m <= K; ++m)
    {
        evenC[K - m] = C[m];
        oddS[K - m] = -S[m];
    }
    oddS[K] = 0.0;

    double* solution = sized (s.solution, static_cast<size_t> (n));
    if (! solveByConjugateGradients ({ evenC, oddS, K }, rhs, solution, fromLast, s))
    {
        // solveCholesky reads only the lower triangle: row j of the cos
        // block and row K + j of the sin block up to their diagonals, and
        // the whole sin-cos block below the cos block.
        double* A = sized (s.matrix, static_cast<size_t> (n * n));
        for (int j = 1; j <= K; ++j)
        {
            double* cosRow = A + (j - 1) * n;
            double* sinRow = A + (K + j - 1) * n;
            for (int k = 1; k <= j; ++k)
            {
                const double cPlus = C[j + k];
                const double cMinus = C[j - k];
                cosRow[k - 1] = 0.5 * (cMinus + cPlus);
                sinRow[K + k - 1] = 0.5 * (cMinus - cPlus);
            }
            for (int k = 1; k <= K; ++k) // cos k phi . sin j phi, S(-m) = -S(m)
                sinRow[k - 1] = 0.5 * (S[k + j] + ((j >= k) ? S[j - k] : -S[k - j]));
        }
        std::copy (rhs, rhs + n, solution);
        if (! solveCholesky (A, solution, n))
            return false;
    }
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (solution[i]))
            return false;
    if (score != nullptr)
        *score = dot (solution, rhs, n);
    return true;
}
} // namespace

bool fitHarmonics (const double* x, const double* phi, const double* w, int count, int harmonicCount,
                   std::vector<double>& coefficients, double* score)
{
    const int K = harmonicCount;
    coefficients.assign (static_cast<size_t> (2 * std::max (K, 0)), 0.0);
    if (K < 1 || count < 1)
        return false;

    auto& s = fitScratch();
    const int padded = padWindow (x, w, count, s);
    sinCosArray (phi, s.cosines.data(), s.sines.data(), static_cast<size_t> (count));
    if (! solvePaddedFit (s, padded, K, score))
        return false;
    std::copy (s.solution.begin(), s.solution.begin() + 2 * K, coefficients.begin());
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
    hannWindow (weights, sized (scratch.candidate, static_cast<size_t> (count)),
                sized (scratch.sines, static_cast<size_t> (count)), count);
    for (int i = 0; i < count; ++i)
        weights[i] *= weights[i];
    const int K = std::max (3, static_cast<int> (3000.0 / std::max (f0, 60.0)));

    // The window and its weights are the same for every candidate; only
    // the phasor steps change.
    auto& fit = fitScratch();
    const int padded = padWindow (job.samples + s, weights, count, fit);
    double* delta = sized (scratch.phi, static_cast<size_t> (count));
    double largestDelta = 0.0;
    for (int i = 0; i < count; ++i)
    {
        delta[i] = job.phase[s + i] - job.phase[c];
        largestDelta = std::max (largestDelta, std::abs (delta[i]));
    }
    // A candidate's angles are turned from the unscaled ones when the turn
    // stays small (a window of a few periods), else worked out afresh.
    double* baseCos = sized (scratch.modelRe, static_cast<size_t> (count));
    double* baseSin = sized (scratch.modelIm, static_cast<size_t> (count));
    sinCosArray (delta, baseCos, baseSin, static_cast<size_t> (count));
    double* phi = sized (scratch.candidate, static_cast<size_t> (count));

    // Coarse to fine: every 4th candidate first, then around the two best
    // (2 either side, then 1, then on while a neighbour scores higher). A
    // single peak can be the wrong one under noise; two are enough. The
    // highest score wins, the lower candidate on a tie, as in a full scan.
    constexpr int candidates = 25;
    bool lastSolved = false;
    double scores[candidates];
    bool scored[candidates] = {};
    const auto scoreOf = [&] (int i)
    {
        if (! scored[i])
        {
            scored[i] = true;
            const double scale = std::pow (2.0, (2 * i - 24) / 1200.0);
            if (std::abs (scale - 1.0) * largestDelta <= smallTurn)
                turnedAngles (baseCos, baseSin, delta, scale - 1.0, fit.cosines.data(), fit.sines.data(), count);
            else
            {
                for (int j = 0; j < count; ++j)
                    phi[j] = scale * delta[j];
                sinCosArray (phi, fit.cosines.data(), fit.sines.data(), static_cast<size_t> (count));
            }
            double score = 0.0;
            scores[i] = solvePaddedFit (fit, padded, K, &score, lastSolved) ? score : -1.0;
            lastSolved = scores[i] > -1.0;
        }
        return scores[i];
    };
    // The better of two candidates: the higher score, the lower one on a tie.
    const auto better = [&] (int a, int b) { return scoreOf (b) > scoreOf (a) || (! (scoreOf (a) > scoreOf (b)) && b < a) ? b : a; };

    int first = 0, second = -1;
    for (int i = 4; i < candidates; i += 4)
    {
        if (better (first, i) == i)
        {
            second = first;
            first = i;
        }
        else if (second < 0 || better (second, i) == i)
            second = i;
    }
    const auto refine = [&] (int peak)
    {
        for (const int reach : { 2, 1 })
        {
            const int centre = peak;
            if (centre - reach >= 0)
                peak = better (peak, centre - reach);
            if (centre + reach < candidates)
                peak = better (peak, centre + reach);
        }
        for (;;)
        {
            int next = peak;
            if (peak > 0)
                next = better (next, peak - 1);
            if (peak + 1 < candidates)
                next = better (next, peak + 1);
            if (next == peak)
                return peak;
            peak = next;
        }
    };
    const int chosen = better (refine (first), refine (second));
    if (scoreOf (chosen) > -1.0)
        job.scales[p] = std::pow (2.0, (2 * chosen - 24) / 1200.0);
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
    hannWindow (hann, sized (scratch.cosines, static_cast<size_t> (count)), sized (scratch.sines, static_cast<size_t> (count)),
                count);
    double windowSum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        windowSum += hann[i];
        weights[i] = hann[i] * hann[i];
        phi[i] = job.sourcePhase[s + i] - job.sourcePhase[c];
    }
    const double* x = job.samples + s;

    auto& coefficients = scratch.coefficients;
    if (! fitHarmonics (x, phi, weights, count, K, coefficients, nullptr))
        return;

    // Harmonic k as P_k e^(i k phi), P_k = a(k) - i b(k) = A(k) e^(i theta(k)).
    auto& amplitude = scratch.amplitude;
    auto& theta = scratch.theta;
    auto& pr = scratch.pr;
    auto& pi = scratch.pi;
    amplitude.assign (static_cast<size_t> (K + 1), 0.0);
    theta.assign (static_cast<size_t> (K + 1), 0.0);
    pr.assign (static_cast<size_t> (K), 0.0);
    pi.assign (static_cast<size_t> (K), 0.0);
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
    const size_t binCount = fftLength / 2 + 1;
    double* residualWindow = sized (scratch.modelIm, static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        residualWindow[i] = (x[i] - modelRe[i]) * hann[i];
    double* powers = sized (scratch.powers, binCount); // squared magnitudes
    realSpectrumPowers (residualWindow, static_cast<size_t> (count), fftLength, scratch.spectrum, powers);
    const double binHz = sr / static_cast<double> (fftLength);
    const long halfWidth = std::max (1L, static_cast<long> (0.5 * f0 / binHz));

    // The test passes when noise + 1e-12 is below 0.5 windowSum A / 10^(6 / 20)
    // (less a relative 5e-13 for the 1e-12 added to the ratio). Most bands
    // lie far from that bound on one side, which counting their bins' powers
    // against the squared bound tells without finding the median or any
    // magnitude. The margin of 1e-9 is far wider than the rounding of the
    // decibels and of the squares, so only the bands close to the bound
    // take their median, and every decision is the one it gives.
    const double snrRatio = std::pow (10.0, 6.0 / 20.0);
    const auto squaredOrNone = [] (double bound) { return bound > 0.0 ? bound * bound : -1.0; };
    auto& valid = scratch.valid;
    valid.assign (static_cast<size_t> (K + 1), 0);
    if (K >= 1)
        valid[1] = 1;
    for (int j = 2; j <= K; ++j)
    {
        const long centreBin = std::lround (j * f0 / binHz);
        const long lo = std::max (0L, centreBin - halfWidth);
        const long hi = std::min (centreBin + halfWidth + 1, static_cast<long> (binCount));
        const size_t width = hi > lo ? static_cast<size_t> (hi - lo) : 0;
        const double* bins = powers + (width > 0 ? lo : 0); // a band past the last bin is empty
        const double bound = 0.5 * windowSum * amplitude[static_cast<size_t> (j)] / snrRatio;
        const int side = medianSide (bins, width, squaredOrNone (bound * (1.0 - 1e-9) - 1e-12),
                                     squaredOrNone (bound * (1.0 + 1e-9) - 1e-12));
        bool stands = side < 0;
        if (side == 0)
        {
            auto& band = scratch.noiseBand;
            band.assign (bins, bins + width);
            for (double& magnitude : band)
                magnitude = std::sqrt (magnitude);
            const double noise = medianInPlace (band);
            const double snr = 20.0 * std::log10 (1e-12 + 0.5 * windowSum * amplitude[static_cast<size_t> (j)] / (noise + 1e-12));
            stands = snr > 6.0;
        }
        valid[static_cast<size_t> (j)] = stands ? 1 : 0;
        if (valid[static_cast<size_t> (j)] == 0)
        {
            amplitude[static_cast<size_t> (j)] = 0.0;
            pr[static_cast<size_t> (j - 1)] = 0.0;
            pi[static_cast<size_t> (j - 1)] = 0.0;
        }
    }

    // Source grain over the hop either side of the centre, under the triangle.
    FrameSlot& slot = job.slots[p - job.firstSlot];
    const int64_t first = std::max<int64_t> (0, c - job.hop);
    const int64_t end = std::min (c + job.hop + 1, job.sampleCount);
    const int grainLength = static_cast<int> (std::max<int64_t> (0, end - first));
    slot.grain.assign (static_cast<size_t> (grainLength), 0.0);
    if (grainLength > 0)
    {
        modelRe = sized (scratch.modelRe, static_cast<size_t> (grainLength));
        modelIm = sized (scratch.modelIm, static_cast<size_t> (grainLength));
        if (first >= s && end <= s + count)
        {
            // The grain's phases are the window's from first on: their
            // cosines and sines are already there.
            cosines += first - s;
            sines += first - s;
        }
        else
        {
            double* psi = sized (scratch.phi, static_cast<size_t> (grainLength));
            cosines = sized (scratch.cosines, static_cast<size_t> (grainLength));
            sines = sized (scratch.sines, static_cast<size_t> (grainLength));
            for (int i = 0; i < grainLength; ++i)
                psi[i] = job.sourcePhase[first + i] - job.sourcePhase[c];
            sinCosArray (psi, cosines, sines, static_cast<size_t> (grainLength));
        }
        harmonicSum (pr.data(), pi.data(), K, cosines, sines, modelRe, modelIm, static_cast<size_t> (grainLength));
        for (int i = 0; i < grainLength; ++i)
            slot.grain[static_cast<size_t> (i)] = job.triangle[first + i - c + job.hop] * modelRe[i];
    }

    EnvelopePoints& points = scratch.points;
    points.hz.clear();
    points.logAmplitude.clear();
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
