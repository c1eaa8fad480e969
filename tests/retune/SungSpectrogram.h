#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace retune_fixtures
{
/*  A sung-like byte spectrogram in the analysis' layout (rows of 200 bytes,
    two per 10 ms frame): three formant bumps gliding at unrelated rates
    over a floor, a loudness swell and a little grain. Every byte is a
    function of its absolute row, so a take that starts firstFrame frames
    into the singing holds exactly the bytes another take has there. */
inline std::vector<uint8_t> sungSpectrogram (int64_t frames, int64_t firstFrame)
{
    std::vector<uint8_t> bytes ((size_t) (frames * 2 * 200));
    const double tau = 2.0 * std::numbers::pi;
    for (int64_t row = 0; row < frames * 2; ++row)
    {
        const auto r = (double) (row + firstFrame * 2);
        const double centres[] = { 60.0 + 25.0 * std::sin (tau * r / 37.0),
                                   110.0 + 30.0 * std::sin (tau * r / 53.0 + 1.0),
                                   160.0 + 20.0 * std::sin (tau * r / 29.0 + 2.0) };
        const double swell = 0.6 + 0.4 * std::sin (tau * r / 61.0);
        for (int b = 0; b < 200; ++b)
        {
            double level = 40.0;
            for (const double c : centres)
                level += swell * 150.0 * std::exp (-((b - c) / 8.0) * ((b - c) / 8.0));
            const auto grain = (uint32_t) (row + firstFrame * 2) * 2654435761u ^ (uint32_t) b * 40503u;
            level += (double) ((grain >> 13) % 6);
            bytes[(size_t) (row * 200 + b)] = (uint8_t) std::clamp (level, 0.0, 255.0);
        }
    }
    return bytes;
}
} // namespace retune_fixtures
