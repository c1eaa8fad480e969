#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/*  MPEG audio files (mp3, and the layers I and II in an .mp3 file) read
    through libmpg123, a decoder kept for untrusted input, in place of the
    framework's own mp3 decoder (which is not built).

    Design
    - The reader decodes from the juce::InputStream it is given (a file or
      memory), through libmpg123's read and seek callbacks; each read asks
      for what the decoder needs, never for a length a header claims.
    - Samples come as 32-bit float at the file's own rate, mono or stereo,
      every frame whole: encoder delay and padding are kept, as a frame
      decoder without gapless trimming gives them, so a take keeps the
      timing it had.
    - The length is counted by a scan of every frame header when the reader
      opens, not taken from a tag. ID3v2 tags are skipped unread.
    - The format is fixed by the first frame; a stream whose later frames
      change it is converted by the decoder, or its read fails there.
    - Running out of frames before the length fills the rest with silence
      and the read answers false.

    Threads
    - A reader is used by one thread at a time (the thread that reads the
      take file); it allocates and blocks on reads, never for the audio
      thread. libmpg123 keeps no shared state between handles. */
class Mpg123AudioFormat final : public juce::AudioFormat
{
public:
    /** The name readers of this format give (the framework's mp3 format's name). */
    static constexpr const char* formatName = "MP3 file";

    Mpg123AudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** A reader of the stream, or null when it holds no MPEG audio frame
        libmpg123 can decode. The reader owns the stream; on failure it is
        deleted when deleteStreamIfOpeningFails says so. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    /** Reading only: always null. */
    std::unique_ptr<juce::AudioFormatWriter> createWriterFor (std::unique_ptr<juce::OutputStream>& streamToWriteTo,
                                                              const juce::AudioFormatWriterOptions& options) override;
};
