// The inner loops of the harmonic model: the weighted harmonic fit and its
// Cholesky solve, at the window and harmonic counts of low and middle voices.

#include "retune/HarmonicModel.h"
#include "retune/SignalToolkit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
/** A window of a harmonic tone: count samples, phase of f0 at 48 kHz. */
struct FitWindow
{
    std::vector<double> x, phi, w;
};

FitWindow fitWindow (double f0, double periods)
{
    FitWindow window;
    const int half = static_cast<int> (periods * 48000.0 / f0);
    const int count = 2 * half + 1;
    std::mt19937 random (3);
    std::normal_distribution<double> noise (0.0, 0.01);
    for (int i = 0; i < count; ++i)
    {
        const double phase = 2.0 * M_PI * f0 * (i - half) / 48000.0;
        double value = noise (random);
        for (int k = 1; k <= 8; ++k)
            value += std::cos (k * phase + 0.3 * k) / k;
        const double hann = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (count - 1));
        window.x.push_back (value);
        window.phi.push_back (phase);
        window.w.push_back (hann * hann);
    }
    return window;
}

/** Arguments: f0 in Hz, harmonic count, periods either side. */
void BM_FitHarmonics (benchmark::State& state)
{
    const auto window = fitWindow (static_cast<double> (state.range (0)), static_cast<double> (state.range (2)));
    const auto harmonics = static_cast<int> (state.range (1));
    std::vector<double> coefficients;
    double score = 0.0;
    for (auto _ : state)
    {
        voice::retune::fitHarmonics (window.x.data(), window.phi.data(), window.w.data(),
                                     static_cast<int> (window.x.size()), harmonics, coefficients, &score);
        benchmark::DoNotOptimize (score);
    }
}
BENCHMARK (BM_FitHarmonics)
    ->Args ({ 110, 27, 1 })  // a scale candidate of a low voice (1.5 periods: window rounds down)
    ->Args ({ 110, 100, 2 }) // the frame plan of a low voice
    ->Args ({ 220, 50, 2 })
    ->Args ({ 440, 25, 2 })
    ->Args ({ 110, 180, 2 }); // the frame plan of a low voice at full band

/** The model of a frame: count samples of K harmonics. Arguments: K, count. */
void BM_HarmonicSum (benchmark::State& state)
{
    const auto harmonics = static_cast<int> (state.range (0));
    const auto count = static_cast<size_t> (state.range (1));
    std::vector<double> re (static_cast<size_t> (harmonics)), im (re.size()), angles (count), cosines (count), sines (count),
        out (count), scratch (count);
    for (size_t k = 0; k < re.size(); ++k)
    {
        re[k] = 1.0 / static_cast<double> (k + 1);
        im[k] = 0.5 / static_cast<double> (k + 1);
    }
    for (size_t i = 0; i < count; ++i)
        angles[i] = 2.0 * M_PI * 110.0 * (static_cast<double> (i) - 0.5 * static_cast<double> (count)) / 48000.0;
    voice::retune::sinCosArray (angles.data(), cosines.data(), sines.data(), count);
    for (auto _ : state)
    {
        voice::retune::harmonicSum (re.data(), im.data(), harmonics, cosines.data(), sines.data(), out.data(),
                                    scratch.data(), count);
        benchmark::DoNotOptimize (out.data());
    }
    state.SetItemsProcessed (state.iterations() * static_cast<int64_t> (count) * harmonics);
}
BENCHMARK (BM_HarmonicSum)->Args ({ 27, 961 })->Args ({ 180, 1745 });

void BM_SinCosArray (benchmark::State& state)
{
    std::vector<double> angles (4096), cosines (4096), sines (4096);
    for (size_t i = 0; i < angles.size(); ++i)
        angles[i] = 0.37 * static_cast<double> (i) - 500.0;
    for (auto _ : state)
    {
        voice::retune::sinCosArray (angles.data(), cosines.data(), sines.data(), angles.size());
        benchmark::DoNotOptimize (cosines.data());
    }
    state.SetItemsProcessed (state.iterations() * 4096);
}
BENCHMARK (BM_SinCosArray);
} // namespace

namespace
{
/** A positive definite system of the given size, solved afresh each time. */
void BM_SolveCholesky (benchmark::State& state)
{
    const auto n = static_cast<int> (state.range (0));
    std::vector<double> matrix (static_cast<size_t> (n * n)), vector (static_cast<size_t> (n), 1.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            matrix[static_cast<size_t> (i * n + j)] = (i == j ? n : 0.0) + 1.0 / (1.0 + std::abs (i - j));
    std::vector<double> a, b;
    for (auto _ : state)
    {
        a = matrix;
        b = vector;
        benchmark::DoNotOptimize (voice::retune::solveCholesky (a.data(), b.data(), n));
    }
}
BENCHMARK (BM_SolveCholesky)->Arg (54)->Arg (100)->Arg (200);
} // namespace
