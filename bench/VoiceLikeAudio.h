#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

/*  Ten minutes of a voice-like signal for the benchmarks: a gliding
    fundamental with its third harmonic and a little noise. */
namespace benchaudio
{
constexpr double tenMinutes = 600.0;

inline std::vector<float> voiceLike (double rate, double seconds = tenMinutes)
{
    std::vector<float> x (static_cast<size_t> (seconds * rate));
    std::uint32_t seed = 1;
    double phase = 0.0;

    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double> (i) / rate;
        phase += 2.0 * std::numbers::pi * (220.0 + 30.0 * std::sin (t)) / rate;
        seed = seed * 1664525u + 1013904223u;
        x[i] = static_cast<float> (0.3 * std::sin (phase) + 0.1 * std::sin (3.0 * phase)
                                   + 0.01 * (static_cast<double> (seed >> 8) / 16777216.0 - 0.5));
    }
    return x;
}
} // namespace benchaudio
