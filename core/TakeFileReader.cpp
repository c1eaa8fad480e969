#include "core/TakeFileReader.h"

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

// Extensions that name take formats for which Linux has no reader.
const char* const formatsWithoutReader[] = { "m4a", "caf" };

juce::String quotedName (const juce::File& file)
{
    return "\"" + file.getFileName() + "\"";
}

TakeAudio failure (const juce::File& file, const juce::String& reason)
{
    TakeAudio result;
    result.error = quotedName (file) + " cannot be opened: " + reason + ".";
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

// Tries each basic format that knows the file's extension, as the format
// manager does, but keeps the format's name so that the length check knows
// whether the samples are stored uncompressed.
std::unique_ptr<juce::AudioFormatReader> createReader (const juce::File& file)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();

    for (int i = 0; i < manager.getNumKnownFormats(); ++i)
    {
        auto* format = manager.getKnownFormat (i);
        if (! format->canHandleFile (file))
            continue;
        if (auto in = file.createInputStream())
            if (auto* reader = format->createReaderFor (in.release(), true))
                return std::unique_ptr<juce::AudioFormatReader> (reader);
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

TakeAudio read (const juce::File& file)
{
    if (! file.existsAsFile())
        return failure (file, "the file does not exist");

    const auto extension = file.getFileExtension().trimCharactersAtStart (".").toLowerCase();
    for (auto* unreadable : formatsWithoutReader)
        if (extension == unreadable)
            return failure (file, extension + " files cannot be read on this system; try a wav, aiff, flac, mp3 or ogg file");

    auto reader = createReader (file);
    if (reader == nullptr)
        return failure (file, "it is not in an audio format that can be read");

    const auto rate = reader->sampleRate;
    const auto channels = (int) reader->numChannels;

    if (! (rate > 0.0 && rate < 1000000.0))
        return failure (file, "its sample rate (" + juce::String::formatted ("%.10g", rate) + " Hz) is not possible");
    if (channels < 1)
        return failure (file, "it holds no audio");
    // A negative length comes from a size field too large for the reader's
    // arithmetic; like a length the file cannot hold, it means damage.
    if (reader->lengthInSamples < 0 || ! lengthFits (*reader, file.getSize()))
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
    take.channel0.assign ((size_t) n, 0.0f);
    if (take.hasSide)
        take.channel1.assign ((size_t) n, 0.0f);

    const auto blockLength = std::min (std::max ((int64_t) (rate * 60.0), (int64_t) 1), n);
    std::vector<std::vector<float>> block ((size_t) channels, std::vector<float> ((size_t) blockLength));
    std::vector<float*> blockChannels;
    for (auto& c : block)
        blockChannels.push_back (c.data());

    const auto channelShare = (float) channels;

    for (int64_t pos = 0; pos < n; pos += blockLength)
    {
        const auto count = (int) std::min (blockLength, n - pos);
        for (auto& c : block)
            std::fill (c.begin(), c.begin() + count, 0.0f);

        // A reader that runs out of data early (a length estimate from the
        // stream's end) leaves zeros, which are kept as silence.
        reader->read (blockChannels.data(), channels, pos, count);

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

TakeAudio readTakeAudio (const juce::File& file)
{
    try
    {
        return read (file);
    }
    catch (const std::bad_alloc&)
    {
        return failure (file, "there is not enough memory to read it");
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
