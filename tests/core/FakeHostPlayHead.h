#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/*  A host transport for tests: plays from a sample position at a tempo and
    metre, advancing by each block handed to advance(). */
class FakeHostPlayHead final : public juce::AudioPlayHead
{
public:
    double rate = 44100.0;
    double bpm = 120.0;
    int numerator = 4, denominator = 4;
    juce::int64 samplePosition = 0;
    bool playing = true;
    bool givesPosition = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! givesPosition)
            return {};
        PositionInfo info;
        const double seconds = static_cast<double> (samplePosition) / rate;
        const double ppq = seconds * bpm / 60.0;
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds (seconds);
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        const double barLength = numerator * 4.0 / denominator;
        info.setPpqPositionOfLastBarStart (std::floor (ppq / barLength) * barLength);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setIsPlaying (playing);
        return info;
    }

    void advance (int samples) { samplePosition += samples; }
};
