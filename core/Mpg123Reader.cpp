/*
 * Reads MP3 audio for JUCE through libmpg123, as 32-bit float samples. createReaderFor builds a
 * reader, whose open() fixes the output format and scans the stream for its length before the
 * first read. readSamples then copies from a small interleaved buffer that decodeMore refills, and
 * seeks only when a request does not continue the previous one. The decoder and its read position
 * are state shared by these calls without a lock, so one reader serves one thread at a time.
 */
#include "core/Mpg123Reader.h"

// Only the int64_t entry points: nothing here depends on the size of off_t.
#define MPG123_PORTABLE_API 1
#include <mpg123.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

namespace
{
// The most a single read of the decoder asks of the stream at once.
constexpr size_t largestRead = 1 << 16;

// Reads that give neither samples nor an end before a read is given up.
constexpr int emptyDecodesAllowed = 64;

// libmpg123's input callbacks, over the reader's stream.
int readBytes (void* handle, void* into, size_t count, size_t* got)
{
    auto& stream = *static_cast<juce::InputStream*> (handle);
    // Capping the count also keeps the cast to int in range. A short read is allowed: the decoder
    // asks again for the rest.
    const auto n = stream.read (into, (int) std::min (count, largestRead));
    *got = n > 0 ? (size_t) n : 0;
    // Zero bytes with a result of 0 tells the decoder that the stream has ended; -1 is a read
    // error.
    return n < 0 ? -1 : 0;
}

int64_t seekBytes (void* handle, int64_t offset, int whence)
{
    auto& stream = *static_cast<juce::InputStream*> (handle);
    auto target = offset;
    if (whence == SEEK_CUR)
        target += stream.getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = stream.getTotalLength();
        // A stream of unknown length cannot be sought from its end.
        if (total < 0)
            return -1;
        target += total;
    }
    else if (whence != SEEK_SET)
        return -1;
    if (target < 0 || ! stream.setPosition (target))
        return -1;
    return stream.getPosition();
}

class Mpg123Reader final : public juce::AudioFormatReader
{
public:
    // The base class takes over the stream and deletes it with the reader. A failed open shows as
    // a null decoder, which opened() reports.
    explicit Mpg123Reader (juce::InputStream* source) : AudioFormatReader (source, Mpg123AudioFormat::formatName)
    {
        decoder = mpg123_new (nullptr, nullptr);
        if (decoder != nullptr && ! open())
        {
            mpg123_delete (decoder);
            decoder = nullptr;
        }
    }

    ~Mpg123Reader() override
    {
        // This body runs before the base destructor deletes the stream, so the decoder goes while
        // its input still exists.
        if (decoder != nullptr)
            mpg123_delete (decoder);
    }

    bool opened() const noexcept { return decoder != nullptr; }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override
    {
        // Silences the part past the end and shortens numSamples to what is left, which may be
        // nothing; the code below works with the shortened count.
        clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples,
                                           lengthInSamples);
        if (numSamples <= 0)
            return true;

        // The int pointers really hold floats, as usesFloatingPointData tells the caller.
        auto* const* dest = reinterpret_cast<float* const*> (destSamples);
        // On a failure the samples already copied stay, the rest of the request becomes silence,
        // and the read returns false.
        const auto silenceFrom = [&] (int done)
        {
            for (int c = 0; c < numDestChannels; ++c)
                if (dest[c] != nullptr)
                    std::fill (dest[c] + startOffsetInDestBuffer + done, dest[c] + startOffsetInDestBuffer + numSamples, 0.0f);
            return false;
        };

        if (startSampleInFile != nextSample)
        {
            // Buffered samples belong to the old position and must go before the seek, or they
            // would be handed out as the new one.
            decodedFrames = usedFrames = 0;
            if (mpg123_seek64 (decoder, startSampleInFile, SEEK_SET) < 0)
                return silenceFrom (0);
            nextSample = startSampleInFile;
        }

        const auto channels = (int) numChannels;
        for (int done = 0; done < numSamples;)
        {
            if (usedFrames == decodedFrames && ! decodeMore())
                return silenceFrom (done);

            // If each decode fills the buffer, 10000 stereo samples are copied as 4608, 4608 and
            // 784. What is left of the last decode serves the next consecutive read.
            const auto n = std::min (numSamples - done, decodedFrames - usedFrames);
            for (int c = 0; c < numDestChannels; ++c)
            {
                if (dest[c] == nullptr)
                    continue;
                // Destination channels past the last one in the file repeat it, so a mono file
                // fills both sides of a stereo buffer.
                const auto* from = decoded.data() + (size_t) usedFrames * (size_t) channels + (size_t) std::min (c, channels - 1);
                auto* to = dest[c] + startOffsetInDestBuffer + done;
                for (int i = 0; i < n; ++i)
                    to[i] = from[(size_t) i * (size_t) channels];
            }
            usedFrames += n;
            done += n;
            nextSample += n;
        }
        return true;
    }

