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

/** A WAV file read back whole: its samples, rate, bits and sample format
    (all empty or 0 when it cannot be read). */
struct ReadWav
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    unsigned bits = 0;
    bool floating = false;
};

inline ReadWav readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    ReadWav out;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return out;
    out.rate = reader->sampleRate;
    out.bits = reader->bitsPerSample;
    out.floating = reader->usesFloatingPointData;
    out.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&out.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return out;
}
