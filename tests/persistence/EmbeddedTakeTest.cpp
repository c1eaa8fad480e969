/*
 * Encodes a take's audio to a FLAC block for the state blob, reads it back and checks that the
 * result is either right or refused. embeddedBlockFor picks what a save writes: the complete take,
 * the block read last, or nothing. readEmbeddedBlock takes the size, the stream and the level
 * divisor from a blob and must match them to an analysis. The helpers build takes and blobs, and
 * frameworkDecode gives a second decoding to compare with. The tests share the "embedTake"
 * setting, which the fixture turns on before each one.
 */
#include <gtest/gtest.h>

#include "BlobBytes.h"
#include "core/Settings.h"
#include "CutPoints.h"
#include "persistence/EmbeddedTake.h"
#include "processor/VelmoraVocalProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cstring>
#include <random>

namespace
{
constexpr double kRate = 8000.0;
constexpr float quantum = 1.0f / 8388608.0f; // one step of 24 bits

// step is the phase advance per sample in radians, so two channels with different steps cannot be
// mistaken for each other.
std::shared_ptr<std::vector<float>> tone (double seconds, float peak, double step = 0.05)
{
    auto samples = std::make_shared<std::vector<float>> ((size_t) (seconds * kRate));
    for (size_t i = 0; i < samples->size(); ++i)
        (*samples)[i] = peak * (float) std::sin (step * (double) i);
    return samples;
}

// Only the id and the duration are set; the duration is what a block's length is held against.
std::shared_ptr<AnalysisResult> takeOf (double seconds)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = seconds;
    return r;
}

// A take ready to be saved: its audio is complete and no block read earlier is attached. Tests
// change single fields of the result to reach the other paths.
TakeAudioSources leadWith (const std::shared_ptr<AnalysisResult>& r, std::shared_ptr<std::vector<float>> main,
                           std::shared_ptr<std::vector<float>> side = nullptr)
{
    TakeAudioSources sources;
    sources.lead = std::make_shared<const Retuner::Posted> (Retuner::Posted { r, std::move (main), std::move (side), kRate, {} });
    sources.takeComplete = true;
    return sources;
}

/** The block as it stands in a blob of the current version, decoded for r. */
std::shared_ptr<VelmoraVocalProcessor::Embedded> decoded (const EmbeddedBlock& block, const AnalysisResult& r, int version = 39)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) block.flac->getSize());
    out.write (block.flac->getData(), block.flac->getSize());
    // Blobs before version 35 hold no divisor, so the reader must not expect these four bytes
    // there.
    if (version >= 35)
        out.writeFloat (block.levelDivisor);
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    return readEmbeddedBlock (in, version, r);
}

// Layout: int32 size, the FLAC bytes, float32 divisor. The size is taken from flac itself, so a
// shortened stream still gets a size that agrees with it.
juce::MemoryBlock blobOf (const juce::MemoryBlock& flac, float divisor)
{
    BlobBytes b;
    b.i32 ((int32_t) flac.getSize()).raw (flac.getData(), flac.getSize()).f32 (divisor);
    return b.block();
}

std::shared_ptr<VelmoraVocalProcessor::Embedded> read (const juce::MemoryBlock& blob, const AnalysisResult& r)
{
    juce::MemoryInputStream in (blob, false);
    return readEmbeddedBlock (in, 39, r);
}

/** The whole stream decoded by the framework's FLAC reader, times divisor. */
VelmoraVocalProcessor::Embedded frameworkDecode (const juce::MemoryBlock& flac, float divisor)
{
    juce::FlacAudioFormat format;
    // The reader owns the input stream, but the stream only refers to flac's bytes, so flac has to
    // outlive the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::MemoryInputStream (flac, false), true));
    VelmoraVocalProcessor::Embedded take;
    if (reader == nullptr)
        return take;
    take.main.resize ((size_t) reader->lengthInSamples);
    // Left empty for one channel, as a decoded mono take has it, so the side vectors can be
    // compared in both cases.
    take.side.resize (reader->numChannels == 2 ? take.main.size() : 0);
    float* channels[] = { take.main.data(), take.side.empty() ? nullptr : take.side.data() };
    reader->read (channels, (int) reader->numChannels, 0, (int) take.main.size());
    for (auto* channel : { &take.main, &take.side })
        for (auto& x : *channel)
            x *= divisor;
    return take;
}

