#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <thread>

/*  Output devices of a device type of the tests' own: "Fake A" (the
    default), "Fake B", and "Broken", which fails to open. Every open is
    counted; the open device's callback is driven by pump, from a thread of
    its own, as a sound card's thread would drive it. */
struct FakeDeviceLog
{
    std::atomic<int> opens { 0 };
    juce::String lastOpened;
};

class FakeOutput final : public juce::AudioIODevice
{
public:
    FakeOutput (const juce::String& deviceName, FakeDeviceLog& logIn) : AudioIODevice (deviceName, "Fake"), log (logIn) {}
    ~FakeOutput() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 480 }; }
    int getDefaultBufferSize() override { return 480; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double, int) override
    {
        if (getName() == "Broken")
            return "the fake device refuses";
        ++log.opens;
        log.lastOpened = getName();
        activeOutputs = outputs;
        opened = true;
        return {};
    }
    void close() override
    {
        stop();
        opened = false;
    }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr && callback == nullptr)
        {
            newCallback->audioDeviceAboutToStart (this);
            callback = newCallback;
        }
    }
    void stop() override
    {
        if (auto* was = callback.exchange (nullptr))
            was->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 480; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    /** Runs `blocks` callbacks of 480 samples on a thread of their own and
        adds up each channel's output into left and right (when given). */
    void pump (int blocks, std::vector<float>* left = nullptr, std::vector<float>* right = nullptr)
    {
        std::thread device ([&] {
            juce::AudioBuffer<float> out (2, 480);
            for (int b = 0; b < blocks; ++b)
            {
                out.clear();
                if (auto* c = callback.load())
                    c->audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, 480, {});
                if (left != nullptr)
                    left->insert (left->end(), out.getReadPointer (0), out.getReadPointer (0) + 480);
                if (right != nullptr)
                    right->insert (right->end(), out.getReadPointer (1), out.getReadPointer (1) + 480);
            }
        });
        device.join();
    }

private:
    FakeDeviceLog& log;
    juce::BigInteger activeOutputs;
    bool opened = false;
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
};

class FakeDeviceType final : public juce::AudioIODeviceType
{
public:
    /** With none, the type offers no device at all (a computer without a sound card). */
    FakeDeviceType (FakeDeviceLog& logIn, bool none = false) : AudioIODeviceType ("Fake"), log (logIn), noDevices (none) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames || noDevices ? juce::StringArray() : juce::StringArray { "Fake A", "Fake B", "Broken" };
    }
    int getDefaultDeviceIndex (bool) const override { return noDevices ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr || asInput ? -1 : getDeviceNames (false).indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        return getDeviceNames (false).contains (outputName) ? new FakeOutput (outputName, log) : nullptr;
    }

private:
    FakeDeviceLog& log;
    bool noDevices = false;
};
