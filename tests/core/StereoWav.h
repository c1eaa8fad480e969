#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** A 24-bit stereo WAV file of a quiet tone in the temporary folder, made
    again on every call: channel 0 at 0.5, channel 1 at 0.25. */
inline juce::File writeStereoWav (const juce::String& name, double rate, int samples)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::FileOutputStream> (file);
    auto writer = wav.createWriterFor (out, juce::AudioFormatWriterOptions {}.withSampleRate (rate).withNumChannels (2).withBitsPerSample (24));
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        buffer.setSample (0, i, 0.5f * (float) std::sin (i * 0.01));
        buffer.setSample (1, i, 0.25f * (float) std::sin (i * 0.01));
    }
    writer->writeFromAudioSampleBuffer (buffer, 0, samples);
    return file;
}
