#pragma once

#include <juce_core/juce_core.h>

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
} // namespace hostileaudio
