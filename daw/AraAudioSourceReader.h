#pragma once

#include "daw/AraDocument.h"
#include "daw/AraHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

/*  An audio-format reader over an ARA audio source: rate, channel count and
    length come from the source when the reader is made, the samples from
    the host's audio reader.

    Made and destroyed on the message thread; read on one other thread (the
    source reading job). While the source's sample access is off, and once
    the source is destroyed, every read fails: the host's reader is let go
    under the write lock, so no read is in the host's hands meanwhile. */
namespace ara
{
class AudioSourceReader final : public juce::AudioFormatReader,
                                private AudioSource::Listener
{
public:
    explicit AudioSourceReader (AudioSource& source);
    ~AudioSourceReader() override;

    /** False while the source cannot be read. Reader's thread. */
    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    /** True while reads can succeed. Any thread. */
    bool isValid() const;

private:
    void willEnableAudioSourceSamplesAccess (AudioSource*, bool enable) override;
    void didEnableAudioSourceSamplesAccess (AudioSource*, bool enable) override;
    void willDestroyAudioSource (AudioSource*) override;
    void openHostReader();

    AudioSource* source; // message thread; null once destroyed
    juce::ReadWriteLock lock; // guards hostReader
    std::unique_ptr<HostAudioReader> hostReader;
    std::vector<std::vector<float>> scratch; // reader's thread: channels the caller does not want
    std::vector<float*> channelPointers;

    JUCE_DECLARE_NON_COPYABLE (AudioSourceReader)
};
} // namespace ara
