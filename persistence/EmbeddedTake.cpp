#include "persistence/EmbeddedTake.h"
#include "core/Settings.h"
#include "core/StreamReaders.h"
#include "persistence/StateFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// Samples converted (divided, non-finite ones zeroed) per write to the encoder.
constexpr size_t encodeBlock = 1 << 16;

bool sameOwner (const std::weak_ptr<const std::vector<float>>& a, const std::shared_ptr<std::vector<float>>& b) noexcept
{
    return ! a.owner_before (b) && ! b.owner_before (a);
}

bool cacheHolds (const VelmoraVocalProcessor::TakeFlacKey& key, const std::shared_ptr<std::vector<float>>& main,
                 const std::shared_ptr<std::vector<float>>& side, double rate) noexcept
{
    return key.valid && sameOwner (key.main, main) && key.hasSide == (side != nullptr)
           && (side == nullptr || sameOwner (key.side, side)) && juce::exactlyEqual (key.sampleRate, rate);
}

void convertForEncoder (const float* from, float* to, size_t n, float divisor) noexcept
{
    const bool divide = ! juce::exactlyEqual (divisor, 1.0f);
    for (size_t i = 0; i < n; ++i)
    {
        const float x = from[i];
        to[i] = ! std::isfinite (x) ? 0.0f : divide ? x / divisor : x;
    }
}

// A raw little-endian int32; 0 when fewer than four bytes arrive.
int32_t readRawInt (juce::InputStream& in)
{
    int32_t value = 0;
    ::readRawInt (in, value);
    return value;
}

void moveToEnd (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    if (total >= 0)
    {
        in.setPosition (total);
        return;
    }
    char scratch[4096];
    while (in.read (scratch, (int) sizeof (scratch)) > 0)
    {
    }
}

float storedDivisor (juce::InputStream& in, int version)
{
    if (version < stateformat::levelDivisorSince || in.isExhausted())
        return 1.0f;
    const float d = in.readFloat();
    return std::isfinite (d) && d >= 1.0f && d <= stateformat::maxLevelDivisor ? d : 1.0f;
}

bool fitsAnalysis (juce::int64 length, double rate, const AnalysisResult& r) noexcept
{
    return std::abs ((double) length / rate - r.duration) <= stateformat::takeLengthTolerance;
}
} // namespace

float levelDivisorFor (float peak) noexcept
{
    return peak > stateformat::levelCeiling ? peak / stateformat::levelCeiling : 1.0f;
}

float finitePeak (const float* samples, size_t count) noexcept
{
    float peak = 0.0f;
    for (size_t i = 0; i < count; ++i)
        if (std::isfinite (samples[i]))
            peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

bool encodeTakeFlac (const float* main, const float* side, size_t n, double rate, float divisor, juce::MemoryBlock& out)
{
    out.reset();
    const int channels = side != nullptr ? 2 : 1;

    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::MemoryOutputStream> (out, false);
    auto* const streamObject = stream.get();
    juce::FlacAudioFormat format;
    auto writer = format.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                      .withSampleRate (rate)
                                                      .withNumChannels (channels)
                                                      .withBitsPerSample (stateformat::takeBitsPerSample));
    if (writer == nullptr)
    {
        // When the encoder refuses to start, the FLAC writer has taken the
        // stream over and lets it go without deleting it; it is ours again.
        if (stream == nullptr)
            delete streamObject;
        stream.reset();
        out.reset();
        return false;
    }

    std::vector<float> first (std::min (n, encodeBlock)), second (side != nullptr ? first.size() : 0);
    bool written = true;
    for (size_t done = 0; done < n && written; done += encodeBlock)
    {
        const auto count = std::min (encodeBlock, n - done);
        convertForEncoder (main + done, first.data(), count, divisor);
        if (side != nullptr)
            convertForEncoder (side + done, second.data(), count, divisor);
        const float* chans[] = { first.data(), second.data() };
        written = writer->writeFromFloatArrays (chans, channels, (int) count);
    }
    writer.reset(); // finishes the stream in out
    if (! written)
        out.reset();
    return written;
}

