// The re-singing's transform alone: one forward transform of random
// complex points per iteration (the residual test's 4096 points at 110 Hz
// among them), of all points or of a padded first quarter.

#include "retune/Fft.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <complex>
#include <random>
#include <vector>

namespace
{
void BM_FftForward (benchmark::State& state)
{
    const auto n = static_cast<size_t> (state.range (0));
    std::mt19937 random (1);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    std::vector<std::complex<double>> input (n);
    for (auto& z : input)
        z = { value (random), value (random) };
    auto data = input;
    for (auto _ : state)
    {
        // Transforming the last output again would grow without bound.
        std::copy (input.begin(), input.end(), data.begin());
        voice::retune::fftInPlace (data, false);
        benchmark::DoNotOptimize (data.data());
    }
}
BENCHMARK (BM_FftForward)->RangeMultiplier (4)->Range (256, 16384)->Arg (8192);

/** The same with only the first quarter of the points given, the rest
    padding, as the residual test transforms its window. */
void BM_FftOfLeadingQuarter (benchmark::State& state)
{
    const auto n = static_cast<size_t> (state.range (0));
    std::mt19937 random (1);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    std::vector<std::complex<double>> input (n / 4);
    for (auto& z : input)
        z = { value (random), value (random) };
    std::vector<std::complex<double>> data (n);
    for (auto _ : state)
    {
        std::copy (input.begin(), input.end(), data.begin());
        voice::retune::fftOfLeadingQuarter (data);
        benchmark::DoNotOptimize (data.data());
    }
}
BENCHMARK (BM_FftOfLeadingQuarter)->Arg (1024)->Arg (4096);
} // namespace
