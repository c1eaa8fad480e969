#pragma once

#include "processor/VelmoraVocalProcessor.h"

/*  The processor's own output device callback: plays the take (captured or
    ARA), the edits and the harmony voices while a stopped DAW sends no
    blocks, and advances the own play position. No guide tone, audition,
    track gain or limiter.

    Threads: constructed and destroyed on the message thread; the two
    callbacks run on the device's thread. The callback only tries the
    owner's snapshotLock and uses cursors of its own; it never allocates
    (spare is sized when the device starts). */
class VelmoraVocalProcessor::DeviceOut final : public juce::AudioIODeviceCallback
{
public:
    explicit DeviceOut (VelmoraVocalProcessor& p) : owner (p) {}

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    /** What audioDeviceAboutToStart takes from the device. Device thread. */
    void prepare (double rate, int bufferSize);

    double getSampleRate() const noexcept { return sampleRate; }

private:
    VelmoraVocalProcessor& owner;
    double sampleRate = 48000.0;
    std::vector<float> spare;
    size_t pieceCursor = 0;
    std::array<size_t, 8> harmonyCursors {};
};
