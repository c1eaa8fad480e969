/*
 * Checks the readers that take strings and float arrays out of a juce::InputStream whose contents
 * may be damaged. Most cases compare both the result and the stream position afterwards, because a
 * caller reading the next field depends on how much was consumed even when the value was refused.
 * UnknownLengthStream wraps a memory stream but hides its length, which takes the readers down the
 * path where a count cannot be compared with the bytes left.
 */
#include <gtest/gtest.h>

#include "core/StreamReaders.h"

#include <initializer_list>

namespace
{
// The stream refers to storage instead of copying it, so the caller's block must outlive the
// stream and stay unchanged while it is read.
juce::MemoryInputStream streamOf (std::initializer_list<int> bytes, juce::MemoryBlock& storage)
{
    storage.reset();
    // Copies one byte from the address of each int, which is its low byte on a little-endian
    // machine: 0xe2 is stored as the single byte e2.
    for (int b : bytes)
        storage.append (&b, 1);
    return juce::MemoryInputStream (storage, false);
}

// A stream that does not know its own length, as a network or pipe stream.
class UnknownLengthStream final : public juce::InputStream
{
public:
    // Here the inner stream keeps its own copy, since the block passed in is gone once the
    // constructor returns.
    explicit UnknownLengthStream (juce::MemoryBlock data) : inner (std::move (data), true) {}
    // A negative length is how a JUCE stream says that its length is not known.
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return inner.isExhausted(); }
    int read (void* dest, int n) override { return inner.read (dest, n); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool setPosition (juce::int64 p) override { return inner.setPosition (p); }

private:
    juce::MemoryInputStream inner;
};
} // namespace

TEST (ReadTerminatedString, DecodesAndConsumesAsStored)
{
    struct Case
    {
        const char* what;
        std::initializer_list<int> bytes;
        juce::String expected;
        juce::int64 positionAfter;
    };

    // Malformed UTF-8 empties the whole string, valid letters before it included: 'a', c3, 0 gives
    // "" yet leaves the position at 3, past the terminator. The end of the data also ends a
    // string, so the three bytes of the unterminated character are decoded and the position is 3.
    const Case cases[] = {
        { "only a terminator", { 0 }, {}, 1 },
        { "unterminated three-byte character", { 0xe2, 0x82, 0xac }, juce::String::fromUTF8 ("\xe2\x82\xac"), 3 },
        { "overlong form", { 0xc0, 0x80, 0 }, {}, 3 },
        { "surrogate", { 0xed, 0xa0, 0x80, 0 }, {}, 4 },
        { "above U+10FFFF", { 0xf4, 0x90, 0x80, 0x80, 0 }, {}, 5 },
        { "truncated sequence", { 'a', 0xc3, 0 }, {}, 3 },
        { "stops at the terminator", { 'V', 'o', 'x', 0, 'z' }, "Vox", 4 },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock storage;
        auto stream = streamOf (c.bytes, storage);
        EXPECT_EQ (readTerminatedString (stream), c.expected) << c.what;
        EXPECT_EQ (stream.getPosition(), c.positionAfter) << c.what;
    }
}

TEST (ReadTerminatedString, StopsAfterSixteenMebibytes)
{
    const size_t limit = 16u * 1024u * 1024u;
    // Ten bytes more than the limit and no terminator anywhere, so the limit alone can end the
    // first read.
    juce::MemoryBlock data (limit + 10, false);
    data.fillWith ('a');
    juce::MemoryInputStream stream (data, false);

    EXPECT_EQ (readTerminatedString (stream).length(), static_cast<int> (limit));
    EXPECT_EQ (stream.getPosition(), static_cast<juce::int64> (limit));
    // The rest is not skipped when the limit is hit: a second call goes on at byte 16,777,216 and
    // gets the last ten letters.
    EXPECT_EQ (readTerminatedString (stream), "aaaaaaaaaa");
}

TEST (HasBytesLeft, ComparesWhatRemains)
{
    juce::MemoryBlock storage;
    auto stream = streamOf ({ 1, 2, 3, 4 }, storage);
    // One of four bytes is behind the position, so three are left: asking for 3 succeeds and
    // asking for 4 fails.
    stream.setPosition (1);
    EXPECT_FALSE (hasBytesLeft (stream, -1));
    EXPECT_TRUE (hasBytesLeft (stream, 3));
    EXPECT_FALSE (hasBytesLeft (stream, 4));

    UnknownLengthStream unknown (juce::MemoryBlock (2));
    // With no length to compare against the answer is yes even for 2^40 bytes, though the stream
    // holds two. A caller must still check how much it really read.
    for (juce::int64 n : { juce::int64 { 0 }, juce::int64 { 1000 }, juce::int64 { 1 } << 40 })
        EXPECT_TRUE (hasBytesLeft (unknown, n));
}

TEST (ReadFloatArray, ReadsCountedLittleEndianFloats)
{
    juce::MemoryOutputStream out;
    out.writeInt (3);
    for (float v : { 1.5f, -2.0f, 1.0e-20f })
        out.writeFloat (v);
    juce::MemoryInputStream stream (out.getData(), out.getDataSize(), false);

    // The floats are compared exactly, as they travel as their 32 bits and are never rounded or
    // printed on the way.
    EXPECT_EQ (readFloatArray (stream), (std::vector<float> { 1.5f, -2.0f, 1.0e-20f }));
    EXPECT_TRUE (stream.isExhausted());
}

TEST (ReadFloatArray, RefusesDamagedCounts)
{
    struct Case
    {
        const char* what;
        int count;
        int floatsPresent;
        juce::int64 positionAfter;
    };

    // Position 4 means that just the count was consumed. A count of 3 needs 12 bytes, and with 8
    // present nothing is read, not even the two floats that are there.
    const Case cases[] = {
        { "count 0 reads nothing more", 0, 1, 4 },
        { "count beyond the data", 3, 2, 4 },
        { "negative count", -1, 1, 4 },
        { "count above 2^28", (1 << 28) + 1, 1, 4 },
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;
        out.writeInt (c.count);
        for (int i = 0; i < c.floatsPresent; ++i)
            out.writeFloat (1.0f);
        juce::MemoryInputStream stream (out.getData(), out.getDataSize(), false);

        EXPECT_TRUE (readFloatArray (stream).empty()) << c.what;
        EXPECT_EQ (stream.getPosition(), c.positionAfter) << c.what;
    }
}

TEST (ReadFloatArray, UnknownLengthStreamWithDamagedCountStaysSmall)
{
    // 2^28 floats claimed, eight present: an empty result, and no 1 GiB
    // allocation on the way (the read goes in bounded pieces).
    juce::MemoryOutputStream out;
    out.writeInt (1 << 28);
    for (int i = 0; i < 8; ++i)
        out.writeFloat (0.25f);
    UnknownLengthStream stream (out.getMemoryBlock());
    // The eight floats that could be read are dropped as well: an array is returned complete or
    // not at all.
    EXPECT_TRUE (readFloatArray (stream).empty());

    juce::MemoryOutputStream whole;
    whole.writeInt (2);
    whole.writeFloat (0.5f);
    whole.writeFloat (0.75f);
    UnknownLengthStream intact (whole.getMemoryBlock());
    // The same wrapper with an honest count shows that an unknown length is no reason to refuse
    // the data.
    EXPECT_EQ (readFloatArray (intact), (std::vector<float> { 0.5f, 0.75f }));
}
