#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/*  The speaker mask of a WAVE_FORMAT_EXTENSIBLE WAV file, made safe for the
    framework's WAV reader before it reads the header.

    The framework turns each set bit of the mask into a channel type, and
    names the channels the mask leaves out with its discrete types. A bit
    above the speaker positions WAV defines (the sign bit among them) or more
    unnamed channels than the framework has discrete types for is undefined
    behaviour there. Every reader of WAV bytes from outside goes through
    openWithSafeChannelMask first.

    Design
    - The header is walked chunk by chunk as the framework walks it (RIFF and
      RF64), so every format chunk it reads is checked.
    - A mask with unknown bits is read with those bits cleared: the stream
      handed on shows the cleared mask in place of the stored one, and every
      other byte as stored. Nothing is copied.
    - A file whose channels the framework cannot name, or with more than one
      format chunk that needs clearing, is refused.
    - Bytes that are not a WAV file pass through unchanged.

    Threads
    - Any thread but the audio thread: it reads and seeks the stream and
      allocates. */
namespace wavmask
{
/** The speaker positions a WAV channel mask defines (front left to top back
    right); the other bits have no meaning. */
constexpr juce::uint32 knownSpeakers = 0x3ffffu;

/** What openWithSafeChannelMask gives: the bytes to hand to the WAV reader,
    or (when they are null) the reason the file is refused, as a phrase for
    a sentence ("it names more channels than can be read"). */
struct SafeWav
{
    std::unique_ptr<juce::InputStream> bytes;
    juce::String refusal;
};

/** The stream itself when its WAV header needs nothing, a view of it with the
    channel mask cleared of unknown bits, or a refusal (the stream is then
    released, as it is when a read of the header fails). The stream is
    left at the position it had. */
SafeWav openWithSafeChannelMask (std::unique_ptr<juce::InputStream> wavBytes);
} // namespace wavmask
