/*
 * Judges a take by two numbers: the median confidence of its voiced frames and the share of its
 * loud frames that are unvoiced. Loud means within 30 dB of the 95th percentile of the take's own
 * frame levels, so a quiet recording is held to its own scale. The log-mel serves only as a size
 * check.
 */
#include "analysis/TakeSound.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double voicedConfidence = 0.3;
constexpr double loudRange = 30.0;        // dB under the take's loud level that still count as loud
constexpr double cleanConfidence = 0.86;
constexpr double cleanUnvoicedShare = 0.5;
constexpr size_t bands = 128;
} // namespace

TakeSound measureTakeSound (const PitchLine& line, const std::vector<float>& logMel)
{
    const size_t frames = line.frames.size();
    if (frames == 0 || logMel.size() != bands * frames)
        return {};

    std::vector<double> levels (frames);
    // The floor puts digital silence at -120 dB, since the logarithm of zero is not finite.
    for (size_t i = 0; i < frames; ++i)
        levels[i] = 20.0 * std::log10 (std::max (line.frames[i].rms, 1e-6));

    auto sorted = levels;
    std::sort (sorted.begin(), sorted.end());
    const double reference = sorted[static_cast<size_t> (static_cast<double> (frames - 1) * 0.95)];

    std::vector<double> confidences;
    size_t loud = 0, loudUnvoiced = 0;

    for (size_t i = 0; i < frames; ++i)
    {
        const auto& frame = line.frames[i];
        const bool voiced = frame.confidence >= voicedConfidence && frame.f0 > 0.0;
        if (voiced)
            confidences.push_back (frame.confidence);

        if (levels[i] >= reference - loudRange)
        {
            ++loud;
            if (! voiced)
                ++loudUnvoiced;
        }
    }

    if (loud == 0)
        return {};

    TakeSound sound;
    sound.unvoicedShare = static_cast<double> (loudUnvoiced) / static_cast<double> (loud);

    if (! confidences.empty())
    {
        // An even count takes the upper of the two middle values.
        const auto middle = confidences.begin() + static_cast<std::ptrdiff_t> (confidences.size() / 2);
        std::nth_element (confidences.begin(), middle, confidences.end());
        sound.medianConfidence = *middle;
    }

    // A take with loud frames but no voiced one passes, with a share of 1.
    sound.clean = confidences.empty()
                  || (sound.medianConfidence >= cleanConfidence && sound.unvoicedShare < cleanUnvoicedShare);
    return sound;
}
