#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "core/TakeFileReader.h"
#include "core/VelmoraVocalProcessor.h"

namespace
{
juce::File writeStereoWav (const juce::String& name, double rate, int samples)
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
} // namespace

TEST (TakeSources, AFileOpensAtTheProcessorsRateAndIsAnalysed)
{
    const auto file = writeStereoWav ("Lead Vocal.wav", 44100.0, 44100);
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.prepareToPlay (48000.0, 512);

    ASSERT_TRUE (p.openTakeFile (file.getFullPathName()));
    EXPECT_EQ (p.takeName, "Lead Vocal");
    EXPECT_EQ (p.takeFilePath, file.getFullPathName());
    EXPECT_DOUBLE_EQ (p.takeRate, 48000.0);
    ASSERT_NE (p.takeAudio0, nullptr);
    EXPECT_EQ (p.takeAudio0->size(), 48000u);
    ASSERT_NE (p.takeAudio1, nullptr);
    EXPECT_NEAR (p.takeLength.load(), 1.0, 1e-9);
    EXPECT_TRUE (p.resetRequest.load());

    // The fingerprint is the file's, before resampling.
    const auto asRead = takefiles::readTakeAudio (file);
    EXPECT_EQ (p.takeFingerprint, asRead.fingerprint);
    EXPECT_EQ (p.takeFingerprint, takefiles::takeFingerprint (asRead.channel0, 44100.0));
}

TEST (TakeSources, AnUnreadableFileChangesNothing)
{
    VelmoraVocalProcessor p;
    p.standalone = true;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("notes.txt");
    file.replaceWithText ("not audio");

    EXPECT_FALSE (p.openTakeFile (file.getFullPathName()));
    EXPECT_EQ (p.takeAudio0, nullptr);
    EXPECT_TRUE (p.takeName.isEmpty());
    EXPECT_TRUE (p.lastTakeFileError.isNotEmpty());
}
