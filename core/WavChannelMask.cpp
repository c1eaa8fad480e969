#include "core/WavChannelMask.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace wavmask
{
namespace
{
// The framework's discrete channel types, which name the channels a mask
// leaves out (128 to 255).
constexpr int discreteChannelTypes = 128;

constexpr juce::uint16 extensibleFormat = 0xfffe;

// The size of a WAVE_FORMAT_EXTENSIBLE format chunk, and where its mask is.
constexpr juce::uint32 extensibleFormatBytes = 40;
constexpr int maskOffset = 20;

constexpr juce::uint32 fourCC (const char (&name)[5]) noexcept
{
    return (juce::uint32) (juce::uint8) name[0] | ((juce::uint32) (juce::uint8) name[1] << 8)
         | ((juce::uint32) (juce::uint8) name[2] << 16) | ((juce::uint32) (juce::uint8) name[3] << 24);
}

// The chunks the framework's reader knows; at any other chunk of no length
// it stops reading the header.
constexpr juce::uint32 chunksTheReaderKnows[] = { fourCC ("fmt "), fourCC ("data"), fourCC ("bext"), fourCC ("smpl"),
                                                  fourCC ("inst"), fourCC ("INST"), fourCC ("cue "), fourCC ("axml"),
                                                  fourCC ("iXML"), fourCC ("LIST"), fourCC ("acid"), fourCC ("Trkn") };

bool readerKnows (juce::uint32 chunk) noexcept
{
    for (auto known : chunksTheReaderKnows)
        if (chunk == known)
            return true;
    return false;
}

juce::uint32 littleEndian32 (const juce::uint8* b) noexcept { return juce::ByteOrder::littleEndianInt (b); }

struct Patch
{
    juce::int64 at = 0;
    juce::uint32 mask = 0;
};

struct HeaderCheck
{
    juce::String refusal;
    std::optional<Patch> patch;
};

// The bytes at a position of the stream; false when fewer arrive.
bool readAt (juce::InputStream& stream, juce::int64 at, void* into, int count)
{
    return stream.setPosition (at) && stream.read (into, count) == count;
}

// Checks the mask of a format chunk whose data starts at `at`.
juce::String checkFormatChunk (juce::InputStream& stream, juce::int64 at, HeaderCheck& check)
{
    juce::uint8 format[maskOffset + 4];
    if (! readAt (stream, at, format, (int) sizeof format))
        return "its header could not be read";
    if (juce::ByteOrder::littleEndianShort (format) != extensibleFormat)
        return {};

    const auto channels = (int) juce::ByteOrder::littleEndianShort (format + 2);
    const auto stored = littleEndian32 (format + maskOffset);
    const auto mask = stored & knownSpeakers;
    const auto named = juce::countNumberOfBits (mask);
    // Without a mask one or two channels are mono or stereo; otherwise each
    // channel the mask leaves out takes a discrete type.
    const bool canonical = channels <= 2 && mask == 0;
    if (! canonical && channels - named > discreteChannelTypes)
        return "it has more channels than can be read (" + juce::String (channels) + ")";

    if (mask != stored)
    {
        if (check.patch.has_value())
            return "its header is damaged (more than one format)";
        check.patch = Patch { at + maskOffset, mask };
    }
    return {};
}

// Walks the chunks as the framework's WAV reader does and checks every
// format chunk it would read.
HeaderCheck checkHeader (juce::InputStream& stream, juce::int64 start)
{
    HeaderCheck check;
    const auto total = stream.getTotalLength() >= 0 ? stream.getTotalLength() : std::numeric_limits<juce::int64>::max();

    juce::uint8 head[12];
    if (total - start < (juce::int64) sizeof head || ! readAt (stream, start, head, (int) sizeof head))
        return check; // too short for the reader to find a format in
    if (littleEndian32 (head + 8) != fourCC ("WAVE"))
        return check;

    const bool rf64 = littleEndian32 (head) == fourCC ("RF64");
    juce::uint64 end = 0;
    juce::int64 position = start + 12, dataLength = 0;
    if (littleEndian32 (head) == fourCC ("RIFF"))
    {
        end = (juce::uint64) start + 8 + littleEndian32 (head + 4);
    }
    else if (rf64)
    {
        juce::uint8 ds64[24];
        if (total - position < (juce::int64) sizeof ds64 || ! readAt (stream, position, ds64, (int) sizeof ds64))
            return check;
        const auto length = littleEndian32 (ds64 + 4);
        if (littleEndian32 (ds64) != fourCC ("ds64") || length < 28)
            return check; // the reader reads no chunk
        end = juce::ByteOrder::littleEndianInt64 (ds64 + 8) + (juce::uint64) start + 8;
        dataLength = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 16);
        position += 8 + (juce::int64) length + (juce::int64) (length & 1);
    }
    else
    {
        return check;
    }

    while ((juce::uint64) position < end && position < total)
    {
        juce::uint8 header[8];
        if (total - position < (juce::int64) sizeof header)
            break; // the reader sees a chunk of no length and stops
        if (! readAt (stream, position, header, (int) sizeof header))
        {
            check.refusal = "its header could not be read";
            return check;
        }
        const auto chunk = littleEndian32 (header);
        const auto length = (juce::int64) littleEndian32 (header + 4);
        position += 8;
        const auto available = total - position;
        if (length > available)
            break; // where the reader stops

        auto chunkEnd = std::min (position + length + (length & 1), position + available);
        if (chunk == fourCC ("fmt "))
        {
            if (length >= extensibleFormatBytes)
                check.refusal = checkFormatChunk (stream, position, check);
            if (check.refusal.isNotEmpty())
                return check;
        }
        else if (chunk == fourCC ("data") && rf64 && dataLength > 0)
        {
            chunkEnd = position + dataLength + (dataLength & 1);
        }
        else if (! readerKnows (chunk) && chunkEnd <= position)
        {
            break;
        }
        position = chunkEnd;
    }
    return check;
}

// The stream as stored but for the four bytes of one channel mask.
class MaskedStream final : public juce::InputStream
{
public:
    MaskedStream (std::unique_ptr<juce::InputStream> bytes, Patch maskPatch) : source (std::move (bytes)), patch (maskPatch)
    {
        for (int i = 0; i < 4; ++i)
            maskBytes[i] = (juce::uint8) (patch.mask >> (8 * i));
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto from = source->getPosition();
        const auto got = source->read (destination, bytes);
        for (int i = 0; i < 4; ++i)
        {
            const auto at = patch.at + i;
            if (at >= from && at < from + got)
                static_cast<juce::uint8*> (destination)[at - from] = maskBytes[i];
        }
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    Patch patch;
    juce::uint8 maskBytes[4];
};
} // namespace

SafeWav openWithSafeChannelMask (std::unique_ptr<juce::InputStream> wavBytes)
{
    if (wavBytes == nullptr)
        return { nullptr, "it could not be opened" };

    const auto start = wavBytes->getPosition();
    const auto check = checkHeader (*wavBytes, start);
    wavBytes->setPosition (start);

    if (check.refusal.isNotEmpty())
        return { nullptr, check.refusal };
    if (check.patch.has_value())
        return { std::make_unique<MaskedStream> (std::move (wavBytes), *check.patch), {} };
    return { std::move (wavBytes), {} };
}
} // namespace wavmask
