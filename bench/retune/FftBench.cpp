// The re-singing's transform alone: one forward transform of random
// complex points per iteration (the residual test's 4096 points at 110 Hz
// among them).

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
} // namespace
