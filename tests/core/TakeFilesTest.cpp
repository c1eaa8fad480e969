#include "core/TakeFileReader.h"
#include "AllocationCounter.h"
#include "HostileAudioBytes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using Channels = std::vector<std::vector<float>>;

class TakeFilesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                     .getNonexistentChildFile ("velmora-take-files", "", false));
        ASSERT_TRUE (folder->createDirectory());
    }

    static void TearDownTestSuite()
    {
        folder->deleteRecursively();
        delete folder;
        folder = nullptr;
    }

    /** Writes the channels to a file of the format its extension names: 32-bit
        float for wav (so any value, NaN included, survives), else the given
        bit depth. */
    static juce::File write (const juce::String& name, const Channels& channels, double rate, int bits = 32)
    {
        auto file = folder->getChildFile (name);
        file.deleteFile();

        juce::AudioFormatManager manager;
        manager.registerBasicFormats();
        auto* format = manager.findFormatForFileExtension (file.getFileExtension());
        EXPECT_NE (format, nullptr) << name;
        if (format == nullptr)
            return file;

        auto options = juce::AudioFormatWriterOptions {}
                           .withSampleRate (rate)
                           .withNumChannels ((int) channels.size())
                           .withBitsPerSample (bits);
        if (bits == 32 && file.hasFileExtension ("wav"))
            options = options.withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint);

        std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::FileOutputStream> (file);
        auto writer = format->createWriterFor (out, options);
        EXPECT_NE (writer, nullptr) << name;
        if (writer == nullptr)
            return file;

        std::vector<const float*> pointers;
        for (auto& c : channels)
            pointers.push_back (c.data());
        EXPECT_TRUE (writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size()));
        return file;
    }

    static juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = folder->getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    static inline juce::File* folder = nullptr;
};

// Values that are exact in 16-bit and in float arithmetic, so every format
// and every order of summing gives the same result.
float exactValue (int channel, int i)
{
    return (float) (((i * 7 + channel * 13) % 64) - 32) / 64.0f;
}

Channels exactChannels (int channelCount, int length)
{
    Channels channels ((size_t) channelCount, std::vector<float> ((size_t) length));
    for (int c = 0; c < channelCount; ++c)
        for (int i = 0; i < length; ++i)
            channels[(size_t) c][(size_t) i] = exactValue (c, i);
    return channels;
}

TEST_F (TakeFilesTest, ChannelsFoldToMidAndSide)
{
    constexpr int length = 500;

    for (int channelCount : { 1, 2, 4 })
    {
        SCOPED_TRACE (channelCount);
        const auto input = exactChannels (channelCount, length);
        const auto take = takefiles::readTakeAudio (write ("fold" + juce::String (channelCount) + ".wav", input, 48000.0));

        ASSERT_TRUE (take.ok()) << take.error;
        EXPECT_EQ (take.fileRate, 48000.0);
        EXPECT_FALSE (take.cut);
        ASSERT_EQ (take.channel0.size(), (size_t) length);
        EXPECT_EQ (take.hasSide, channelCount >= 2);
        EXPECT_EQ (take.channel1.size(), channelCount >= 2 ? (size_t) length : 0u);

        for (int i = 0; i < length; ++i)
        {
            float mean = 0.0f;
            for (int c = 0; c < channelCount; ++c)
                mean += input[(size_t) c][(size_t) i];
            mean /= (float) channelCount;
            ASSERT_EQ (take.channel0[(size_t) i], mean) << "sample " << i;
            if (channelCount >= 2)
            {
                ASSERT_EQ (take.channel1[(size_t) i], (input[0][(size_t) i] - input[1][(size_t) i]) / 2.0f) << "sample " << i;
            }
        }
    }
}