EmbeddedBlock embeddedBlockFor (VelmoraVocalProcessor& p, const AnalysisResult& r, const TakeAudioSources& sources)
{
    const auto& lead = sources.lead;
    const auto& embedded = sources.embedded;
    EmbeddedBlock block;
    if (! Settings::instance().getBool ("embedTake") || p.standalone || p.araComposed.load())
        return block;

    const bool embedNow = sources.takeComplete && lead != nullptr && lead->audio != nullptr && ! lead->audio->empty()
                          && lead->analysis != nullptr && lead->analysis->id == r.id && lead->sampleRate > 0.0;
    if (embedNow)
    {
        block.chosen = true;
        const auto& main = lead->audio;
        const auto side = lead->side != nullptr && lead->side->size() == main->size() ? lead->side : nullptr;

        const std::lock_guard<std::mutex> lock (p.takeFlacLock);
        if (! cacheHolds (p.takeFlacKey, main, side, lead->sampleRate))
        {
            const float peak = std::max (finitePeak (main->data(), main->size()),
                                         side != nullptr ? finitePeak (side->data(), side->size()) : 0.0f);
            const float divisor = levelDivisorFor (peak);
            juce::MemoryBlock encoded;
            if (encodeTakeFlac (main->data(), side != nullptr ? side->data() : nullptr, main->size(), lead->sampleRate, divisor, encoded))
                p.takeFlacDivisor = divisor;
            p.takeFlac = std::make_shared<const juce::MemoryBlock> (std::move (encoded));
            p.takeFlacKey = { main, side, side != nullptr, lead->sampleRate, true };
        }
        block.flac = p.takeFlac;
        block.levelDivisor = p.takeFlacDivisor;
        return block;
    }

    if (embedded != nullptr && embedded->flac.getSize() > 0 && embedded->sampleRate > 0.0
        && fitsAnalysis ((juce::int64) embedded->main.size(), embedded->sampleRate, r))
    {
        block.chosen = true;
        block.flac = std::make_shared<const juce::MemoryBlock> (embedded->flac);
        block.levelDivisor = embedded->levelDivisor;
    }
    return block;
}

std::shared_ptr<VelmoraVocalProcessor::Embedded> readEmbeddedBlock (juce::InputStream& in, int version, const AnalysisResult& r)
{
    const auto size = readRawInt (in);
    if (size <= 0 || ! hasBytesLeft (in, size))
    {
        moveToEnd (in);
        return nullptr;
    }

    if ((juce::int64) size > stateformat::maxTakeBlockBytes)
    {
        in.skipNextBytes (size);
        storedDivisor (in, version);
        return nullptr;
    }

    juce::MemoryBlock flac;
    bool complete = false;
    try
    {
        flac.setSize ((size_t) size);
        complete = in.read (flac.getData(), size) == size;
    }
    catch (const std::bad_alloc&)
    {
        in.skipNextBytes (size);
    }
    const float divisor = storedDivisor (in, version);
    if (! complete)
        return nullptr;

    try
    {
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (flac, false), true));
        if (reader == nullptr)
            return nullptr;

        const auto length = reader->lengthInSamples;
        const double rate = reader->sampleRate;
        const int channels = (int) reader->numChannels;
        if (length <= 0 || ! (rate > 0.0 && rate < stateformat::maxSampleRate) || channels < 1 || channels > 2
            || (double) length > rate * stateformat::maxTakeSeconds || length >= std::numeric_limits<int>::max()
            || ! fitsAnalysis (length, rate, r))
            return nullptr;

        auto take = std::make_shared<VelmoraVocalProcessor::Embedded>();
        take->main.resize ((size_t) length);
        if (channels == 2)
            take->side.resize ((size_t) length);
        float* dest[] = { take->main.data(), channels == 2 ? take->side.data() : nullptr };
        if (! reader->read (dest, channels, 0, (int) length))
            return nullptr;
        reader.reset();

        if (! juce::exactlyEqual (divisor, 1.0f))
        {
            for (auto& x : take->main)
                x *= divisor;
            for (auto& x : take->side)
                x *= divisor;
        }
        take->sampleRate = rate;
        take->levelDivisor = divisor;
        take->flac = std::move (flac);
        return take;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr; // a damaged header claimed more samples than there is memory for
    }
}
