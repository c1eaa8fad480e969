/*
 * Opens an output device for the processor, mixes the take into it block by block, and closes it
 * again. Opening registers the callback, which takes its rate and scratch size from the device
 * before blocks arrive. Each block starts from ownPosition, reads the source at a fractional step
 * to suit the device's rate, adds the render and harmony voices, then tries to move ownPosition
 * on. Reaching ownEnd clears ownPlaying, after which blocks are silent.
 */
#include "core/Settings.h"
#include "processor/DeviceOut.h"
#include "processor/ProcessorLog.h"

void VelmoraVocalProcessor::openDeviceOut()
{
    deviceManager = std::make_unique<juce::AudioDeviceManager>();
    const auto name = Settings::instance().getString ("outputDevice");
    // No inputs, two outputs; the true lets JUCE fall back to a default device when the named one
    // cannot be opened.
    const auto error = deviceManager->initialise (0, 2, nullptr, true, name, nullptr);

    if (error.isNotEmpty() || deviceManager->getCurrentAudioDevice() == nullptr)
    {
        writeAraLog (*this, "its own playback: the output could not be opened (" + error + ")");
        deviceManager.reset();
        deviceOutFailed = true;
        return;
    }

    deviceOut = std::make_unique<DeviceOut> (*this);
    deviceManager->addAudioCallback (deviceOut.get());
    deviceOutName = deviceManager->getCurrentAudioDevice()->getName();
    deviceOutOpen = true;
    writeAraLog (*this, "its own playback straight to " + deviceOutName + " (the DAW sends no blocks while it stands)");
}

void VelmoraVocalProcessor::closeDeviceOut()
{
    if (deviceManager != nullptr)
    {
        // The callback is detached before deviceOut is destroyed, so the device's thread cannot
        // call into a deleted object.
        deviceManager->removeAudioCallback (deviceOut.get());
        deviceManager->closeAudioDevice();
        deviceManager.reset();
        deviceOut.reset();
    }
    deviceOutOpen = false;
}

void VelmoraVocalProcessor::DeviceOut::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    prepare (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void VelmoraVocalProcessor::DeviceOut::prepare (double rate, int bufferSize)
{
    sampleRate = rate;
    // At least 8192 samples, otherwise four buffers: 512 gives 8192, 4096 gives 16384. A block
    // longer than this is left silent and does not advance the position.
    spare.assign ((size_t) std::max (8192, 4 * bufferSize), 0.0f);
}

void VelmoraVocalProcessor::DeviceOut::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                                         int numOutputs, int n,
                                                                         const juce::AudioIODeviceCallbackContext&)
{
    // Cleared first, so every early return and a missed lock leave silence rather than stale
    // samples.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], n);

    auto& p = owner;
    if (numOutputs < 1 || outputs[0] == nullptr || ! p.ownPlaying.load() || spare.size() < (size_t) n)
        return;

    const double pos0 = p.ownPosition.load();
    const double rd = sampleRate;
    float* left = outputs[0];
    // With one usable output, the right channel is written to spare and dropped, which keeps the
    // mixing loop the same.
    float* right = numOutputs > 1 && outputs[1] != nullptr ? outputs[1] : spare.data();
    if (right == spare.data())
        juce::FloatVectorOperations::clear (right, n);

    // If the lock is taken elsewhere, the block stays silent but the position below still moves
    // on, so playback keeps time.
    if (const juce::SpinLock::ScopedTryLockType lock (p.snapshotLock); lock.isLocked() && rd > 0.0 && p.captureRate.load() > 0.0)
    {
        const double captureRate = p.captureRate.load();
        const bool edits = ! p.hearAsSung.load();
        const Retuned* render = edits && p.retunedInPlay != nullptr && ! p.retunedInPlay->pieces.empty() ? p.retunedInPlay.get() : nullptr;
        const HarmonyMix* mix = edits ? p.harmonyMix.get() : nullptr;

        const bool ara = p.araComposed.load() && p.takeAudio0 != nullptr;
        const double rs = ara ? p.takeRate : captureRate;
        const double s = ara ? pos0 - p.takeStart : pos0;
        // u is a fractional source frame. For an ARA take at 44100 Hz starting at 4 s, position 10
        // s gives 264600; on a 48000 Hz device each output sample then adds 0.91875.
        double u = rs * s;
        const double step = rs / rd;
        // Captured frames count from position zero, so the render's own start is subtracted: 2 s
        // at 48000 Hz is 96000 frames. ARA frames already count from the take's start.
        const int64_t ro = ara || render == nullptr ? 0 : std::llrint (render->takeStart * captureRate);
        const bool renderAtSourceRate = render != nullptr && juce::exactlyEqual (render->sampleRate, rs);

        const auto source = [&] (int channel, int64_t k) -> float
        {
            if (! ara)
                return p.takeCapture.sampleAt (channel, k);
            const auto* ch = channel == 0 ? p.takeAudio0.get() : p.takeAudio1.get();
            return ch != nullptr && k >= 0 && k < (int64_t) ch->size() ? (*ch)[(size_t) k] : 0.0f;
        };

        for (int i = 0; i < n; ++i, u += step)
        {
            // Floor, not truncation, keeps the fraction in 0 to 1 before the take's start: -0.25
            // gives frame -1 and fraction 0.75.
            const auto w = (int64_t) std::floor (u);
            const auto a = (float) (u - (double) w);
            const float mid = source (0, w) + (source (0, w + 1) - source (0, w)) * a;
            const float side = source (1, w) + (source (1, w + 1) - source (1, w)) * a;

            float cl = 0.0f, cr = 0.0f;
            if (renderAtSourceRate)
            {
                float l0, r0, l1, r1;
                render->sampleAt (w - ro, pieceCursor, l0, r0);
                render->sampleAt (w - ro + 1, pieceCursor, l1, r1);
                cl = l0 + (l1 - l0) * a;
                cr = r0 + (r1 - r0) * a;
            }

            float hl = 0.0f, hr = 0.0f;
            if (mix != nullptr)
            {
                // Four voices at most, because each uses two of the eight cursors; the last has 6
                // and 7.
                for (size_t v = 0; v < std::min<size_t> (mix->voices.size(), 4); ++v)
                {
                    const auto& voice = mix->voices[v];
                    // Voices are read by source frame without resampling, so one at another rate
                    // is skipped.
                    if (voice.result == nullptr || voice.gain <= 0.0f || ! juce::exactlyEqual (voice.result->sampleRate, rs))
                        continue;
                    const auto offset = ara ? 0 : std::llrint (voice.result->takeStart * captureRate);
                    const float h = voice.sampleAt (w - offset, harmonyCursors[2 * v], harmonyCursors[2 * v + 1], false);
                    hl += h * voice.panLeft;
                    hr += h * voice.panRight;
                }
            }

            if (mix != nullptr && mix->anySolo)
            {
                left[i] = hl;
                right[i] = hr;
            }
            else
            {
                // The source holds mid and side: left is their sum, right their difference. The
                // render is added to the take, not played instead of it.
                left[i] = mid + side + cl + hl;
                right[i] = mid - side + cr + hr;
            }
        }
    }

    double expected = pos0;
    const double next = pos0 + n / rd;
    // Advances only if ownPosition is still what the block began with; a seek made meanwhile wins,
    // and the playhead and end check are skipped. From 10 s, 480 samples at 48000 Hz lead to 10.01
    // s.
    if (p.ownPosition.compare_exchange_strong (expected, next))
    {
        p.playhead = next;
        if (next >= p.ownEnd.load())
            p.ownPlaying = false;
    }
}
