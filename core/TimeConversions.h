#pragma once

#include <cstdint>

/*  The one place where seconds, 10 ms frames and samples are converted.
    The results are exact (unrounded): each caller rounds as its own rule
    says (floor, lround, ceil). */
namespace timeconv
{
constexpr double frameSeconds = 0.01; // one pitch/analysis frame

constexpr double secondsToSamples (double seconds, double sampleRate) noexcept { return seconds * sampleRate; }
constexpr double samplesToSeconds (double samples, double sampleRate) noexcept { return samples / sampleRate; }
constexpr double secondsToFrames (double seconds) noexcept { return seconds / frameSeconds; }
constexpr double framesToSeconds (double frames) noexcept { return frames * frameSeconds; }
constexpr double framesToSamples (double frames, double sampleRate) noexcept { return frames * frameSeconds * sampleRate; }
constexpr double samplesToFrames (double samples, double sampleRate) noexcept { return samples / (frameSeconds * sampleRate); }
} // namespace timeconv