private:
    mpg123_handle* decoder = nullptr;
    std::array<float, 2 * 1152 * 4> decoded {}; // interleaved: a few frames of two channels
    int decodedFrames = 0, usedFrames = 0;
    juce::int64 nextSample = 0;
    // Kept as the decoder's own integer, so that decodeMore can compare rates exactly.
    long openedRate = 0;

    bool open()
    {
        // Whole frames with nothing trimmed, ID3v2 skipped unread, no printing.
        if (mpg123_param2 (decoder, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0) != MPG123_OK
            || mpg123_param2 (decoder, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0) != MPG123_OK)
            return false;
        // Rate 0 stands for all rates: the stream keeps its own rate, and only the sample encoding
        // is imposed.
        if (mpg123_format_none (decoder) != MPG123_OK
            || mpg123_format2 (decoder, 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;
        // The callbacks must be set before the handle is opened; input comes back to them as their
        // handle argument.
        if (mpg123_reader64 (decoder, readBytes, seekBytes, nullptr) != MPG123_OK
            || mpg123_open_handle64 (decoder, input) != MPG123_OK)
            return false;

        long rate = 0;
        int channels = 0, encoding = 0;
        if (mpg123_getformat (decoder, &rate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
            || rate <= 0 || channels < 1 || channels > 2)
            return false;
        // The first frame's format holds for the whole stream.
        if (mpg123_format_none (decoder) != MPG123_OK || mpg123_format (decoder, rate, channels, MPG123_ENC_FLOAT_32) != MPG123_OK)
            return false;
        // The scan goes through all frames, so the length is counted rather than estimated from
        // the first ones; readSamples relies on it to find the end.
        if (mpg123_scan (decoder) != MPG123_OK)
            return false;
        const auto length = mpg123_length64 (decoder);
        if (length <= 0)
            return false;

        openedRate = rate;
        sampleRate = (double) rate;
        numChannels = (unsigned int) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = length;
        return true;
    }

    // Decodes the next samples into `decoded`; false at the end of the
    // stream, on a decoder error or on a change of format.
    bool decodeMore()
    {
        // Emptied before decoding, so that a failure leaves nothing to copy.
        decodedFrames = usedFrames = 0;
        const auto frameBytes = sizeof (float) * numChannels;
        for (int attempt = 0; attempt < emptyDecodesAllowed; ++attempt)
        {
            size_t bytes = 0;
            const auto result = mpg123_read (decoder, decoded.data(), decoded.size() * sizeof (float), &bytes);
            // Samples count whatever the result says: the last ones may arrive together with the
            // end, which the next call then reports.
            if (bytes >= frameBytes)
            {
                decodedFrames = (int) (bytes / frameBytes);
                return true;
            }
            // A format notice may come without samples. When rate, channels and encoding are
            // unchanged, the loop simply tries again; otherwise the buffer layout and the length
            // would no longer hold.
            if (result == MPG123_NEW_FORMAT)
            {
                long rate = 0;
                int channels = 0, encoding = 0;
                if (mpg123_getformat (decoder, &rate, &channels, &encoding) != MPG123_OK || rate != openedRate
                    || channels != (int) numChannels || encoding != MPG123_ENC_FLOAT_32)
                    return false;
            }
            else if (result != MPG123_OK)
                return false;
        }
        return false;
    }
};
} // namespace

Mpg123AudioFormat::Mpg123AudioFormat() : AudioFormat (formatName, ".mp3") {}

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    auto reader = std::make_unique<Mpg123Reader> (sourceStream);
    if (reader->opened())
        return reader.release();
    // The reader's destructor would delete the stream; clearing input first leaves it to the
    // caller, who keeps it in this case.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

std::unique_ptr<juce::AudioFormatWriter> Mpg123AudioFormat::createWriterFor (std::unique_ptr<juce::OutputStream>&,
                                                                           const juce::AudioFormatWriterOptions&)
{
    // Reading only: null means no writer, and the caller's stream is left untouched.
    return nullptr;
}