TEST_F (TakeFilesTest, EveryBasicFormatReads)
{
    struct Case
    {
        const char* name;
        int bits;
        bool lossless;
    };

    const Case cases[] = {
        { "take.aiff", 16, true },
        { "take.aif", 24, true },
        { "take.flac", 16, true },
        { "take.ogg", 32, false },
    };

    constexpr int length = 44100;
    auto input = exactChannels (2, length);
    for (auto& channel : input) // a 441 Hz tone, which a lossy coder keeps
        for (int i = 0; i < length; ++i)
            channel[(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / 44100.0);
    for (int i = 0; i < length; ++i)
        input[1][(size_t) i] *= 0.5f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto take = takefiles::readTakeAudio (write (c.name, input, 44100.0, c.bits));
        ASSERT_TRUE (take.ok()) << take.error;
        EXPECT_EQ (take.fileRate, 44100.0);
        EXPECT_TRUE (take.hasSide);
        ASSERT_EQ (take.channel0.size(), (size_t) length);

        const auto tolerance = c.lossless ? 1.0e-4f : 0.05f;
        for (int i = 1000; i < length - 1000; i += 97)
        {
            const auto mid = (input[0][(size_t) i] + input[1][(size_t) i]) * 0.5f;
            const auto side = (input[0][(size_t) i] - input[1][(size_t) i]) * 0.5f;
            ASSERT_NEAR (take.channel0[(size_t) i], mid, tolerance) << "sample " << i;
            ASSERT_NEAR (take.channel1[(size_t) i], side, tolerance) << "sample " << i;
        }
    }
}

TEST_F (TakeFilesTest, NonFiniteSamplesBecomeSilenceBeforeTheFingerprint)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    Channels input { { 0.5f, std::nanf (""), 0.25f, -inf, 0.125f }, { 0.25f, 0.5f, inf, 0.5f, -0.125f } };

    const auto take = takefiles::readTakeAudio (write ("nonfinite.wav", input, 48000.0));
    ASSERT_TRUE (take.ok()) << take.error;

    const std::vector<float> mid { 0.375f, 0.0f, 0.0f, 0.0f, 0.0f };
    const std::vector<float> side { 0.125f, 0.0f, 0.0f, 0.0f, 0.125f };
    EXPECT_EQ (take.channel0, mid);
    EXPECT_EQ (take.channel1, side);
    EXPECT_EQ (take.fingerprint, takefiles::takeFingerprint (mid, 48000.0));
}

TEST_F (TakeFilesTest, FingerprintMatchesAnIndependentComputation)
{
    // Values computed outside the project from the definition: FNV-style
    // steps over the count, the rounded rate and every 61st sample's bits.
    const Channels tiny { { 0.5f, -1.0f, 0.25f } };
    const auto take = takefiles::readTakeAudio (write ("tiny.wav", tiny, 48000.0));
    ASSERT_TRUE (take.ok()) << take.error;
    EXPECT_EQ (take.fingerprint, 0x99b560be7f200b00ull);

    std::vector<float> ramp (130);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (float) i / 128.0f - 0.5f; // samples 0, 61 and 122 count
    EXPECT_EQ (takefiles::takeFingerprint (ramp, 44100.0), 0xb1b42044c4e048fdull);

    // Any counted sample, the count and the rate change it; other samples do not.
    auto changed = ramp;
    changed[122] = 0.0f;
    EXPECT_NE (takefiles::takeFingerprint (changed, 44100.0), 0xb1b42044c4e048fdull);
    changed = ramp;
    changed[60] = 0.0f;
    EXPECT_EQ (takefiles::takeFingerprint (changed, 44100.0), 0xb1b42044c4e048fdull);
    EXPECT_NE (takefiles::takeFingerprint (ramp, 48000.0), 0xb1b42044c4e048fdull);
    changed = ramp;
    changed.push_back (0.0f);
    EXPECT_NE (takefiles::takeFingerprint (changed, 44100.0), 0xb1b42044c4e048fdull);
}

TEST_F (TakeFilesTest, OnlyTheFirstThreeHoursAreRead)
{
    // At 1 Hz three hours are 10,800 samples.
    struct Case
    {
        int length;
        bool cut;
    };

    for (const auto& c : { Case { 10800, false }, Case { 10801, true } })
    {
        SCOPED_TRACE (c.length);
        Channels input { std::vector<float> ((size_t) c.length) };
        for (int i = 0; i < c.length; ++i)
            input[0][(size_t) i] = exactValue (0, i);

        const auto file = write ("long.wav", input, 1.0);
        const auto take = takefiles::readTakeAudio (file);
        ASSERT_TRUE (take.ok()) << take.error;
        EXPECT_EQ (take.cut, c.cut);
        ASSERT_EQ (take.channel0.size(), 10800u);
        input[0].resize (10800);
        EXPECT_EQ (take.channel0, input[0]);
        EXPECT_EQ (takefiles::analysisNameOf (file, take.cut), c.cut ? "long.wav (its first 3 hours only)" : "long.wav");
    }
}

