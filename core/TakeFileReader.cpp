#include "core/TakeFileReader.h"
#include "core/Mpg123Reader.h"
#include "core/WavChannelMask.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace takefiles
{
namespace
{
constexpr int64_t maxTakeSamples = 2147483646;

// A compressed file's header (FLAC's stream info, an Ogg stream's last
// granule) may claim any length. Real encoders do not get more than a few
// thousand samples out of one byte even for digital silence, so a claim
// beyond this many samples (all channels) per byte of file is refused.
constexpr double maxSamplesPerCompressedByte = 16384.0;

// What compressed sung audio usually gives per byte of file (all channels):
// the channels are given room for this much at once and grow beyond it only
// as the decoder delivers more.
constexpr double likelySamplesPerCompressedByte = 32.0;

// Blocks of nothing but silence, read after the decoder asked for bytes past
// the end of the file, that show it has no data left.
constexpr int silentBlocksAtTheEnd = 2;

// The work block holds at most this many frames, and this many samples over
// all channels, whatever rate and channel count the header claims.
constexpr int64_t blockFrames = 65536;
constexpr int64_t blockSamples = 1 << 20;

// The most channels a take file may have. (The framework's plain readers
// never finish a frame wider than their 5,760-byte buffer.)
constexpr int maxChannels = 256;

// Extensions that name take formats for which Linux has no reader.
const char* const formatsWithoutReader[] = { "m4a", "caf" };

TakeAudio failure (const juce::File& file, const juce::String& reason)
{
    TakeAudio result;
    result.error = openFailure (file, reason);
    return result;
}

bool isNonFinite (float sample) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &sample, sizeof bits);
    return (bits & 0x7f800000u) == 0x7f800000u; // exponent bits all ones
}

void zeroNonFinite (std::vector<float>& samples) noexcept
{
    for (auto& s : samples)
        if (isNonFinite (s))
            s = 0.0f;
}

// The file's bytes as the reader sees them. A read that comes back short
// before the end of the file is a read error (the readers themselves only
// see fewer bytes and pad with zeros). A decoder that asks for bytes past
// the end of the file (a read that gets none, or whether the stream is
// exhausted, answered yes) has nothing left to decode: what it gives after
// that is padding. The reader owns it.
class WatchedStream final : public juce::InputStream
{
public:
    explicit WatchedStream (std::unique_ptr<juce::InputStream> bytes) : source (std::move (bytes)) {}

    bool readFailed() const noexcept { return failed; }
    bool atEnd() { return source->isExhausted(); }

    /** Whether the decoder asked past the end since forgetAskingPastEnd. */
    bool askedPastEnd() const noexcept { return pastEnd; }
    void forgetAskingPastEnd() noexcept { pastEnd = false; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    // After a failed read the stream ends there: a decoder that would ask
    // again and again for the bytes it did not get stops instead.
    bool isExhausted() override
    {
        const bool exhausted = failed || source->isExhausted();
        pastEnd = pastEnd || exhausted;
        return exhausted;
    }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto got = source->read (destination, bytes);
        const auto total = source->getTotalLength();
        if (got < bytes && total >= 0 && source->getPosition() < total)
            failed = true;
        if (got <= 0 && bytes > 0)
            pastEnd = true;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool failed = false, pastEnd = false;
};

struct OpenReader
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    WatchedStream* stream = nullptr; // owned by reader
    juce::String refusal;            // why the format that knows the file refused it
};

