#include "retune/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

using namespace voice::retune;

namespace
{
std::vector<std::complex<double>> randomComplex (size_t n, uint32_t seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    std::vector<std::complex<double>> data (n);
    for (auto& z : data)
        z = { value (random), value (random) };
    return data;
}
} // namespace

TEST (Fft, ForwardThenInverseGivesNTimesTheInput)
{
    for (const size_t n : { 1u, 2u, 8u, 1024u, 16384u })
    {
        const auto input = randomComplex (n, static_cast<uint32_t> (n));
        auto data = input;
        fftInPlace (data, false);
        fftInPlace (data, true);
        for (size_t i = 0; i < n; ++i)
        {
            EXPECT_NEAR (data[i].real(), static_cast<double> (n) * input[i].real(), 1e-9 * static_cast<double> (n));
            EXPECT_NEAR (data[i].imag(), static_cast<double> (n) * input[i].imag(), 1e-9 * static_cast<double> (n));
        }
    }
}

TEST (Fft, MatchesTheDirectTransformWithItsSigns)
{
    const size_t n = 32;
    const auto input = randomComplex (n, 5);
    for (const bool inverse : { false, true })
    {
        auto data = input;
        fftInPlace (data, inverse);
        for (size_t k = 0; k < n; ++k)
        {
            std::complex<double> sum;
            for (size_t j = 0; j < n; ++j)
                sum += input[j] * std::polar (1.0, (inverse ? 2.0 : -2.0) * std::numbers::pi * double (j * k) / double (n));
            EXPECT_NEAR (std::abs (data[k] - sum), 0.0, 1e-12) << "bin " << k << (inverse ? " inverse" : " forward");
        }
    }
}

TEST (Fft, RefusesLengthsThatAreNoPowerOfTwo)
{
    std::vector<std::complex<double>> data (12);
    EXPECT_THROW (fftInPlace (data, false), std::invalid_argument);
}

TEST (Fft, EveryLengthMatchesTheDirectTransformInLongDouble)
{
    // Every kind of pass: the lengths 2 and 4 on their own, odd powers of
    // two that close with the radix-2 pass, even ones that close in place.
    const long double pi = std::numbers::pi_v<long double>;
    for (size_t n = 1; n <= 8192; n *= 2)
    {
        const auto input = randomComplex (n, static_cast<uint32_t> (n + 100));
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
            const long double sign = inverse ? 1.0L : -1.0L;
            long double error = 0.0L, energy = 0.0L;
            for (size_t k = 0; k < n; ++k)
            {
                long double re = 0.0L, im = 0.0L;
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
            EXPECT_LE (std::sqrt (error / energy), 1e-15L) << "length " << n << (inverse ? " inverse" : " forward");
        }
    }
}
