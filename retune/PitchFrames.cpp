/*
 * Turns a take's analysed f0 into a gap-free pitch line per frame, and its samples into a level
 * per frame. The pitch is first sampled onto the frame grid, then cleaned by fillVoicedGaps in
 * sung time, and only then reordered by the edited timing, so moved notes don't change which gaps
 * count as short. Nothing is shared between calls, and 0 marks an unvoiced frame throughout.
 */
#include "retune/PitchFrames.h"
#include "core/AnalysisResult.h"
#include "retune/FrameGrid.h"
#include "retune/TimeMap.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kShortestIsland = 4; // voiced runs shorter than this are dropped
constexpr size_t kLevelStopEvery = 4096; // frames between two stop tests of the levels
}

std::vector<double> fillVoicedGaps (const float* values, const float* weights, int n, double threshold, int maxGap)
{
    std::vector<double> out ((size_t) std::max (n, 0), 0.0);
    for (size_t i = 0; i < out.size(); ++i)
        if (weights[i] >= threshold && std::isfinite (values[i]) && values[i] > 0.0f)
            out[i] = values[i]; // a value that is no pitch reads as unvoiced

    // Bridge the short unvoiced runs between voiced frames.
    const size_t size = out.size();
    // Bridging runs before the island pass, so bridged frames count towards a run's length: two
    // voiced frames, one gap and two more make a run of 5, which stays.
    for (size_t i = 0; i < size;)
    {
        if (out[i] > 0.0)
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < size && ! (out[end] > 0.0))
            ++end;
        const size_t length = end - i;
        // A gap at either end of the line has a voiced neighbour on one side only and stays 0.
        if (i > 0 && end < size && (int64_t) length <= maxGap)
        {
            // Interpolating logarithms gives equal musical steps: one missing frame between 200
            // and 400 Hz becomes about 283 Hz, not 300.
            const double la = std::log (out[i - 1]);
            const double lb = std::log (out[end]);
            for (size_t h = 1; h <= length; ++h)
                out[i + h - 1] = std::exp (la + (double) h * (lb - la) / (double) (length + 1));
        }
        i = end;
    }

    // Drop the voiced islands.
    for (size_t i = 0; i < size;)
    {
        if (! (out[i] > 0.0))
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < size && out[end] > 0.0)
            ++end;
        if (end - i < (size_t) kShortestIsland)
            std::fill (out.begin() + (std::ptrdiff_t) i, out.begin() + (std::ptrdiff_t) end, 0.0);
        i = end;
    }
    return out;
}

std::vector<double> pitchFramesOf (const AnalysisResult& result, int n)
{
    if (n <= 0)
        return {};
    const double hop = result.f0Hop > 0.0 ? result.f0Hop : kFrameSeconds;
    std::vector<float> raw ((size_t) n, 0.0f), weight ((size_t) n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const auto index = roundedFrame ((i * kFrameSeconds - result.f0Start) / hop);
        if (inside (index, result.f0.size()))
            raw[(size_t) i] = result.f0[(size_t) index];
        weight[(size_t) i] = raw[(size_t) i] > 0.0f ? 1.0f : 0.0f;
    }
    auto filled = fillVoicedGaps (raw.data(), weight.data(), n, 0.5, 3);

    const auto times = sourceTimes (result, n);
    if (times.empty())
        return filled;
    std::vector<double> moved ((size_t) n, 0.0);
    for (size_t j = 0; j < moved.size(); ++j)
        if (const auto index = roundedFrame (times[j] / kFrameSeconds); inside (index, filled.size()))
            moved[j] = filled[(size_t) index];
    return moved;
}

std::vector<double> frameLevelsDb (const std::vector<float>& samples, double sampleRate, int n,
                                   const std::function<bool()>& stop)
{
    std::vector<double> levels ((size_t) std::max (n, 0), -120.0);
    const double perFrame = kFrameSeconds * sampleRate;
    // Written negated so that a NaN rate also leaves every level at -120.
    if (! (perFrame > 0.0))
        return levels;
    const double count = (double) samples.size();
    for (size_t i = 0; i < levels.size(); ++i)
    {
        if (i % kLevelStopEvery == 0 && stop && stop())
            return {};
        // Neighbouring frames share a bound, so no sample is counted twice: at 44100 Hz frame 0
        // covers samples 0 to 219 and frame 1 covers 220 to 660.
        const double from = std::max (std::trunc (((double) i - 0.5) * perFrame), 0.0);
        const double to = std::min (std::trunc (((double) i + 0.5) * perFrame), count);
        if (! (from < to))
        {
            if (from >= count)
                break; // the later frames lie beyond the samples too
            continue;
        }
        double sum = 0.0;
        for (auto s = (size_t) from; s < (size_t) to; ++s)
            sum += (double) samples[s] * samples[s];
        // The added 1.0e-12 keeps the logarithm finite and puts digital silence at -120 dB, the
        // same as a frame without samples.
        levels[i] = 10.0 * std::log10 (sum / (to - from) + 1.0e-12);
    }
    return levels;
}