/** A last metadata block header and a STREAMINFO of 24-bit samples (38 bytes). */
std::array<uint8_t, 38> streamInfo (uint32_t rate, unsigned channels, uint64_t samples)
{
    // Offsets are written as 4 + n, where n counts from the start of STREAMINFO after its 4-byte
    // header. Fields not set below stay zero.
    std::array<uint8_t, 38> b {};
    b[0] = 0x80; // the last metadata block, of type 0
    b[3] = 34;
    b[4 + 0] = 0x10; // blocks of 4096 samples
    b[4 + 2] = 0x10;
    // Eight bytes pack 20 bits of rate, 3 of channels - 1, 5 of bits per sample - 1 and 36 of
    // sample count, high bits first. For 48000 Hz (0xBB80), two channels and 24 bits they begin
    // 0x0B, 0xB8, 0x03, 0x70; the low half of 0x70 is the top of the count.
    b[4 + 10] = (uint8_t) (rate >> 12);
    b[4 + 11] = (uint8_t) (rate >> 4);
    b[4 + 12] = (uint8_t) (((rate & 0x0f) << 4) | ((channels - 1) << 1) | (23 >> 4));
    b[4 + 13] = (uint8_t) (((23 & 0x0f) << 4) | ((samples >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        b[4 + 14 + (size_t) i] = (uint8_t) (samples >> (24 - 8 * i));
    return b;
}

// Reports the largest error once instead of one failure per sample. A length mismatch ends this
// helper, not the test that called it.
void expectNear (const std::vector<float>& got, const std::vector<float>& want, float tolerance)
{
    ASSERT_EQ (got.size(), want.size());
    float worst = 0.0f;
    for (size_t i = 0; i < got.size(); ++i)
        worst = std::max (worst, std::abs (got[i] - want[i]));
    EXPECT_LE (worst, tolerance);
}

struct EmbeddedTake : ::testing::Test
{
    VelmoraVocalProcessor p;
    std::shared_ptr<AnalysisResult> r = takeOf (1.0);
    // Settings is one instance for the whole process, so each test sets the value instead of
    // relying on what an earlier one left.
    EmbeddedTake() { Settings::instance().set ("embedTake", true); }
};
} // namespace

TEST_F (EmbeddedTake, ALoudTakeIsDividedDownAndComesBackAtFullLevel)
{
    struct Case { float peak; float divisor; };
    // The expected divisors fit peak / 0.999, but not below 1: a peak of 0.999 is stored as it is,
    // and 1.998 / 0.999 gives 2.
    for (const auto& c : { Case { 0.5f, 1.0f }, Case { 0.999f, 1.0f }, Case { 1.998f, 2.0f } })
    {
        VelmoraVocalProcessor q;
        const auto main = tone (1.0, c.peak), side = tone (1.0, 0.25f * c.peak, 0.031);
        const auto block = embeddedBlockFor (q, *r, leadWith (r, main, side));
        ASSERT_TRUE (block.chosen);
        EXPECT_FLOAT_EQ (block.levelDivisor, c.divisor) << c.peak;

        const auto take = decoded (block, *r);
        ASSERT_NE (take, nullptr);
        EXPECT_EQ (take->sampleRate, kRate);
        EXPECT_FLOAT_EQ (take->levelDivisor, c.divisor);
        EXPECT_EQ (take->flac, *block.flac);
        // An error of one 24-bit step in the stored sample grows with the divisor on the way back:
        // 2 / 8388608 for the loudest case.
        expectNear (take->main, *main, c.divisor * quantum);
        expectNear (take->side, *side, c.divisor * quantum);
    }
}

TEST_F (EmbeddedTake, TwoSavesEncodeOnceAndGiveTheSameBlock)
{
    const auto sources = leadWith (r, tone (1.0, 0.5f));
    const auto first = embeddedBlockFor (p, *r, sources);
    {
        // A second encoding would replace this marker.
        const std::lock_guard<std::mutex> lock (p.takeFlacLock);
        // The same pointer, not just equal bytes: the save keeps its block in the processor for
        // the next one.
        EXPECT_EQ (p.takeFlac, first.flac);
        p.takeFlac = std::make_shared<const juce::MemoryBlock> ("cached", 6);
    }
    // Getting the marker back shows that the second save took the kept block without encoding.
    EXPECT_EQ (*embeddedBlockFor (p, *r, sources).flac, juce::MemoryBlock ("cached", 6));

    // New channel vectors (the same samples) are a new take: encoded again.
    const auto again = embeddedBlockFor (p, *r, leadWith (r, std::make_shared<std::vector<float>> (*sources.lead->audio)));
    // Equal to the first block and not to the marker, so the audio was encoded anew, with the same
    // bytes as result.
    EXPECT_EQ (*again.flac, *first.flac);
}

TEST_F (EmbeddedTake, ASideChannelOfAnotherLengthIsLeftOut)
{
    const auto main = tone (1.0, 0.5f);
    // One sample short, 7999 against 8000. The side is dropped whole, neither padded nor allowed
    // to spoil the main channel.
    auto side = std::make_shared<std::vector<float>> (main->size() - 1, 0.1f);
    const auto take = decoded (embeddedBlockFor (p, *r, leadWith (r, main, side)), *r);
    ASSERT_NE (take, nullptr);
    EXPECT_TRUE (take->side.empty());
    expectNear (take->main, *main, quantum);
}

TEST_F (EmbeddedTake, NonFiniteSamplesAreStoredAsSilence)
{
    auto main = tone (1.0, 0.5f);
    (*main)[10] = std::numeric_limits<float>::quiet_NaN();
    (*main)[20] = std::numeric_limits<float>::infinity();
    (*main)[30] = -std::numeric_limits<float>::infinity();
    const auto block = embeddedBlockFor (p, *r, leadWith (r, main));
    EXPECT_FLOAT_EQ (block.levelDivisor, 1.0f); // the infinities do not count in the peak
    const auto take = decoded (block, *r);
    ASSERT_NE (take, nullptr);
    for (size_t i : { 10u, 20u, 30u })
        EXPECT_EQ (take->main[i], 0.0f);
    // A finite sample near the replaced ones keeps its value.
    EXPECT_NEAR (take->main[40], (*main)[40], quantum);
}

TEST_F (EmbeddedTake, NothingIsEmbeddedWhereTheTakeComesBackOtherwise)
{
    const auto sources = leadWith (r, tone (1.0, 0.5f));
    // One second long like the analysis, so this block would pass for length. With a complete take
    // beside it, both sources are available and only the case's own condition can stop them.
    auto rewritten = std::make_shared<VelmoraVocalProcessor::Embedded>();
    rewritten->main.assign (8000, 0.0f);
    rewritten->sampleRate = kRate;
    rewritten->flac = juce::MemoryBlock ("read last", 9);

    struct Case { const char* what; bool embed, standalone, ara; };
    for (const auto& c : { Case { "embedTake off", false, false, false }, Case { "standalone", true, true, false },
                           Case { "ARA-composed", true, false, true } })
    {
        Settings::instance().set ("embedTake", c.embed);
        VelmoraVocalProcessor q;
        q.standalone = c.standalone;
        q.araComposed = c.ara;
        auto withRead = sources;
        withRead.embedded = rewritten;
        const auto block = embeddedBlockFor (q, *r, withRead);
        EXPECT_FALSE (block.chosen) << c.what;
        // Null here means that nothing was chosen; an encode that fails gives an empty block
        // instead.
        EXPECT_EQ (block.flac, nullptr) << c.what;
    }
    Settings::instance().set ("embedTake", true);
}

TEST_F (EmbeddedTake, ABlockReadLastIsWrittenBackUntilTheTakeIsComplete)
{
    auto read = std::make_shared<VelmoraVocalProcessor::Embedded>();
    // 1.4 s against an analysis of 1 s: a difference of 0.4 s is still accepted.
    read->main.assign ((size_t) (1.4 * kRate), 0.0f);
    read->sampleRate = kRate;
    read->flac = juce::MemoryBlock ("read last", 9);
    read->levelDivisor = 1.5f;

    auto sources = leadWith (r, tone (1.0, 0.5f));
    sources.takeComplete = false;
    sources.embedded = read;
    const auto block = embeddedBlockFor (p, *r, sources);
    EXPECT_TRUE (block.chosen);
    // The bytes are not FLAC, so getting them back unchanged shows that the block is passed on
    // without being decoded or encoded again.
    EXPECT_EQ (*block.flac, read->flac);
    EXPECT_EQ (block.levelDivisor, 1.5f);

    // 0.6 s off the analysis: not this take's audio.
    read->main.assign ((size_t) (1.6 * kRate), 0.0f);
    // sources.embedded points to the same object as read, so it sees the new length. The lead's
    // own tone is not used in its place, since takeComplete is false.
    EXPECT_FALSE (embeddedBlockFor (p, *r, sources).chosen);
}

TEST_F (EmbeddedTake, ADecodedBlockMustFitTheAnalysis)
{
    const auto block = embeddedBlockFor (p, *r, leadWith (r, tone (1.0, 1.998f)));
    // The block holds 1 s: 0.5 s of difference is still accepted, 0.6 s is refused whether the
    // analysis is longer or shorter.
    EXPECT_NE (decoded (block, *takeOf (1.5)), nullptr);
    EXPECT_EQ (decoded (block, *takeOf (1.6)), nullptr);
    EXPECT_EQ (decoded (block, *takeOf (0.4)), nullptr);

    // Before the divisor was stored: read with 1.0.
    const auto old = decoded (block, *r, 34);
    ASSERT_NE (old, nullptr);
    EXPECT_EQ (old->levelDivisor, 1.0f);
    // The tone of peak 1.998 was stored divided by 2, and without the divisor it stays at a peak
    // of 0.999. Sample 31 is close to the crest, where a wrong scale shows most.
    EXPECT_NEAR (old->main[31], 0.999f * std::sin (0.05f * 31.0f), 2.0f * quantum);
}

TEST_F (EmbeddedTake, ASizeThatDoesNotFitEndsTheBlob)
{
    // Nothing, a negative size, and more than the 11 bytes that follow.
    for (int32_t size : { 0, -5, 1000 })
    {
        juce::MemoryOutputStream out;
        out.writeInt (size);
        out.write ("a few bytes", 11);
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        EXPECT_EQ (readEmbeddedBlock (in, 39, *r), nullptr);
        // The stream is left at its end, so a caller reading on finds no data instead of taking
        // leftover block bytes for later fields.
        EXPECT_TRUE (in.isExhausted()) << size;
    }

    // A short size field reads as 0.
    juce::MemoryInputStream shortSize ("\x05\x00", 2, false);
    EXPECT_EQ (readEmbeddedBlock (shortSize, 39, *r), nullptr);
    EXPECT_TRUE (shortSize.isExhausted());
}

TEST_F (EmbeddedTake, EveryCutIsRefusedAndTheWholeBlockReadsBackExactly)
{
    for (const bool withSide : { false, true })
    {
        VelmoraVocalProcessor q;
        const auto block = embeddedBlockFor (q, *r, leadWith (r, tone (1.0, 1.5f), withSide ? tone (1.0, 0.2f, 0.02) : nullptr));
        const auto& flac = *block.flac;
        const auto whole = blobOf (flac, block.levelDivisor);
        const auto want = frameworkDecode (flac, block.levelDivisor);
        // frameworkDecode returns an empty take when it cannot open the stream; this stops the
        // comparisons below from passing on nothing.
        ASSERT_EQ (want.main.size(), 8000u);

        const auto take = read (whole, *r);
        ASSERT_NE (take, nullptr);
        // Exact equality, with no tolerance: both decodings start from the same stored integers
        // and the same divisor.
        EXPECT_EQ (take->main, want.main);
        EXPECT_EQ (take->side, want.side);
        EXPECT_EQ (take->sampleRate, kRate);
        EXPECT_EQ (take->flac, flac);
        EXPECT_EQ (take->levelDivisor, block.levelDivisor);

        // The blob cut anywhere: the size no longer fits what is left.
        for (const auto cut : cutPoints (whole.getSize()))
        {
            // The last four cuts keep the whole FLAC stream and lose only bytes of the divisor;
            // they must be refused too.
            juce::MemoryInputStream in (whole.getData(), cut, false);
            ASSERT_EQ (readEmbeddedBlock (in, 39, *r), nullptr) << cut;
            EXPECT_TRUE (in.isExhausted());
        }

        // The FLAC stream itself cut, with a size and a divisor that fit.
        for (const auto cut : cutPoints (flac.getSize()))
        {
            // The size field is written from the shortened stream, so the blob is consistent and
            // only the decoding can notice the loss.
            const auto blob = blobOf (juce::MemoryBlock (flac.getData(), cut), block.levelDivisor);
            juce::MemoryInputStream in (blob, false);
            ASSERT_EQ (readEmbeddedBlock (in, 39, *r), nullptr) << cut << " of " << flac.getSize() << (withSide ? ", two channels" : "");
            EXPECT_TRUE (in.isExhausted()); // the divisor was read after the block
        }
    }
}

TEST_F (EmbeddedTake, DamagedBlocksAreRefusedOrReadBackExactly)
{
    const auto block = embeddedBlockFor (p, *r, leadWith (r, tone (1.0, 0.5f), tone (1.0, 0.2f, 0.02)));
    const auto whole = blobOf (*block.flac, block.levelDivisor);
    const auto want = frameworkDecode (*block.flac, block.levelDivisor);
    const auto* bytes = static_cast<const char*> (whole.getData());
    const auto size = whole.getSize();

    // A fixed seed gives the same damage on every run, so a round number in a failure message can
    // be reproduced.
    std::mt19937 random (7);
    std::vector<char> damaged (bytes, bytes + size);
    for (int round = 0; round < 300; ++round)
    {
        std::copy (bytes, bytes + size, damaged.begin());
        const int flips = 1 + (int) (random() % 8);
        for (int f = 0; f < flips; ++f)
        {
            // Reaches from offset 4 to size - 5, which leaves the size field in front and the
            // divisor at the end intact.
            const auto at = 4 + random() % (size - 8); // inside the FLAC stream
            // The XOR value is 1 to 255, so each hit changes its byte, though a second hit on the
            // same place can undo it.
            damaged[at] = (char) (damaged[at] ^ (char) (1 + random() % 255));
        }
        juce::MemoryInputStream in (damaged.data(), damaged.size(), false);
        const auto take = readEmbeddedBlock (in, 39, *r);
        // Refusal is a valid outcome. A take that does come back must match the undamaged one in
        // every sample.
        if (take == nullptr)
            continue;
        EXPECT_EQ (take->main, want.main) << "round " << round;
        EXPECT_EQ (take->side, want.side) << "round " << round;
        EXPECT_EQ (take->sampleRate, kRate) << "round " << round;
    }
}

TEST_F (EmbeddedTake, AClaimTheBlockCannotHoldIsRefusedBeforeAnyAllocation)
{
    struct Case
    {
        const char* what;
        uint32_t rate;
        unsigned channels;
        uint64_t samples;
    };
    // Samples times channels above 16384 per byte of the 46-byte block.
    const Case cases[] = { { "three hours of two channels at 48 kHz", 48000, 2, 518400000 },
                           { "50 s of two channels at 8 kHz", 8000, 2, 400000 },
                           { "95 s of one channel at 8 kHz", 8000, 1, 760000 } };
    for (const auto& c : cases)
    {
        BlobBytes flac;
        flac.raw ("fLaC", 4).raw (streamInfo (c.rate, c.channels, c.samples).data(), 38).raw ("\xff\xf8\x00\x00", 4);
        ASSERT_EQ (flac.size(), 46u);
        // The analysis gets the claimed duration, so the length check cannot be what refuses the
        // block.
        EXPECT_EQ (read (blobOf (flac.block(), 1.0f), *takeOf ((double) c.samples / c.rate)), nullptr) << c.what;
    }
}

TEST_F (EmbeddedTake, AClaimLongerThanTheFramesIsRefused)
{
    const auto block = embeddedBlockFor (p, *r, leadWith (r, tone (1.0, 0.5f), tone (1.0, 0.2f, 0.02)));
    for (const double seconds : { 1.4, 1000.0 })
    {
        // The length of a longer take in the stream info, the frames of this one.
        auto flac = *block.flac;
        // STREAMINFO starts at byte 8, after the 4-byte marker and its header. The five bytes from
        // its byte 13 hold the sample count, sharing the first with the sample size; 1.4 s claims
        // 11200 samples where the frames hold 8000.
        std::memcpy (static_cast<char*> (flac.getData()) + 8 + 13, streamInfo (8000, 2, (uint64_t) (seconds * kRate)).data() + 4 + 13, 5);
        EXPECT_EQ (read (blobOf (flac, 1.0f), *takeOf (seconds)), nullptr) << seconds;
    }
}

TEST_F (EmbeddedTake, AFailedEncodeCarriesNoDivisor)
{
    // Leaves a divisor of 2 in the processor's cache, so a value carried over into the failed save
    // would show below.
    const auto loud = embeddedBlockFor (p, *r, leadWith (r, tone (1.0, 1.998f)));
    ASSERT_FLOAT_EQ (loud.levelDivisor, 2.0f);

    // A new take at a rate FLAC cannot store: nothing is embedded, and the
    // cache holds no divisor for its empty block.
    auto sources = leadWith (r, tone (1.0, 1.998f));
    // FLAC keeps the rate in 20 bits, at most 1048575, and 2000000 does not fit.
    sources.lead = std::make_shared<const Retuner::Posted> (Retuner::Posted { r, sources.lead->audio, nullptr, 2.0e6, {} });
    const auto failed = embeddedBlockFor (p, *r, sources);
    ASSERT_NE (failed.flac, nullptr);
    EXPECT_EQ (failed.flac->getSize(), 0u);
    EXPECT_EQ (failed.levelDivisor, 1.0f);
    const std::lock_guard<std::mutex> lock (p.takeFlacLock);
    EXPECT_EQ (p.takeFlacDivisor, 1.0f);
}