// Tries each format that knows the file's extension, as the format manager
// does, but keeps the format's name so that the length check knows whether
// the samples are stored uncompressed. WAV bytes reach the framework's reader
// only with a channel mask it can read.
OpenReader createReader (const juce::File& file, const StreamOpener& openStream)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    manager.registerFormat (new Mpg123AudioFormat(), false);

    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;
        auto bytes = openStream != nullptr ? openStream (file) : std::unique_ptr<juce::InputStream> (file.createInputStream());
        if (bytes == nullptr)
            continue;
        auto watched = std::make_unique<WatchedStream> (std::move (bytes));
        auto* stream = watched.get();
        std::unique_ptr<juce::InputStream> input = std::move (watched);
        if (dynamic_cast<juce::WavAudioFormat*> (format) != nullptr)
        {
            auto safe = wavmask::openWithSafeChannelMask (std::move (input));
            if (safe.bytes == nullptr)
                return { nullptr, nullptr, safe.refusal };
            input = std::move (safe.bytes);
        }
        if (auto* reader = format->createReaderFor (input.release(), true))
        {
            stream->forgetAskingPastEnd(); // opening may look at the end (a last page, a length scan)
            return { std::unique_ptr<juce::AudioFormatReader> (reader), stream, {} };
        }
    }
    return {};
}

bool storesPlainSamples (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name == juce::WavAudioFormat().getFormatName() || name == juce::AiffAudioFormat().getFormatName();
}

// Whether the file is big enough for the length its header claims.
bool lengthFits (const juce::AudioFormatReader& reader, int64_t fileBytes)
{
    const auto channels = (int64_t) reader.numChannels;
    const auto length = reader.lengthInSamples;

    if (storesPlainSamples (reader))
    {
        const auto bytesPerFrame = channels * std::max ((int64_t) reader.bitsPerSample / 8, (int64_t) 1);
        return length <= fileBytes / bytesPerFrame;
    }
    return (double) length * (double) channels <= (double) fileBytes * maxSamplesPerCompressedByte;
}

// Room for `needed` samples: at least doubling, never beyond `limit`.
void makeRoom (std::vector<float>& samples, size_t needed, size_t limit)
{
    if (needed > samples.capacity())
        samples.reserve (std::min (limit, std::max (needed, 2 * samples.capacity())));
    samples.resize (needed);
}

bool silent (const std::vector<std::vector<float>>& block, int count) noexcept
{
    for (const auto& channel : block)
        for (int i = 0; i < count; ++i)
            if (! juce::exactlyEqual (channel[(size_t) i], 0.0f))
                return false;
    return true;
}

