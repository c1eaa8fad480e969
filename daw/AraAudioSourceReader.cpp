/*
 * Serves sample reads from a host reader that exists only while the source's sample access is on.
 * The source's listener calls open and drop that reader on the message thread, while readSamples
 * uses it on another. The lock joins the two: a read holds it shared for its whole length, so
 * dropping the reader waits until the read is over.
 */
#include "daw/AraAudioSourceReader.h"
#include "daw/AraDocumentController.h"

namespace ara
{
AudioSourceReader::AudioSourceReader (AudioSource& s) : juce::AudioFormatReader (nullptr, "ARA audio source"), source (&s)
{
    sampleRate = s.getSampleRate();
    numChannels = (unsigned int) std::max (0, s.getChannelCount());
    lengthInSamples = std::max<juce::int64> (0, s.getSampleCount());
    bitsPerSample = 32;
    usesFloatingPointData = true;

    s.addListener (this);
    // Access may already be on, in which case no listener call would come to open the reader.
    openHostReader();
}

AudioSourceReader::~AudioSourceReader()
{
    if (source != nullptr)
        source->removeListener (this);
    const juce::ScopedWriteLock l (lock);
    hostReader.reset();
}

void AudioSourceReader::openHostReader()
{
    if (source == nullptr || ! source->isSampleAccessEnabled())
        return;
    auto* access = source->getDocument().getDocumentController().getHostInstance().audioAccessController;
    if (access == nullptr)
        return;
    // The host makes its reader before the lock is taken, so a read is held up only for the swap.
    auto made = access->createAudioReaderForSource (source->getHostRef());
    const juce::ScopedWriteLock l (lock);
    hostReader = std::move (made);
}

bool AudioSourceReader::isValid() const
{
    const juce::ScopedReadLock l (lock);
    return hostReader != nullptr;
}

bool AudioSourceReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                     juce::int64 startSampleInFile, int numSamples)
{
    const juce::ScopedReadLock l (lock);

    const auto clear = [&] (int from, int count)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr && count > 0)
                std::memset (destChannels[c] + startOffsetInDestBuffer + from, 0, (size_t) count * sizeof (float));
    };

    if (hostReader == nullptr)
    {
        clear (0, numSamples);
        return false;
    }

    // With a length of 1000, a start of 900 and 256 samples asked for, 100 come from the host and
    // the last 156 are zeroed.
    const auto available = (int) std::clamp<juce::int64> (lengthInSamples - startSampleInFile, 0, numSamples);
    clear (available, numSamples - available);
    if (available <= 0)
        return true;

    const int channels = (int) numChannels;
    // The host fills every channel of the source, so a channel the caller left out still needs a
    // buffer to land in.
    channelPointers.resize ((size_t) channels);
    scratch.resize ((size_t) channels);
    for (int c = 0; c < channels; ++c)
    {
        // The base class passes int pointers, but with usesFloatingPointData set the buffers hold
        // 32-bit floats.
        if (c < numDestChannels && destChannels[c] != nullptr)
            channelPointers[(size_t) c] = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;
        else
        {
            scratch[(size_t) c].resize ((size_t) available);
            channelPointers[(size_t) c] = scratch[(size_t) c].data();
        }
    }
    return hostReader->readAudioSamples (startSampleInFile, available, channelPointers.data());
}

void AudioSourceReader::willEnableAudioSourceSamplesAccess (AudioSource*, bool enable)
{
    if (! enable)
    {
        const juce::ScopedWriteLock l (lock);
        hostReader.reset();
    }
}

void AudioSourceReader::didEnableAudioSourceSamplesAccess (AudioSource*, bool enable)
{
    if (enable)
        openHostReader();
}

void AudioSourceReader::willDestroyAudioSource (AudioSource* s)
{
    s->removeListener (this);
    // Keeps the destructor and openHostReader from touching a source that no longer exists.
    source = nullptr;
    const juce::ScopedWriteLock l (lock);
    hostReader.reset();
}
} // namespace ara