TEST_F (TakeFilesTest, NamesComeFromTheFileNotFromBackslashes)
{
    struct Case
    {
        const char* path;
        const char* takeName;
        const char* analysisName;
    };

    const Case cases[] = {
        { "/takes/My Take.v2.wav", "My Take.v2", "My Take.v2.wav" },
        { "/takes/verse\\one.flac", "verse\\one", "verse\\one.flac" },
        { "/takes.d/noextension", "noextension", "noextension" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const juce::File file (c.path);
        EXPECT_EQ (takefiles::takeNameOf (file), c.takeName);
        EXPECT_EQ (takefiles::analysisNameOf (file, false), c.analysisName);
    }
    EXPECT_EQ (takefiles::analysisNameOf (juce::File ("/takes/a.mp3"), true), "a.mp3 (its first 3 hours only)");
}

// A 16-bit WAV header followed by dataBytes bytes of audio, with the data
// chunk claiming claimedDataBytes.
juce::MemoryBlock wavBytes (uint32_t claimedDataBytes, int dataBytes, uint32_t rate = 48000, int channels = 1)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    out.writeInt ((int) rate * 2 * channels);
    out.writeShort ((short) (2 * channels));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) claimedDataBytes);
    for (int i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (i * 37));
    return out.getMemoryBlock();
}

// A 16-bit mono 48 kHz AIFF with its sound chunk (dataBytes bytes) before
// its common chunk, which claims claimedFrames frames.
juce::MemoryBlock aiffBytes (int claimedFrames, int dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    out.writeIntBigEndian (4 + 16 + dataBytes + 26);
    out.write ("AIFF", 4);
    out.write ("SSND", 4);
    out.writeIntBigEndian (8 + dataBytes);
    out.writeIntBigEndian (0); // offset
    out.writeIntBigEndian (0); // block size
    for (int i = 0; i < dataBytes; ++i)
        out.writeByte ((char) (i * 37));
    out.write ("COMM", 4);
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (1);
    out.writeIntBigEndian (claimedFrames);
    out.writeShortBigEndian (16);
    const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 }; // 80-bit extended
    out.write (rate48k, sizeof rate48k);
    return out.getMemoryBlock();
}

TEST_F (TakeFilesTest, ImpossibleLengthsAreRefusedBeforeAnyLargeAllocation)
{
    // Plain samples. A WAV data chunk longer than the file is refused by the
    // reader itself (as no audio); an AIFF whose sound chunk comes before its
    // common chunk gets the claimed frame count through, and is refused here.
    for (auto claimed : { 0xFFFFFFF0u, 0x7FFFFFF0u })
    {
        SCOPED_TRACE (claimed);
        const auto wav = takefiles::readTakeAudio (writeBytes ("claims.wav", wavBytes (claimed, 56)));
        EXPECT_FALSE (wav.ok());
        EXPECT_TRUE (wav.error.startsWith ("\"claims.wav\" cannot be opened: ")) << wav.error;
        EXPECT_TRUE (wav.channel0.empty());
    }

    const auto aiff = takefiles::readTakeAudio (writeBytes ("claims.aiff", aiffBytes (0x7FFFFFF0, 56)));
    EXPECT_FALSE (aiff.ok());
    EXPECT_EQ (aiff.error, "\"claims.aiff\" cannot be opened: its header claims an impossible length (the file is damaged).");
    EXPECT_TRUE (aiff.channel0.empty());
    EXPECT_TRUE (takefiles::readTakeAudio (writeBytes ("honest.aiff", aiffBytes (28, 56))).ok());

    // The honest version of the same file reads.
    EXPECT_TRUE (takefiles::readTakeAudio (writeBytes ("honest.wav", wavBytes (56, 56))).ok());

    // Compressed: a FLAC whose stream info claims 2^32 - 1 samples.
    const auto flacFile = write ("claims.flac", exactChannels (1, 4096), 48000.0, 16);
    juce::MemoryBlock flac;
    ASSERT_TRUE (flacFile.loadFileAsData (flac));
    ASSERT_GT (flac.getSize(), 26u);
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (flac.getData()), 4), "fLaC");
    for (size_t i = 22; i < 26; ++i) // the low 32 bits of the total sample count
        flac[i] = (char) 0xff;
    const auto claimsFlac = takefiles::readTakeAudio (writeBytes ("claims.flac", flac));
    EXPECT_FALSE (claimsFlac.ok());
    EXPECT_TRUE (claimsFlac.error.contains ("header claims an impossible length")) << claimsFlac.error;
}

