// Take sources: the captured take, take files and a file with its saved
// track state. Message thread.

#include "core/VelmoraVocalProcessor.h"

bool VelmoraVocalProcessor::capturedSpan (double start, double end) const
{
    if (captureRate.load() <= 0.0 || start >= end)
        return false;
    const auto first = std::max<juce::int64> ((juce::int64) std::floor (start * 100.0 + 0.001), 0);
    const auto last = (juce::int64) std::ceil (end * 100.0 - 0.001);
    for (auto cell = first; cell < last; ++cell)
        if (cell / 100 > TakeCapture::maxSeconds - 1 || ! takeCapture.isCellCaptured (cell))
            return false;
    return true;
}
