/*
 * Reads strings, float arrays and integers from a stream that may be cut short or damaged, and
 * answers with an empty or zero result instead of throwing. Each reader starts at the stream's
 * current position and moves it on, so calls must follow the order in which the data was written.
 * A float count is tested against a limit and the bytes left before memory is taken for it, and
 * text must pass isStrictUtf8 before it becomes a String.
 */
#include "core/StreamReaders.h"

namespace
{
constexpr size_t maxStringBytes = 16u * 1024u * 1024u;
constexpr juce::uint32 maxFloatCount = 1u << 28;

// A stream of unknown length is read in pieces of this many floats, so that a
// damaged count costs no more memory than the data actually there.
constexpr size_t floatPiece = 1u << 16;
} // namespace

bool isStrictUtf8 (const juce::uint8* bytes, size_t size) noexcept
{
    size_t i = 0;
    while (i < size)
    {
        const juce::uint8 lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        juce::uint32 code = 0, minimum = 0;
        // The minimum is the lowest code that needs this many bytes: C0 AF decodes to 0x2f, below
        // 0x80, so it is refused further down as overlong.
        if ((lead & 0xe0) == 0xc0)      { extra = 1; code = lead & 0x1fu; minimum = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; code = lead & 0x0fu; minimum = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; code = lead & 0x07u; minimum = 0x10000; }
        else                            return false;

        if (size - i <= extra)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            const juce::uint8 next = bytes[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }

        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        i += extra + 1;
    }
    return true;
}

juce::String readTerminatedString (juce::InputStream& stream)
{
    juce::MemoryBlock bytes (256);
    size_t count = 0;

    // A stream that ends without a 0 byte still gives the text read so far. At the size limit the
    // loop stops too, and the rest stays unread.
    while (count < maxStringBytes)
    {
        char c = 0;
        if (stream.read (&c, 1) != 1 || c == 0)
            break;

        if (count == bytes.getSize())
            bytes.setSize (std::min (maxStringBytes, bytes.getSize() * 2));
        static_cast<char*> (bytes.getData())[count++] = c;
    }

    if (count == 0 || ! isStrictUtf8 (static_cast<const juce::uint8*> (bytes.getData()), count))
        return {};

    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), static_cast<int> (count));
}

bool hasBytesLeft (juce::InputStream& stream, juce::int64 n)
{
    if (n < 0)
        return false;
    const auto total = stream.getTotalLength();
    if (total < 0)
        return true;
    return total - stream.getPosition() >= n;
}

std::vector<float> readFloatArray (juce::InputStream& stream)
{
    // A negative stored count becomes at least 2^31 here, so the limit refuses it. The limit also
    // keeps the byte count at 2^30 or less, which fits the int that read takes.
    const auto count = static_cast<juce::uint32> (stream.readInt());
    if (count > maxFloatCount || ! hasBytesLeft (stream, juce::int64 { 4 } * count))
        return {};

    std::vector<float> values;
    const bool lengthKnown = stream.getTotalLength() >= 0;
    const size_t piece = lengthKnown ? size_t { count } : floatPiece;

    while (values.size() < count)
    {
        const size_t start = values.size();
        const size_t n = std::min (piece, size_t { count } - start);
        values.resize (start + n, 0.0f);

        const auto wanted = static_cast<int> (n * sizeof (float));
        // One short read drops the whole array, earlier pieces included.
        if (stream.read (values.data() + start, wanted) != wanted)
            return {};
    }

    for (auto& v : values)
        v = juce::ByteOrder::swapIfBigEndian (v);
    return values;
}

bool readRawInt (juce::InputStream& stream, int32_t& value)
{
    char bytes[4] {};
    const bool complete = stream.read (bytes, 4) == 4;
    value = complete ? (int32_t) juce::ByteOrder::littleEndianInt (bytes) : 0;
    return complete;
}