TEST_F (TakeFilesTest, UnreadableFilesFailWithAReason)
{
    struct Case
    {
        juce::File file;
        const char* reason;
    };

    juce::MemoryBlock text;
    text.append ("this is not audio at all, only some words", 41);

    const Case cases[] = {
        { folder->getChildFile ("missing.wav"), "does not exist" },
        { writeBytes ("words.wav", text), "not in an audio format that can be read" },
        { writeBytes ("words.txt", text), "not in an audio format that can be read" },
        { writeBytes ("take.m4a", text), "m4a files cannot be read on this system" },
        { writeBytes ("take.CAF", text), "caf files cannot be read on this system" },
        { writeBytes ("empty.wav", wavBytes (0, 0)), "holds no audio" },
        { writeBytes ("fast.wav", wavBytes (56, 56, 2000000)), "its sample rate (2000000 Hz) is not possible" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto take = takefiles::readTakeAudio (c.file);
        EXPECT_FALSE (take.ok());
        EXPECT_TRUE (take.error.startsWith ("\"" + c.file.getFileName() + "\" cannot be opened: ")) << take.error;
        EXPECT_TRUE (take.error.contains (c.reason)) << take.error;
        EXPECT_TRUE (take.channel0.empty());
        EXPECT_EQ (take.fingerprint, 0u);
    }
}
} // namespace

namespace
{
// The bytes of a file of which those from failFrom on cannot be read, as on
// a disk error: reads stop there while the length stays the file's.
class FailingStream final : public juce::InputStream
{
public:
    FailingStream (juce::MemoryBlock content, juce::int64 failFrom) : bytes (std::move (content)), limit (failFrom) {}

    juce::int64 getTotalLength() override { return (juce::int64) bytes.getSize(); }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override
    {
        position = juce::jlimit ((juce::int64) 0, getTotalLength(), p);
        return true;
    }
    int read (void* destination, int count) override
    {
        const auto available = std::max ((juce::int64) 0, std::min (limit, getTotalLength()) - position);
        const auto n = (int) std::min ((juce::int64) std::max (count, 0), available);
        std::memcpy (destination, static_cast<const char*> (bytes.getData()) + position, (size_t) n);
        position += n;
        return n;
    }

private:
    juce::MemoryBlock bytes;
    juce::int64 limit, position = 0;
};

// A 441 Hz tone, which every coder keeps as sound.
Channels toneChannels (int length, double rate)
{
    Channels channels (1, std::vector<float> ((size_t) length));
    for (int i = 0; i < length; ++i)
        channels[0][(size_t) i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 441.0 * i / rate);
    return channels;
}
} // namespace

TEST_F (TakeFilesTest, AReadErrorPartWayFailsTheOpen)
{
    for (const char* name : { "broken.wav", "broken.flac" })
    {
        SCOPED_TRACE (name);
        const auto file = write (name, toneChannels (96000, 48000.0), 48000.0, 16);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto opener = [&bytes] (juce::int64 failFrom)
        {
            return [&bytes, failFrom] (const juce::File&) { return std::make_unique<FailingStream> (bytes, failFrom); };
        };

        EXPECT_TRUE (takefiles::readTakeAudio (file, opener ((juce::int64) bytes.getSize())).ok()); // every byte there

        const auto take = takefiles::readTakeAudio (file, opener ((juce::int64) bytes.getSize() / 2));
        EXPECT_FALSE (take.ok());
        EXPECT_EQ (take.error, "\"" + juce::String (name) + "\" cannot be opened: reading it failed part way (a disk or file error).");
        EXPECT_TRUE (take.channel0.empty());
    }
}

