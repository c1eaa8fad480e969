#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/*  Small audio files that once made a reader misbehave, as bytes. */
namespace hostileaudio
{
/** 14 bytes: an MPEG-2.5 layer III frame header with intensity stereo and
    the start of its side information. The framework's own mp3 decoder
    wrote past an array on it. */
inline juce::MemoryBlock mp3FrameStart()
{
    juce::MemoryOutputStream bytes;
    [[maybe_unused]] const bool decoded = juce::Base64::convertFromBase64 (bytes, "/+PYWAAAAAAAAAAA0tI=");
    return bytes.getMemoryBlock();
}

/** A WAVE_FORMAT_EXTENSIBLE WAV file of 16-bit PCM with the given channel
    mask. With frames < 0 it has no data chunk (60 bytes); otherwise each
    sample of frame i, channel c is (i * 7 + c * 13) % 64 - 32, times 256. */
inline juce::MemoryBlock extensibleWav (uint32_t mask, int channels, int frames, uint32_t rate = 48000)
{
    const int dataBytes = frames < 0 ? 0 : frames * channels * 2;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (4 + 48 + (frames < 0 ? 0 : 8 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (40);
    out.writeShort ((short) 0xfffe);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) rate * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.writeShort (22); // the size of the extension
    out.writeShort (16); // valid bits
    out.writeInt ((int) mask);
    const uint8_t pcm[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
    out.write (pcm, sizeof pcm);
    if (frames >= 0)
    {
        out.write ("data", 4);
        out.writeInt (dataBytes);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                out.writeShort ((short) ((((i * 7 + c * 13) % 64) - 32) * 256));
    }
    return out.getMemoryBlock();
}
} // namespace hostileaudio
