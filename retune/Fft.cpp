#include "retune/Fft.h"

#include "retune/QuadVector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

namespace voice::retune
{
namespace
{
using quad::load;
using quad::Quad;
using quad::splat;
using quad::store;

/** The twiddles of a radix-4 pass over sequences of length n: for r = 1, 2, 3
    in turn, e^(-2 pi i r p / n) for p in [0, n / 4), re and im interleaved.
    Each is the long double cosine and sine rounded once. */
std::vector<double> radix4Twiddles (size_t n)
{
    const size_t quarter = n / 4;
    std::vector<double> table (6 * quarter);
    for (size_t r = 1; r <= 3; ++r)
        for (size_t p = 0; p < quarter; ++p)
        {
            const long double angle = 6.283185307179586476925286766559L * static_cast<long double> (r * p)
                                      / static_cast<long double> (n);
            table[2 * ((r - 1) * quarter + p)] = static_cast<double> (std::cos (angle));
            table[2 * ((r - 1) * quarter + p) + 1] = static_cast<double> (-std::sin (angle));
        }
    return table;
}

std::array<std::once_flag, 64> twiddlesBuilt;
std::array<const std::vector<double>*, 64> twiddleTables {};

/** The table of the radix-4 pass of length 2^log2n, built by the first
    caller and shared, unchanged, by every thread after. The tables are
    never freed, so a thread still transforming while the program ends
    reads live memory. */
const double* twiddlesOfPass (int log2n)
{
    const auto index = static_cast<size_t> (log2n);
    std::call_once (twiddlesBuilt[index],
                    [index] { twiddleTables[index] = new std::vector<double> (radix4Twiddles (size_t { 1 } << index)); });
    return twiddleTables[index]->data();
}

[[gnu::always_inline]] inline Quad swapReIm (Quad v) { return __builtin_shufflevector (v, v, 1, 0, 3, 2); }

/** Two complex products v w at once, w given as its real parts (re, re) and
    its imaginary parts with the signs of the product (-im, im). */
[[gnu::always_inline]] inline Quad times (Quad v, Quad wRe, Quad wImSigned) { return v * wRe + swapReIm (v) * wImSigned; }

/** The four outputs of a radix-4 butterfly of a, b, c, d before their
    twiddles; turn is (1, -1, 1, -1) forwards, where -i (b - d) is
    turn swapReIm (b - d), and its negative inverse. */
struct Butterfly
{
    Quad y0, y1, y2, y3;
};

/** turn for the direction: (1, -1, 1, -1) forwards, its negative inverse. */
[[gnu::always_inline]] inline Quad turnOf (bool inverse)
{
    return inverse ? Quad { -1.0, 1.0, -1.0, 1.0 } : Quad { 1.0, -1.0, 1.0, -1.0 };
}

[[gnu::always_inline]] inline Butterfly butterfly (Quad a, Quad b, Quad c, Quad d, Quad turn)
{
    const Quad sumAC = a + c, differenceAC = a - c;
    const Quad sumBD = b + d, turnedBD = swapReIm (b - d) * turn;
    return { sumAC + sumBD, differenceAC + turnedBD, sumAC - sumBD, differenceAC - turnedBD };
}

/** The first pass over all n points (stride 1): outputs 4p + r, two values
    of p at a time, each with its own twiddles, so the pairs are regrouped
    before they are stored. n is at least 8. With leadingQuarter the points
    past the first quarter are taken as zero and not read: every output of
    a butterfly is then its first input, the same bits as the full sums
    give but for the sign of a zero. */
template <bool leadingQuarter>
[[gnu::always_inline]] inline void firstRadix4Pass (const double* x, double* y, size_t n, const double* twiddles, bool inverse)
{
    const size_t quarter = n / 4;
    const Quad turn = turnOf (inverse);
    const Quad imSign = -turn;
    const double* w1 = twiddles;
    const double* w2 = w1 + 2 * quarter;
    const double* w3 = w2 + 2 * quarter;
    for (size_t p = 0; p < quarter; p += 2)
    {
        const double* a = x + 2 * p;
        Butterfly sums;
        if constexpr (leadingQuarter)
            sums = { load (a), load (a), load (a), load (a) };
        else
            sums = butterfly (load (a), load (a + 2 * quarter), load (a + 4 * quarter), load (a + 6 * quarter), turn);
        const auto [y0, y1, y2, y3] = sums;
        const Quad t1 = load (w1 + 2 * p), t2 = load (w2 + 2 * p), t3 = load (w3 + 2 * p);
        const Quad z1 = times (y1, __builtin_shufflevector (t1, t1, 0, 0, 2, 2), __builtin_shufflevector (t1, t1, 1, 1, 3, 3) * imSign);
        const Quad z2 = times (y2, __builtin_shufflevector (t2, t2, 0, 0, 2, 2), __builtin_shufflevector (t2, t2, 1, 1, 3, 3) * imSign);
        const Quad z3 = times (y3, __builtin_shufflevector (t3, t3, 0, 0, 2, 2), __builtin_shufflevector (t3, t3, 1, 1, 3, 3) * imSign);
        double* out = y + 8 * p;
        store (out, __builtin_shufflevector (y0, z1, 0, 1, 4, 5));
        store (out + 4, __builtin_shufflevector (z2, z3, 0, 1, 4, 5));
        store (out + 8, __builtin_shufflevector (y0, z1, 2, 3, 6, 7));
        store (out + 12, __builtin_shufflevector (z2, z3, 2, 3, 6, 7));
    }
}

/** A later pass: sequences of length n at stride (an even count of complex
    points), one twiddle per p for the whole run of stride points. With n = 4
    the outputs land where the inputs were, so x may be y. */
[[gnu::always_inline]] inline void radix4Pass (const double* x, double* y, size_t n, size_t stride, const double* twiddles,
                                               bool inverse)
{
    const size_t quarter = n / 4;
    const size_t step = 2 * stride; // doubles between points p and p + 1
    const Quad turn = turnOf (inverse);
    const Quad imSign = -turn;
    for (size_t p = 0; p < quarter; ++p)
    {
        const double* a = x + step * p;
        const double* b = a + step * quarter;
        const double* c = b + step * quarter;
        const double* d = c + step * quarter;
        double* out = y + 4 * step * p;
        if (p == 0)
        {
            for (size_t i = 0; i < step; i += 4)
            {
                const auto [y0, y1, y2, y3] = butterfly (load (a + i), load (b + i), load (c + i), load (d + i), turn);
                store (out + i, y0);
                store (out + step + i, y1);
                store (out + 2 * step + i, y2);
                store (out + 3 * step + i, y3);
            }
            continue;
        }
        const double* w = twiddles + 2 * p;
        const Quad re1 = splat (w[0]), im1 = splat (w[1]) * imSign;
        const Quad re2 = splat (w[2 * quarter]), im2 = splat (w[2 * quarter + 1]) * imSign;
        const Quad re3 = splat (w[4 * quarter]), im3 = splat (w[4 * quarter + 1]) * imSign;
        for (size_t i = 0; i < step; i += 4)
        {
            const auto [y0, y1, y2, y3] = butterfly (load (a + i), load (b + i), load (c + i), load (d + i), turn);
            store (out + i, y0);
            store (out + step + i, times (y1, re1, im1));
            store (out + 2 * step + i, times (y2, re2, im2));
            store (out + 3 * step + i, times (y3, re3, im3));
        }
    }
}

/** The closing radix-2 pass of an odd power of two: pairs half apart, whose
    outputs land where the inputs were, so x may be y. */
[[gnu::always_inline]] inline void radix2Pass (const double* x, double* y, size_t half)
{
    for (size_t i = 0; i < 2 * half; i += 4)
    {
        const Quad a = load (x + i), b = load (x + 2 * half + i);
        store (y + i, a + b);
        store (y + 2 * half + i, a - b);
    }
}

/** n (at least 8) points of z, interleaved re and im, with scratch room for
    n more. The passes alternate between the two buffers; the last one
    writes into z from whichever buffer the one before it filled (in place
    when that is z). leadingQuarter: see firstRadix4Pass. */
VELMORA_VECTOR_CLONES
void transform (double* z, double* scratch, size_t n, int log2n, bool inverse, bool leadingQuarter)
{
    const bool endsWithRadix2 = (log2n % 2) != 0;
    const int radix4Passes = log2n / 2;

    double* from = z;
    double* to = scratch;
    size_t length = n;
    for (int pass = 0; pass < radix4Passes; ++pass, length /= 4)
    {
        const bool last = pass + 1 == radix4Passes && ! endsWithRadix2;
        if (last)
            to = z;
        const double* twiddles = twiddlesOfPass (log2n - 2 * pass);
        if (pass == 0 && leadingQuarter)
            firstRadix4Pass<true> (from, to, length, twiddles, inverse);
        else if (pass == 0)
            firstRadix4Pass<false> (from, to, length, twiddles, inverse);
        else
            radix4Pass (from, to, length, n / length, twiddles, inverse);
        std::swap (from, to);
    }
    if (endsWithRadix2)
        radix2Pass (from, z, n / 2);
}

/** Lengths 2 and 4 directly. */
void smallTransform (std::complex<double>* z, size_t n, bool inverse)
{
    if (n == 2)
    {
        const auto a = z[0], b = z[1];
        z[0] = a + b;
        z[1] = a - b;
        return;
    }
    const auto sumAC = z[0] + z[2], differenceAC = z[0] - z[2];
    const auto sumBD = z[1] + z[3], differenceBD = z[1] - z[3];
    // -i (b - d) forwards, +i (b - d) inverse.
    const std::complex<double> turned = inverse ? std::complex<double> { -differenceBD.imag(), differenceBD.real() }
                                                : std::complex<double> { differenceBD.imag(), -differenceBD.real() };
    z[0] = sumAC + sumBD;
    z[1] = differenceAC + turned;
    z[2] = sumAC - sumBD;
    z[3] = differenceAC - turned;
}

void transformInPlace (std::vector<std::complex<double>>& data, bool inverse, bool leadingQuarter)
{
    const size_t n = data.size();
    if ((n & (n - 1)) != 0)
        throw std::invalid_argument ("fftInPlace: the length " + std::to_string (n) + " is not a power of two");
    if (n < 8)
    {
        if (leadingQuarter)
            std::fill (data.begin() + static_cast<std::ptrdiff_t> ((n + 3) / 4), data.end(), std::complex<double> {});
        if (n == 2 || n == 4)
            smallTransform (data.data(), n, inverse);
        return;
    }

    int log2n = 0;
    while ((size_t { 1 } << log2n) < n)
        ++log2n;
    thread_local std::vector<std::complex<double>> scratch;
    if (scratch.size() < n)
        scratch.resize (n);
    transform (reinterpret_cast<double*> (data.data()), reinterpret_cast<double*> (scratch.data()), n, log2n, inverse,
               leadingQuarter);
}
} // namespace

void fftInPlace (std::vector<std::complex<double>>& data, bool inverse)
{
    transformInPlace (data, inverse, false);
}

void fftOfLeadingQuarter (std::vector<std::complex<double>>& data)
{
    transformInPlace (data, false, true);
}
} // namespace voice::retune
