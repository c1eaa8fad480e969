/*
 * Checks wavmask::openWithSafeChannelMask on WAV files built in memory. A table of byte blocks
 * goes through it, and the result is one of three: the very stream that was passed in, a stream
 * that reads the same except for the four mask bytes, or no stream and a refusal text. The helpers
 * move the mask by putting a chunk ahead of the format chunk, so its place has to be found by
 * walking the chunks. The memory streams refer to the blocks without copying them, so a block must
 * outlive its stream.
 */
#include "core/WavChannelMask.h"
#include "HostileAudioBytes.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// 12 bytes of RIFF header, 8 of chunk header, then 20 bytes into the extensible format: 12 + 8 +
// 20 = 40.
constexpr int maskAt = 40; // in extensibleWav's bytes

// pieceBytes may be at most 64, the size of the buffer. Reading stops at the first result of 0 or
// less, so a failed read gives a shorter block, which the caller's size check catches.
juce::MemoryBlock readAll (juce::InputStream& stream, int pieceBytes)
{
    juce::MemoryBlock all;
    char piece[64];
    for (int got; (got = stream.read (piece, pieceBytes)) > 0;)
        all.append (piece, (size_t) got);
    return all;
}

// The WAV with a chunk of the given length (padded to an even length) before
// its format chunk.
juce::MemoryBlock withChunkBefore (const juce::MemoryBlock& wav, const char* chunk, int length)
{
    const int padded = length + (length & 1);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, and the new chunk adds 8 for its header plus
    // the padded data, so the two eights cancel.
    out.writeInt ((int) wav.getSize() + padded);
    out.write ("WAVE", 4);
    out.write (chunk, 4);
    // The chunk states its unpadded length: 7 is written here while 8 bytes follow, so a parser
    // has to skip the pad byte itself.
    out.writeInt (length);
    out.writeRepeatedByte ('j', (size_t) padded);
    out.write (static_cast<const char*> (wav.getData()) + 12, wav.getSize() - 12);
    return out.getMemoryBlock();
}

// The WAV as an RF64 file: its 64-bit sizes in a ds64 chunk before the format.
juce::MemoryBlock asRf64 (const juce::MemoryBlock& wav)
{
    juce::MemoryOutputStream out;
    out.write ("RF64", 4);
    // All bits set in the 32-bit size tells a reader to take the size from the ds64 chunk.
    out.writeInt (-1);
    out.write ("WAVEds64", 8);
    out.writeInt (28);
    // The ds64 chunk adds 8 + 28 = 36 bytes, and the size again leaves out the first 8.
    out.writeInt64 ((juce::int64) wav.getSize() + 36 - 8);
    out.writeInt64 (0); // no data chunk beyond its own length
    out.writeInt64 (0);
    out.writeInt (0);
    out.write (static_cast<const char*> (wav.getData()) + 12, wav.getSize() - 12);
    return out.getMemoryBlock();
}
} // namespace

TEST (WavChannelMask, BytesThatNeedNothingPassThroughAsTheSameStream)
{
    juce::MemoryBlock text;
    text.append ("RIFF but not a wave at all", 26);
    const juce::MemoryBlock cases[] = {
        text,
        hostileaudio::extensibleWav (0x3, 2, 10),
        hostileaudio::extensibleWav (0, 2, 10),         // no mask: stereo
        hostileaudio::extensibleWav (0x3, 130, 1),      // two named channels, 128 unnamed
        hostileaudio::extensibleWav (0x30000u, 130, 1), // the top two speakers, 128 unnamed
        juce::MemoryBlock (hostileaudio::extensibleWav (0x80000000u, 2, -1).getData(), 20), // cut before its format
    };

    for (const auto& bytes : cases)
    {
        auto stream = std::make_unique<juce::MemoryInputStream> (bytes, false);
        // Taken before the move empties the unique_ptr, so that the result can be compared by
        // address.
        auto* original = stream.get();
        const auto safe = wavmask::openWithSafeChannelMask (std::move (stream));
        EXPECT_EQ (safe.bytes.get(), original) << safe.refusal;
        EXPECT_TRUE (safe.refusal.isEmpty());
        // The header may have been read to decide this, so the stream has to be back at its start
        // for the next reader.
        EXPECT_EQ (original->getPosition(), 0);
    }
}

TEST (WavChannelMask, UnknownSpeakersAreClearedInTheViewOnly)
{
    struct Case
    {
        juce::MemoryBlock bytes;
        int maskPosition;
    };

    const auto signBit = hostileaudio::extensibleWav (0x80000001u, 2, 10);
    const Case cases[] = {
        { signBit, maskAt },
        { hostileaudio::extensibleWav (0xffffffffu, 1, -1), maskAt },
        { withChunkBefore (signBit, "JUNK", 7), maskAt + 16 }, // padded to an even length
        { withChunkBefore (signBit, "LIST", 4), maskAt + 12 },
        { asRf64 (signBit), maskAt + 36 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.maskPosition);
        // The expected bytes come from the mask as stored in the input, so a wrong maskPosition
        // would change other bytes and fail the comparison.
        const auto stored = juce::ByteOrder::littleEndianInt (static_cast<const char*> (c.bytes.getData()) + c.maskPosition);
        auto safe = wavmask::openWithSafeChannelMask (std::make_unique<juce::MemoryInputStream> (c.bytes, false));
        ASSERT_NE (safe.bytes, nullptr) << safe.refusal;

        for (int piece : { 1, 3, 64 }) // reads that start and end inside the mask
        {
            // The same stream is read three times, so this also checks that the mask is still
            // cleared after seeking back.
            ASSERT_TRUE (safe.bytes->setPosition (0));
            const auto seen = readAll (*safe.bytes, piece);
            ASSERT_EQ (seen.getSize(), c.bytes.getSize());
            auto expected = c.bytes;
            const auto cleared = stored & wavmask::knownSpeakers;
            // Lowest byte first, as WAV stores it: a cleared mask of 1 becomes the bytes 1, 0, 0,
            // 0.
            for (int i = 0; i < 4; ++i)
                expected[(size_t) (c.maskPosition + i)] = (char) (cleared >> (8 * i));
            EXPECT_EQ (seen, expected) << "pieces of " << piece;
        }
    }
}

TEST (WavChannelMask, ChannelsTheReaderCannotNameAreRefused)
{
    struct Case
    {
        juce::MemoryBlock bytes;
        const char* refusal;
    };

    // One channel past the 130 that pass in the first test, then a mask that also has an unknown
    // bit: the refusal wins over clearing, and the text gives the full channel count.
    const Case cases[] = {
        { hostileaudio::extensibleWav (0, 131, 1), "it has more channels than can be read (131)" },
        { hostileaudio::extensibleWav (0x80000001u, 200, 1), "it has more channels than can be read (200)" },
    };

    for (const auto& c : cases)
    {
        const auto safe = wavmask::openWithSafeChannelMask (std::make_unique<juce::MemoryInputStream> (c.bytes, false));
        EXPECT_EQ (safe.bytes, nullptr);
        EXPECT_EQ (safe.refusal, c.refusal);
    }
}