TEST_F (TakeFilesTest, ACompressedHeaderClaimingMoreThanTheDataIsRefusedWhenTheDataEnds)
{
    // A FLAC of 4096 samples at 8 kHz whose stream info claims more. Within
    // the last block the missing samples are kept as silence; a claim of
    // hours (which the file's size alone cannot rule out) is refused once
    // the decoder has nothing left, after a few blocks of memory.
    const auto flacFile = write ("short.flac", toneChannels (4096, 8000.0), 8000.0, 16);
    juce::MemoryBlock flac;
    ASSERT_TRUE (flacFile.loadFileAsData (flac));
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (flac.getData()), 4), "fLaC");

    struct Case
    {
        uint32_t claimed;
        bool opens;
    };
    const auto hours = (uint32_t) std::min<size_t> (flac.getSize() * 8000, 8000u * 10800u);
    ASSERT_GT (hours, 8000u * 600u);
    for (const auto& c : { Case { 5000, true }, Case { hours, false } })
    {
        SCOPED_TRACE (c.claimed);
        for (int i = 0; i < 4; ++i) // the low 32 bits of the total sample count, big-endian
            flac[(size_t) (22 + i)] = (char) ((c.claimed >> (24 - 8 * i)) & 0xff);
        const auto take = takefiles::readTakeAudio (writeBytes ("claims-more.flac", flac));
        EXPECT_EQ (take.ok(), c.opens) << take.error;
        if (c.opens)
        {
            ASSERT_EQ (take.channel0.size(), (size_t) c.claimed);
            EXPECT_GT (std::abs (take.channel0[1000]), 0.0f);
            EXPECT_EQ (take.channel0[4500], 0.0f);
        }
        else
        {
            EXPECT_EQ (take.error, "\"claims-more.flac\" cannot be opened: its header claims an impossible length (the file is damaged).");
        }
    }
}

namespace
{
// A FLAC stream info block claiming the rate, channels and length, followed
// by dataBytes bytes of zeros in place of frames.
juce::MemoryBlock flacClaiming (uint32_t rate, int channels, uint64_t samples, int dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    out.writeIntBigEndian ((int) (0x80000000u | 34u)); // the last metadata block: stream info, 34 bytes
    out.writeShortBigEndian (4096);                     // block sizes
    out.writeShortBigEndian (4096);
    out.writeRepeatedByte (0, 6); // frame sizes unknown
    const auto packed = ((uint64_t) rate << 44) | ((uint64_t) (channels - 1) << 41) | ((uint64_t) 15 << 36) | samples;
    out.writeInt64BigEndian ((juce::int64) packed);
    out.writeRepeatedByte (0, 16 + (size_t) dataBytes); // no checksum, then the "frames"
    return out.getMemoryBlock();
}

// MPEG-1 layer III frames of silence at 128 kbit/s (no padding needed at
// 48 and 32 kHz): a frame header, zeroed side information (nothing from the
// bit reservoir, no coded values) and zeroed main data. Each decodes to 1152
// silent samples per channel. With tagged, an empty ID3v2 tag comes first.
juce::MemoryBlock silentMp3 (int frames, int rate, bool stereo, bool tagged)
{
    const int rateIndex = rate == 48000 ? 1 : 2; // 32 kHz
    const int frameBytes = 144 * 128000 / rate;
    juce::MemoryOutputStream out;
    if (tagged)
    {
        const uint8_t tag[10] = { 'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10 }; // version 2.4, 10 bytes of padding
        out.write (tag, sizeof tag);
        out.writeRepeatedByte (0, 10);
    }
    for (int f = 0; f < frames; ++f)
    {
        const uint8_t header[4] = { 0xff, 0xfb, (uint8_t) (0x90 | (rateIndex << 2)), (uint8_t) (stereo ? 0x00 : 0xc0) };
        out.write (header, sizeof header);
        out.writeRepeatedByte (0, (size_t) frameBytes - sizeof header);
    }
    return out.getMemoryBlock();
}
} // namespace

TEST_F (TakeFilesTest, Mp3FramesReadAtTheirRateAndLength)
{
    struct Case
    {
        const char* name;
        int frames, rate;
        bool stereo, tagged;
    };

    const Case cases[] = {
        { "stereo.mp3", 20, 48000, true, false },
        { "tagged.mp3", 7, 32000, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto take = takefiles::readTakeAudio (writeBytes (c.name, silentMp3 (c.frames, c.rate, c.stereo, c.tagged)));
        ASSERT_TRUE (take.ok()) << take.error;
        EXPECT_EQ (take.fileRate, (double) c.rate);
        EXPECT_EQ (take.hasSide, c.stereo);
        ASSERT_EQ (take.channel0.size(), (size_t) c.frames * 1152);
        EXPECT_EQ (take.channel1.size(), c.stereo ? take.channel0.size() : 0u);
        EXPECT_EQ (take.channel0, std::vector<float> (take.channel0.size(), 0.0f));
    }
}

TEST_F (TakeFilesTest, HostileFilesAreRefusedWithoutLargeAllocations)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        const char* reason; // part of the error; empty: any refusal
    };