TakeAudio read (const juce::File& file, const StreamOpener& openStream)
{
    if (! file.existsAsFile())
        return failure (file, "the file does not exist");

    const auto extension = file.getFileExtension().trimCharactersAtStart (".").toLowerCase();
    for (auto* unreadable : formatsWithoutReader)
        if (extension == unreadable)
            return failure (file, extension + " files cannot be read on this system; try a wav, aiff, flac, mp3 or ogg file");

    auto [reader, stream, refusal] = createReader (file, openStream);
    if (refusal.isNotEmpty())
        return failure (file, refusal);
    if (reader == nullptr)
        return failure (file, "it is not in an audio format that can be read");

    const auto rate = reader->sampleRate;
    const auto channels = (int) reader->numChannels;
    const auto fileBytes = stream->getTotalLength() >= 0 ? stream->getTotalLength() : file.getSize();

    if (! (rate > 0.0 && rate < 1000000.0))
        return failure (file, "its sample rate (" + juce::String::formatted ("%.10g", rate) + " Hz) is not possible");
    if (channels < 1)
        return failure (file, "it holds no audio");
    if (channels > maxChannels)
        return failure (file, "it has more channels than can be read (" + juce::String (channels) + ")");
    // A negative length comes from a size field too large for the reader's
    // arithmetic; like a length the file cannot hold, it means damage.
    if (reader->lengthInSamples < 0 || ! lengthFits (*reader, fileBytes))
        return failure (file, "its header claims an impossible length (the file is damaged)");
    // Readers report a length of 0 also for some damaged headers (a chunk
    // longer than the file), which cannot be told apart from an empty file.
    if (reader->lengthInSamples < 1)
        return failure (file, "it holds no audio, or its header is damaged");

    const auto n = std::min ({ (int64_t) reader->lengthInSamples, (int64_t) (rate * maxTakeSeconds), maxTakeSamples });
    if (n < 1)
        return failure (file, "it holds no audio");

    TakeAudio take;
    take.fileRate = rate;
    take.cut = reader->lengthInSamples > n;
    take.hasSide = channels >= 2;

    // Plain samples fill exactly what the (checked) header says; decoded
    // ones get room for a likely length and grow as they arrive.
    const bool plain = storesPlainSamples (*reader);
    const auto room = plain ? n : std::min (n, (int64_t) ((double) fileBytes * likelySamplesPerCompressedByte / channels) + 1);
    take.channel0.reserve ((size_t) room);
    if (take.hasSide)
        take.channel1.reserve ((size_t) room);

    const auto blockLength = std::min ({ blockFrames, std::max (blockSamples / channels, (int64_t) 1), n });
    std::vector<std::vector<float>> block ((size_t) channels, std::vector<float> ((size_t) blockLength));
    std::vector<float*> blockChannels;
    for (auto& c : block)
        blockChannels.push_back (c.data());

    const auto channelShare = (float) channels;
    int silentAtTheEnd = 0;

    for (int64_t pos = 0; pos < n; pos += blockLength)
    {
        const auto count = (int) std::min (blockLength, n - pos);
        for (auto& c : block)
            std::fill (c.begin(), c.begin() + count, 0.0f);

        const bool drained = stream->askedPastEnd();
        const bool ok = reader->read (blockChannels.data(), channels, pos, count);
        if (stream->readFailed())
            return failure (file, "reading it failed part way (a disk or file error)");
        // A reader that runs out of data at the very end of the file (a
        // length estimated from the file's size) leaves zeros, kept as silence.
        if (! ok && ! stream->atEnd())
            return failure (file, "its audio could not be read to the end (the file is damaged)");

        if (! plain)
        {
            silentAtTheEnd = drained && silent (block, count) ? silentAtTheEnd + 1 : 0;
            if (silentAtTheEnd >= silentBlocksAtTheEnd && pos + count < n)
                return failure (file, "its header claims an impossible length (the file is damaged)");
        }

        makeRoom (take.channel0, (size_t) (pos + count), (size_t) n);
        auto* mid = take.channel0.data() + pos;
        for (int i = 0; i < count; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += block[(size_t) c][(size_t) i] / channelShare;
            mid[i] = sum;
        }

        if (take.hasSide)
        {
            makeRoom (take.channel1, (size_t) (pos + count), (size_t) n);
            auto* side = take.channel1.data() + pos;
            for (int i = 0; i < count; ++i)
                side[i] = (block[0][(size_t) i] - block[1][(size_t) i]) * 0.5f;
        }
    }

    reader.reset();
    block.clear();

    zeroNonFinite (take.channel0);
    zeroNonFinite (take.channel1);
    take.fingerprint = takeFingerprint (take.channel0, rate);
    return take;
}
} // namespace

juce::String openFailure (const juce::File& file, const juce::String& reason)
{
    return "\"" + file.getFileName() + "\" cannot be opened: " + reason + ".";
}

uint64_t takeFingerprint (const std::vector<float>& channel0, double fileRate) noexcept
{
    constexpr uint64_t prime = 0x100000001b3ull;

    auto h = ((uint64_t) channel0.size() ^ 0x14650fb0739d0383ull) * prime;
    h ^= (uint64_t) std::llrint (fileRate);

    for (size_t i = 0; i < channel0.size(); i += 61)
    {
        uint32_t bits;
        std::memcpy (&bits, &channel0[i], sizeof bits);
        h = (h ^ (uint64_t) bits) * prime;
    }
    return h;
}

TakeAudio readTakeAudio (const juce::File& file, const StreamOpener& openStream)
{
    try
    {
        return read (file, openStream);
    }
    catch (const std::bad_alloc&)
    {
        return failure (file, notEnoughMemory);
    }
}

juce::String takeNameOf (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

juce::String analysisNameOf (const juce::File& file, bool cut)
{
    return file.getFileName() + (cut ? " (its first 3 hours only)" : "");
}
} // namespace takefiles
