#include "persistence/EmbeddedTake.h"
#include "core/Settings.h"
#include "core/StreamReaders.h"
#include "persistence/StateFormat.h"

#include <FLAC/stream_decoder.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace
{
// Samples converted (divided, non-finite ones zeroed) per write to the encoder.
constexpr size_t encodeBlock = 1 << 16;

// A block's stream info may claim any length. FLAC gets no more than a few
// thousand samples out of one byte even for digital silence, so a claim of
// more samples (all channels) per byte of block than this is damage; the
// take file reader holds compressed files to the same bound.
constexpr double maxSamplesPerBlockByte = 16384.0;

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

// The divisor stored after the block (1 before it was stored); none when the
// stream ends inside it.
std::optional<float> storedDivisor (juce::InputStream& in, int version)
{
    if (version < stateformat::levelDivisorSince)
        return 1.0f;
    int32_t bits = 0;
    if (! ::readRawInt (in, bits))
        return std::nullopt;
    float d = 0.0f;
    std::memcpy (&d, &bits, sizeof d);
    return std::isfinite (d) && d >= 1.0f && d <= stateformat::maxLevelDivisor ? d : 1.0f;
}

bool fitsAnalysis (juce::int64 length, double rate, const AnalysisResult& r) noexcept
{
    return std::abs ((double) length / rate - r.duration) <= stateformat::takeLengthTolerance;
}

/*  Decodes one take block with libFLAC, which reports what the framework's
    reader hides: a frame that does not check out, or a stream that ends
    before the length its stream info claims (the framework pads both with
    zeros). The claim is checked against the block's size and the analysis
    before any frame is taken, and the channels grow only as frames arrive,
    so a header alone never sizes an allocation. */
class TakeFlacDecoder
{
public:
    TakeFlacDecoder (const juce::MemoryBlock& block, const AnalysisResult& r, VelmoraVocalProcessor::Embedded& into)
        : flac (block), analysis (r), take (into)
    {
    }

    /** True when the whole stream decoded into the take's channels, exactly
        as long as its stream info says. */
    bool decode()
    {
        const std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder (FLAC__stream_decoder_new(),
                                                                                                     &FLAC__stream_decoder_delete);
        if (decoder == nullptr
            || FLAC__stream_decoder_init_stream (decoder.get(), readBytes, nullptr, nullptr, nullptr, atEnd, takeFrame, takeStreamInfo,
                                                 noteError, this)
                   != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        const bool ended = FLAC__stream_decoder_process_until_end_of_stream (decoder.get()) != 0;
        if (! ended || damaged || claimed == 0 || take.main.size() != (size_t) claimed)
            return false;
        take.sampleRate = sampleRate;
        return true;
    }

private:
    const juce::MemoryBlock& flac;
    const AnalysisResult& analysis;
    VelmoraVocalProcessor::Embedded& take;
    size_t position = 0;
    FLAC__uint64 claimed = 0; // the accepted stream info's length; 0 until one is accepted
    unsigned channels = 0, bitsPerSample = 0, sampleRate = 0;
    bool damaged = false;

    static TakeFlacDecoder& of (void* client) noexcept { return *static_cast<TakeFlacDecoder*> (client); }

    bool acceptsClaim (const FLAC__StreamMetadata_StreamInfo& info) const noexcept
    {
        const double rate = info.sample_rate;
        const auto length = info.total_samples;
        return info.channels >= 1 && info.channels <= 2 && info.bits_per_sample >= 4 && rate > 0.0 && rate < stateformat::maxSampleRate
               && length > 0 && (double) length <= rate * stateformat::maxTakeSeconds
               && length < (FLAC__uint64) std::numeric_limits<int>::max()
               && (double) length * info.channels <= (double) flac.getSize() * maxSamplesPerBlockByte
               && fitsAnalysis ((juce::int64) length, rate, analysis);
    }

    // Room for `needed` samples: at least doubling, never beyond the claim.
    void makeRoom (std::vector<float>& samples, size_t needed) const
    {
        if (needed > samples.capacity())
            samples.reserve (std::min ((size_t) claimed, std::max (needed, 2 * samples.capacity())));
        samples.resize (needed);
    }

    void append (const FLAC__int32* from, std::vector<float>& to, size_t count) const
    {
        const auto start = to.size();
        makeRoom (to, start + count);
        // What the framework's reader gives for these samples, bit for bit.
        const float scale = 1.0f / (float) (1u << (bitsPerSample - 1));
        for (size_t i = 0; i < count; ++i)
            to[start + i] = (float) from[i] * scale;
    }

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        auto& self = of (client);
        const size_t count = std::min (*bytes, self.flac.getSize() - self.position);
        *bytes = count;
        if (count == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        std::memcpy (buffer, static_cast<const char*> (self.flac.getData()) + self.position, count);
        self.position += count;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* client)
    {
        auto& self = of (client);
        return self.position >= self.flac.getSize();
    }

    static void takeStreamInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client)
    {
        auto& self = of (client);
        if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        const auto& info = metadata->data.stream_info;
        if (! self.acceptsClaim (info))
        {
            self.damaged = true;
            return;
        }
        self.claimed = info.total_samples;
        self.channels = info.channels;
        self.bitsPerSample = info.bits_per_sample;
        self.sampleRate = info.sample_rate;
    }

    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const buffer[], void* client)
    {
        auto& self = of (client);
        const auto& header = frame->header;
        const auto count = (size_t) header.blocksize;
        if (self.damaged || self.claimed == 0 || header.channels != self.channels || header.bits_per_sample != self.bitsPerSample
            || header.sample_rate != self.sampleRate || count > self.claimed - self.take.main.size())
        {
            self.damaged = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        try
        {
            self.append (buffer[0], self.take.main, count);
            if (self.channels == 2)
                self.append (buffer[1], self.take.side, count);
        }
        catch (const std::bad_alloc&)
        {
            self.damaged = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) { of (client).damaged = true; }
};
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
            const bool encodedWhole
                = encodeTakeFlac (main->data(), side != nullptr ? side->data() : nullptr, main->size(), lead->sampleRate, divisor, encoded);
            // The divisor belongs to the block cached with it: an empty one after a failed encode has none.
            p.takeFlacDivisor = encodedWhole ? divisor : 1.0f;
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
    const auto stored = storedDivisor (in, version);
    if (! complete || ! stored.has_value())
        return nullptr;
    const float divisor = *stored;

    try
    {
        auto take = std::make_shared<VelmoraVocalProcessor::Embedded>();
        if (! TakeFlacDecoder (flac, r, *take).decode())
            return nullptr;

        if (! juce::exactlyEqual (divisor, 1.0f))
        {
            for (auto& x : take->main)
                x *= divisor;
            for (auto& x : take->side)
                x *= divisor;
        }
        take->levelDivisor = divisor;
        take->flac = std::move (flac);
        return take;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr; // no memory for the take's record
    }
}
