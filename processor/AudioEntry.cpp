// The two audio callbacks the framework calls: prepareToPlay sizes every
// buffer the audio thread uses; processBlock wraps the block render engine
// with the offline ARA wait, the track's level and, in the standalone
// program's main processor, the extra tracks and the limiter on their sum.

#include "processor/VelmoraVocalProcessor.h"

#include <thread>

namespace
{
constexpr float mixPeakLimit = 0.977f;
constexpr int araWaitTries = 500;
constexpr int araWaitStepMs = 10;
} // namespace

void VelmoraVocalProcessor::prepareToPlay (double rate, int maxBlock)
{
    sampleRate = rate;
    blockSize = maxBlock;

    const int scratchSamples = std::max (maxBlock, 4096);
    const int scratchChannels = std::max (getTotalNumOutputChannels(), 2);
    if (scratch.getNumSamples() != scratchSamples || scratch.getNumChannels() != scratchChannels)
        scratch.setSize (scratchChannels, scratchSamples);

    {
        const juce::SpinLock::ScopedLockType lock (trackLock);
        for (auto& child : extraTracks)
            child->prepareToPlay (rate, maxBlock);
    }

    playbackMatch.prepare (rate, maxBlock);

    const double previousRate = captureRate.load();
    if (previousRate > 0.0 && ! juce::exactlyEqual (previousRate, rate))
        rateChanged = true;

    // The plug-in's capture is tied to its rate; the standalone program
    // never captures and keeps its take.
    if (! standalone && ! juce::exactlyEqual (previousRate, rate))
    {
        if (deviceOutOpen.load())
            closeDeviceOut();
        takeCapture.reset (rate);
        capturePending = false;
    }
    takeCapture.setInputChannels (getTotalNumInputChannels());
    captureRate = rate;

    const auto guideScratch = static_cast<size_t> (std::max (maxBlock, 512));
    scratchLeft.assign (guideScratch, 0.0f);
    scratchRight.assign (guideScratch, 0.0f);

    guide.prepare (rate);

    reverb.setSampleRate (rate);
    juce::Reverb::Parameters reverbSettings;
    reverbSettings.roomSize = 0.55f;
    reverbSettings.damping = 0.45f;
    reverbSettings.wetLevel = 0.18f;
    reverbSettings.dryLevel = 0.8f;
    reverbSettings.width = 0.6f;
    reverbSettings.freezeMode = 0.0f;
    reverb.setParameters (reverbSettings);
    reverb.reset();
}

void VelmoraVocalProcessor::numChannelsChanged()
{
    // A layout change at the same rate keeps the capture: chunks made from
    // now on follow the new input count.
    takeCapture.setInputChannels (getTotalNumInputChannels());
}

void VelmoraVocalProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();

    // An offline render of an ARA instance waits (once per processor, at
    // most 5 s) for its sources to be read; realtime never waits.
    if (isNonRealtime() && ! standalone && ! araWaitGaveUp && isBoundToARA())
    {
        auto* renderer = getPlaybackRenderer();
        if (renderer != nullptr && renderer->getNumPlaybackRegions() > 0 && ! araSourcesReady()
            && ! juce::MessageManager::existsAndIsCurrentThread())
        {
            bool ready = false;
            for (int i = 0; i < araWaitTries && ! ready; ++i)
            {
                ready = araSourcesReady();
                if (! ready)
                    std::this_thread::sleep_for (std::chrono::milliseconds (araWaitStepMs));
            }
            araWaitGaveUp = ! ready;
        }
    }

    const bool playingBefore = ownPlaying.load();
    const double positionBefore = ownPosition.load();

    renderBlock (buffer);

    if (quiet.load() && ! isNonRealtime() && ! buffer.hasBeenCleared())
        buffer.clear();

    if (standalone)
    {
        float target = 0.0f;
        if (const float db = trackLevelDb.load(); ! trackMuted.load() && db > -100.0f)
            target = std::pow (10.0f, db * 0.05f);
        if (! juce::exactlyEqual (target, 1.0f) || ! juce::exactlyEqual (trackGain, 1.0f))
            buffer.applyGainRamp (0, n, trackGain, target);
        trackGain = target;

        if (! isChild)
            mixChildTracks (buffer, playingBefore, positionBefore);
    }
}

void VelmoraVocalProcessor::mixChildTracks (juce::AudioBuffer<float>& buffer, bool playingBefore, double positionBefore)
{
    const juce::SpinLock::ScopedTryLockType lock (trackLock);
    if (! lock.isLocked())
        return; // this block plays no extra tracks

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    if (extraTracks.empty() || scratch.getNumSamples() < n || scratch.getNumChannels() < channels)
        return;

    juce::MidiBuffer noMidi;
    for (auto& child : extraTracks)
    {
        child->ownPlaying = playingBefore;
        child->ownPosition = positionBefore;
        child->ownLoop = ownLoop.load();
        child->ownLoopStart = ownLoopStart.load();
        child->ownLoopEnd = ownLoopEnd.load();

        juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), channels, n);
        view.clear();
        child->processBlock (view, noMidi);

        for (int c = 0; c < channels; ++c)
            buffer.addFrom (c, 0, view, c, 0, n);
    }

    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, n));

    const float g0 = mixLimiterGain;
    float f = g0 * peak > mixPeakLimit ? mixPeakLimit / peak : 1.0f;
    if (g0 <= f)
        f = std::min (g0 + static_cast<float> (n / (0.5 * sampleRate + 1.0)), 1.0f);
    mixLimiterGain = f;
    if (g0 < 1.0f || f < 1.0f)
        buffer.applyGainRamp (0, n, g0, f);
}