    const Case cases[] = {
        { "frame.mp3", hostileaudio::mp3FrameStart(), "" },
        { "signbit.wav", hostileaudio::extensibleWav (0x80000000u, 2, -1), "holds no audio" },
        { "unnamed.wav", hostileaudio::extensibleWav (0, 200, 1), "more channels than can be read (200)" },
        { "wide.wav", wavBytes (6000, 6000, 48000, 3000), "more channels than can be read (3000)" },
        // 40 KB claiming 60 million frames of 8 channels at 999,999 Hz.
        { "fast.flac", flacClaiming (999999, 8, 60000000, 40000), "its header claims an impossible length" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = writeBytes (c.name, c.bytes);
        AllocationCounter::Scope allocations;
        const auto take = takefiles::readTakeAudio (file);
        EXPECT_LT (allocations.largestAllocation(), (size_t) 16 << 20);
        EXPECT_FALSE (take.ok());
        EXPECT_TRUE (take.error.startsWith ("\"" + juce::String (c.name) + "\" cannot be opened: ")) << take.error;
        EXPECT_TRUE (take.error.contains (c.reason)) << take.error;
        EXPECT_TRUE (take.channel0.empty());
    }
}

TEST_F (TakeFilesTest, AWavMaskWithUnknownSpeakersReadsAsStored)
{
    constexpr int length = 300;
    for (uint32_t mask : { 0x3u, 0x80000000u, 0x80000003u, 0xffffffffu, 0x40000u })
    {
        SCOPED_TRACE (mask);
        const auto take = takefiles::readTakeAudio (writeBytes ("mask.wav", hostileaudio::extensibleWav (mask, 2, length)));
        ASSERT_TRUE (take.ok()) << take.error;
        ASSERT_EQ (take.channel0.size(), (size_t) length);
        for (int i = 0; i < length; ++i)
        {
            const auto left = (float) (((i * 7) % 64) - 32) / 128.0f, right = (float) (((i * 7 + 13) % 64) - 32) / 128.0f;
            ASSERT_EQ (take.channel0[(size_t) i], (left + right) / 2.0f) << "sample " << i;
            ASSERT_EQ (take.channel1[(size_t) i], (left - right) / 2.0f) << "sample " << i;
        }
    }
}

TEST_F (TakeFilesTest, ACompressedFileEndingInLongSilenceReadsWhole)
{
    // Fifty seconds of digital silence compress to a few hundred bytes, all
    // taken in by the decoder long before they are decoded: none of it is
    // mistaken for the padding after the data ends.
    auto input = toneChannels (4096, 8000.0);
    input[0].resize (4096 + 400000, 0.0f);
    const auto take = takefiles::readTakeAudio (write ("quiet-end.flac", input, 8000.0, 16));
    ASSERT_TRUE (take.ok()) << take.error;
    ASSERT_EQ (take.channel0.size(), input[0].size());
    EXPECT_GT (std::abs (take.channel0[1000]), 0.0f);
    EXPECT_EQ (take.channel0.back(), 0.0f);
}
