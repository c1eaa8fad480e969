/*
 * Checks the in-place transform against a directly summed one for each power of two up to 8192,
 * then the variant for input filled only in its leading quarter against the full transform. Fixed
 * seeds keep the inputs the same from run to run.
 */
#include "retune/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace voice::retune;

TEST (Fft, EveryLengthMatchesTheDirectTransformInLongDouble)
{
    // Every kind of pass: the lengths 2 and 4 on their own, odd powers of
    // two that close with the radix-2 pass, even ones that close in place.
    const long double pi = std::numbers::pi_v<long double>;
    std::mt19937 random (5);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    for (size_t n = 1; n <= 8192; n *= 2)
    {
        std::vector<std::complex<double>> input (n);
        for (auto& z : input)
            z = { value (random), value (random) };
        std::vector<long double> cosines (n), sines (n); // of 2 pi k / n
        for (size_t k = 0; k < n; ++k)
        {
            cosines[k] = std::cos (2.0L * pi * static_cast<long double> (k) / static_cast<long double> (n));
            sines[k] = std::sin (2.0L * pi * static_cast<long double> (k) / static_cast<long double> (n));
        }
        for (const bool inverse : { false, true })
        {
            auto data = input;
            fftInPlace (data, inverse);
            // The forward transform has the negative exponent. The direct sum is not divided by n
            // in either direction, so the inverse is expected unscaled.
            const long double sign = inverse ? 1.0L : -1.0L;
            long double error = 0.0L, energy = 0.0L;
            for (size_t k = 0; k < n; ++k)
            {
                long double re = 0.0L, im = 0.0L;
                // at is j * k modulo n, kept by adding k each time; the mask works because n is a
                // power of two. For n = 8 and k = 3 it runs 0, 3, 6, 1, 4, 7, 2, 5.
                for (size_t j = 0, at = 0; j < n; ++j, at = (at + k) & (n - 1))
                {
                    const long double c = cosines[at], s = sign * sines[at];
                    re += input[j].real() * c - input[j].imag() * s;
                    im += input[j].real() * s + input[j].imag() * c;
                }
                const long double dr = data[k].real() - re, di = data[k].imag() - im;
                error += dr * dr + di * di;
                energy += re * re + im * im;
            }
            // The error is relative to the whole spectrum, so a bin that happens to be near zero
            // cannot fail the test.
            EXPECT_LE (std::sqrt (error / energy), 1e-15L) << "length " << n << (inverse ? " inverse" : " forward");
        }
    }
}

TEST (Fft, TheLeadingQuarterTransformEqualsTheFullOneWithoutReadingThePadding)
{
    std::mt19937 random (6);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    for (size_t n = 1; n <= 8192; n *= 2)
    {
        // Rounded up, so that at least one value is filled: 1 for n = 1, 2 and 4, then 2 for n =
        // 8.
        const size_t filled = (n + 3) / 4;
        std::vector<std::complex<double>> padded (n), full (n);
        for (size_t j = 0; j < n; ++j)
        {
            full[j] = j < filled ? std::complex<double> { value (random), value (random) } : std::complex<double> {};
            // Poison in the padding: a NaN that entered any sum would spread to the output and
            // fail the exact comparison.
            padded[j] = j < filled ? full[j] : std::complex<double> { std::nan (""), 1e300 };
        }
        fftInPlace (full, false);
        fftOfLeadingQuarter (padded);
        for (size_t k = 0; k < n; ++k)
            ASSERT_EQ (padded[k], full[k]) << "length " << n << ", bin " << k;
    }
}
