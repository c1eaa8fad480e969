/*
 * Checks the disk cache that keeps a take's audio as a WAV file named after a hash of its
 * analysis. Files are written with writeTakeCache and, where the format matters, read back by
 * readWav, which does not go through readTakeCacheFile, so writing and reading are tested apart.
 * The last two tests go through a whole processor: timerCallback brings back the audio of an
 * analysis that waits for it, and saveLinkTake stores a take. The tests that write share one
 * folder under the tests' home, so each clears it at its start and end, and they must not run at
 * the same time in one home.
 */
#include <gtest/gtest.h>

#include "LinkFixtures.h"
#include "core/HostileAudioBytes.h"
#include "link/LinkTakeCache.h"
#include "persistence/EmbeddedTake.h"

#include <cstring>
#include <sstream>

using namespace linktest;

namespace
{
// A low rate keeps files small and sums easy: one second is 8000 samples, and 2 s on the timeline
// is sample 16000.
constexpr double kRate = 8000.0;

// The take key as the cache names files, computed here on its own: FNV-1a
// over the bytes with the cache's own offset basis.
uint64_t keyWrittenApart (double start, double duration, const std::vector<std::pair<float, float>>& frames)
{
    // The order of the appends is the layout of the hashed bytes: start, duration, then f0 and rms
    // of each frame, in the machine's own byte order. Three frames give 16 + 3 x 8 = 40 bytes.
    std::vector<uint8_t> bytes;
    const auto append = [&bytes] (const void* p, size_t n)
    { bytes.insert (bytes.end(), static_cast<const uint8_t*> (p), static_cast<const uint8_t*> (p) + n); };
    append (&start, 8);
    append (&duration, 8);
    for (const auto& [f0, rms] : frames)
    {
        append (&f0, 4);
        append (&rms, 4);
    }
    // A stock 64-bit FNV-1a starts from another basis, so a library version put here would no
    // longer match the cache's names.
    uint64_t h = 1469598103934665603ULL;
    for (auto b : bytes)
        h = (h ^ b) * 1099511628211ULL;
    return h;
}

// An analysis with just what the key depends on. The first and third values of a frame are
// constants that keyWrittenApart leaves out; f0 and rms go from float to double without loss, so
// narrowing them again gives the same four bytes. The id is new on each call and must not affect
// the key.
std::shared_ptr<AnalysisResult> resultWith (double start, double duration, const std::vector<std::pair<float, float>>& frames)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->startTime = start;
    r->duration = duration;
    for (const auto& [f0, rms] : frames)
        r->pitchLine.frames.write().push_back ({ 0.0, (double) f0, 0.9, (double) rms });
    return r;
}

// Lower-case hex without leading zeros, so a key of 255 gives "ff" and names vary in length.
juce::String hexOf (uint64_t key)
{
    std::ostringstream text;
    text << std::hex << key;
    return text.str();
}

std::shared_ptr<std::vector<float>> shared (std::vector<float> v) { return std::make_shared<std::vector<float>> (std::move (v)); }

// Creates the folder if needed, since clearCache removes it altogether and several tests put files
// there before the cache code has run.
juce::File cacheFolder()
{
    auto folder = takeCacheFolder();
    folder.createDirectory();
    return folder;
}

void clearCache()
{
    takeCacheFolder().deleteRecursively();
}

// What readWav found; zero channels and no samples mean that the file could not be read as WAV.
struct WavContent
{
    int channels = 0, bits = 0;
    bool floating = false;
    double rate = 0.0;
    std::vector<std::vector<float>> samples;
};

// Reads every channel into its own vector, at the file's own rate and without any check of its
// length.
WavContent readWav (const juce::File& file)
{
    WavContent out;
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true makes JUCE delete it even when no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return out;
    out.channels = (int) reader->numChannels;
    out.bits = (int) reader->bitsPerSample;
    out.floating = reader->usesFloatingPointData;
    out.rate = reader->sampleRate;
    juce::AudioBuffer<float> buffer (out.channels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    for (int c = 0; c < out.channels; ++c)
        out.samples.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return out;
}

// Makes a file that reports the given size without writing its bytes, so gigabytes can be tested
// cheaply where the file system supports holes. The age is set last because truncating renews the
// modification time. A failed ASSERT leaves only this helper, not the calling test.
void sparseFile (const juce::File& file, juce::int64 size, juce::int64 ageMs)
{
    file.replaceWithText ("");
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
    age (file, ageMs);
}

// The LL makes the product 64-bit; 2 GiB is already too large for a 32-bit int.
constexpr juce::int64 GiB = 1024LL * 1024 * 1024;
} // namespace

// Compares the cache's key with one computed separately, then checks that the name follows from it
// and that small changes of the analysis change it.
TEST (LinkTakeCache, TheKeyIsTheHashOfTheAnalysisAndNamesTheFile)
{
    const std::vector<std::pair<float, float>> frames { { 220.5f, 0.1f }, { 0.0f, 0.02f }, { 233.25f, 0.3f } };
    const auto r = resultWith (1.25, 3.5, frames);
    const auto key = takeKeyOf (*r);
    ASSERT_TRUE (key.has_value());
    EXPECT_EQ (*key, keyWrittenApart (1.25, 3.5, frames));
    EXPECT_EQ (linkTakeCachePath (*r), takeCacheFolder().getChildFile (hexOf (*key) + ".wav"));
    EXPECT_EQ (takeCacheFolder(), juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}))
                                      .getChildFile ("Velmora Vocal/takes"));

    // One frame at start 0 and duration 0: 16 zero bytes, then the frame.
    EXPECT_EQ (takeKeyOf (*resultWith (0.0, 0.0, { { 100.0f, 0.5f } })), keyWrittenApart (0.0, 0.0, { { 100.0f, 0.5f } }));

    // No pitch frames: no key, no file.
    EXPECT_FALSE (takeKeyOf (*resultWith (1.0, 2.0, {})).has_value());
    // An empty File is how the path function reports that there is no key, so callers must check
    // for it before using the path.
    EXPECT_EQ (linkTakeCachePath (*resultWith (1.0, 2.0, {})), juce::File());

    // Another f0 or level anywhere: another file.
    auto otherF0 = frames, otherLevel = frames;
    // The changed frame had an f0 of 0, so this also shows that such frames count towards the key.
    otherF0[1].first = 0.001f;
    otherLevel[2].second = 0.31f;
    EXPECT_NE (takeKeyOf (*resultWith (1.25, 3.5, otherF0)), key);
    EXPECT_NE (takeKeyOf (*resultWith (1.25, 3.5, otherLevel)), key);
}

// Covers the whole life of one file: a leftover temporary of the same name is no obstacle, the
// finished file holds both channels, and a second write leaves it alone.
TEST (LinkTakeCache, ATakeIsWrittenAsFloatMidAndSideOnceAndNeverOverwritten)
{
    clearCache();
    const auto file = cacheFolder().getChildFile ("abc.wav");
    const auto stale = file.withFileExtension ("tmp");
    stale.replaceWithText ("left by a crash");

    // The ramp runs from 0.001 to 1.0. Its samples can be compared exactly below because 32-bit
    // float storage does not round them.
    const auto mid = ramp (1000, 1.0e-3f);
    writeTakeCache ({ file, shared (mid), shared (std::vector<float> (1000, 0.125f)), kRate });
    auto content = readWav (file);
    EXPECT_EQ (content.channels, 2);
    EXPECT_EQ (content.bits, 32);
    EXPECT_TRUE (content.floating);
    EXPECT_EQ (content.rate, kRate);
    ASSERT_EQ (content.samples.size(), 2u);
    EXPECT_EQ (content.samples[0], mid);
    EXPECT_EQ (content.samples[1], std::vector<float> (1000, 0.125f));
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (cacheFolder().findChildFiles (juce::File::findFiles, false, "*.tmp").isEmpty());

    // A finished file stays as it is.
    writeTakeCache ({ file, shared (std::vector<float> (1000, 0.5f)), nullptr, kRate });
    EXPECT_EQ (readWav (file).samples[0], mid);

    // A side channel of another length is left out; a stale name taken by an empty folder goes.
    const auto mono = cacheFolder().getChildFile ("def.wav");
    mono.withFileExtension ("tmp").createDirectory();
    // 999 side samples against 1000 mid samples: the take is still stored, but with the mid
    // channel alone.
    writeTakeCache ({ mono, shared (mid), shared (std::vector<float> (999, 0.125f)), kRate });
    EXPECT_EQ (readWav (mono).channels, 1);
    EXPECT_FALSE (mono.withFileExtension ("tmp").exists());
    clearCache();
}

// The file written first stands for the takes already cached: it must survive both refusals.
TEST (LinkTakeCache, SilentAndOversizedTakesAreNotCachedAndCostNoOtherTake)
{
    clearCache();
    const auto kept = cacheFolder().getChildFile ("kept.wav");
    writeTakeCache ({ kept, shared (ramp (100)), nullptr, kRate });
    ASSERT_TRUE (kept.existsAsFile());

    const auto silent = cacheFolder().getChildFile ("silent.wav");
    writeTakeCache ({ silent, shared (std::vector<float> (4000, 0.0f)), nullptr, kRate });
    EXPECT_FALSE (silent.exists());

    // Larger than the cap alone (here a cap of 20000 bytes): not written,
    // and the trimming it would bring never runs.
    const auto large = cacheFolder().getChildFile ("large.wav");
    // Two channels of 4000 samples at 4 bytes make 32000 bytes of audio, above the 20000-byte cap
    // passed here.
    writeTakeCache ({ large, shared (ramp (4000)), shared (ramp (4000)), kRate }, 20000);
    EXPECT_FALSE (large.exists());
    EXPECT_TRUE (kept.existsAsFile());
    clearCache();
}

// Trimming counts from the newest file back: fresh.wav (about 32 kB) and newer.wav (2 GiB) fit
// into 3 GiB, older.wav would bring the sum to 3.5 GiB and goes, and whatever is older goes with
// it, even the 1 kB of oldest.wav that would still have fitted.
TEST (LinkTakeCache, OldTemporariesGoAndTrimmingKeepsTheNewestThreeGiBOfRegularFiles)
{
    clearCache();
    const auto folder = cacheFolder();
    sparseFile (folder.getChildFile ("newer.wav"), 2 * GiB, 1000 * 1000);
    sparseFile (folder.getChildFile ("older.wav"), 3 * GiB / 2, 2000 * 1000);
    sparseFile (folder.getChildFile ("oldest.wav"), 1024, 3000 * 1000);
    // 25 hours old against one hour for the next file: the age limit for temporaries lies between,
    // so that a write still under way in another instance keeps its file.
    sparseFile (folder.getChildFile ("crashed.tmp"), 10, 25LL * 3600 * 1000);
    sparseFile (folder.getChildFile ("writing.tmp"), 10, 3600 * 1000);
    const auto outside = scratch ("cache-outside").getChildFile ("precious.wav");
    sparseFile (outside, 2 * GiB, 5000 * 1000);
    // The link leads to a file of 2 GiB outside the folder. Both must remain: a link is neither
    // removed nor followed.
    makeSymlink (folder.getChildFile ("link.wav"), outside);
    folder.getChildFile ("sub").createDirectory();
    // Older and larger than anything beside it, yet kept, because trimming does not go down into
    // subfolders.
    sparseFile (folder.getChildFile ("sub").getChildFile ("deep.wav"), 2 * GiB, 9000 * 1000);

    const auto fresh = folder.getChildFile ("fresh.wav");
    // This write is what sets off the clean-up and the trimming; the files above have to be in
    // place before it.
    writeTakeCache ({ fresh, shared (ramp (8000)), nullptr, kRate });

    EXPECT_TRUE (fresh.existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("newer.wav").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("older.wav").exists());
    EXPECT_FALSE (folder.getChildFile ("oldest.wav").exists()); // older than one that went
    EXPECT_FALSE (folder.getChildFile ("crashed.tmp").exists());
    EXPECT_TRUE (folder.getChildFile ("writing.tmp").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("link.wav").isSymbolicLink());
    EXPECT_EQ (outside.getSize(), 2 * GiB);
    EXPECT_TRUE (folder.getChildFile ("sub").getChildFile ("deep.wav").existsAsFile());
    clearCache();
    outside.deleteFile();
}

// The cached file lasts exactly 1 s, so the duration passed to each read decides whether it fits.
TEST (LinkTakeCache, ACachedTakeIsReadOnlyWithinATenthOfASecondOfItsAnalysis)
{
    clearCache();
    const auto file = cacheFolder().getChildFile ("second.wav");
    writeTakeCache ({ file, shared (ramp (8000, 1.0e-4f)), shared (std::vector<float> (8000, 0.25f)), kRate });

    // A file within the tolerance is returned whole: all 8000 samples come back, not cut to 0.92
    // s.
    const auto longer = readTakeCacheFile (file, 0.92, kRate); // the file is 0.08 s longer
    ASSERT_TRUE (longer.has_value());
    EXPECT_EQ (longer->first, ramp (8000, 1.0e-4f));
    EXPECT_EQ (longer->second, std::vector<float> (8000, 0.25f));
    EXPECT_FALSE (readTakeCacheFile (file, 0.8, kRate).has_value()); // 0.2 s longer
    EXPECT_FALSE (readTakeCacheFile (file, 1.2, kRate).has_value());

    // Asking for 16000 Hz resamples the 8000 samples to about 16000. The count may be off by 2,
    // but both channels must stay equally long.
    const auto faster = readTakeCacheFile (file, 1.0, 2.0 * kRate);
    ASSERT_TRUE (faster.has_value());
    EXPECT_NEAR ((double) faster->first.size(), 2.0 * kRate, 2.0);
    EXPECT_EQ (faster->second.size(), faster->first.size());

    const auto mono = cacheFolder().getChildFile ("mono.wav");
    writeTakeCache ({ mono, shared (ramp (8000)), nullptr, kRate });
    const auto monoRead = readTakeCacheFile (mono, 1.0, kRate);
    ASSERT_TRUE (monoRead.has_value());
    EXPECT_TRUE (monoRead->second.empty());

    // Not a regular file: refused without opening it.
    const auto fifo = cacheFolder().getChildFile ("fifo.wav");
    // Opening a FIFO for reading blocks until somebody writes to it, so a reader that opened first
    // and checked later would hang the test here.
    makeFifo (fifo);
    EXPECT_FALSE (readTakeCacheFile (fifo, 1.0, kRate).has_value());
    makeSymlink (cacheFolder().getChildFile ("folder.wav"), scratch ("cache-folder"));
    EXPECT_FALSE (readTakeCacheFile (cacheFolder().getChildFile ("folder.wav"), 1.0, kRate).has_value());
    clearCache();
}

// Damage may lead to a refusal or to a plausible take, but not to a crash or to channels of
// unequal length.
TEST (LinkTakeCache, DamagedCacheFilesAreRefusedCleanly)
{
    clearCache();
    const auto file = cacheFolder().getChildFile ("whole.wav");
    writeTakeCache ({ file, shared (ramp (8000, 1.0e-4f)), shared (ramp (8000, 2.0e-4f)), kRate });
    juce::MemoryBlock whole;
    ASSERT_TRUE (file.loadFileAsData (whole));
    const auto damaged = cacheFolder().getChildFile ("damaged.wav");

    // Accepts either outcome. If something was read, its length must be within a tenth of a second
    // (800 samples) of the analysis, and a side channel must match the mid channel's length.
    const auto check = [&] (const juce::MemoryBlock& bytes, const juce::String& what)
    {
        damaged.replaceWithData (bytes.getData(), bytes.getSize());
        const auto read = readTakeCacheFile (damaged, 1.0, kRate);
        if (read.has_value())
        {
            EXPECT_NEAR ((double) read->first.size(), kRate, 0.1 * kRate) << what;
            EXPECT_TRUE (read->second.empty() || read->second.size() == read->first.size()) << what;
        }
    };
    // Cuts at every byte up to 256, where the header lies, then in steps of 997 through the
    // samples, which keeps the run short.
    for (size_t n = 0; n < whole.getSize(); n += (n < 256 ? 1 : 997))
    {
        check (juce::MemoryBlock (whole.getData(), n), "cut at " + juce::String ((int) n));
        if (n > 100)
        {
            EXPECT_FALSE (readTakeCacheFile (damaged, 1.0, kRate).has_value()) << n; // the header claims more
        }
    }

    // The fixed seed repeats the same damage on every run, so the number in a failure message is
    // enough to find the case again.
    juce::Random random (35);
    for (int i = 0; i < 300; ++i)
    {
        auto bytes = whole;
        for (int k = 0; k < 3; ++k)
            bytes[(size_t) random.nextInt (96)] = (char) random.nextInt (256); // the header
        check (bytes, "damaged header " + juce::String (i));
    }
    clearCache();
}

// The content decides, not the name: each case is stored under the same .wav name.
TEST (LinkTakeCache, OnlyWavBytesAreDecoded)
{
    clearCache();
    // A FLAC take of the right length under a cache file's name: noise, which
    // does not compress, so the file is as large as its samples.
    juce::MemoryBlock flac;
    {
        // The enclosing braces matter: the FLAC data is complete in the block only once the
        // writer, which owns the stream, is destroyed.
        std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::MemoryOutputStream> (flac, false);
        auto writer = juce::FlacAudioFormat().createWriterFor (out, juce::AudioFormatWriterOptions {}
                                                                         .withSampleRate (kRate)
                                                                         .withNumChannels (1)
                                                                         .withBitsPerSample (16));
        ASSERT_NE (writer, nullptr);
        juce::Random random (7);
        std::vector<float> noise (8000);
        for (auto& s : noise)
            s = random.nextFloat() * 1.98f - 0.99f;
        const float* channels[] = { noise.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) noise.size()));
    }
    // A FLAC smaller than its 16000 bytes of raw samples could be turned down for its size alone,
    // and the case would then not show that the format is refused.
    ASSERT_GT (flac.getSize(), 8000u * 2);

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        // Whether readTakeCacheFile is expected to return a take.
        bool read;
    };
    const Case cases[] = {
        { "flac", flac, false },
        { "an mp3 frame", hostileaudio::mp3FrameStart(), false },
        { "a mask with its sign bit, no data", hostileaudio::extensibleWav (0x80000000u, 2, -1, 8000), false },
        { "a mask with its sign bit, a second of audio", hostileaudio::extensibleWav (0x80000004u, 1, 8000, 8000), true },
    };

    const auto file = cacheFolder().getChildFile ("other.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto read = readTakeCacheFile (file, 1.0, kRate);
        // An ASSERT, since the lines below dereference the result.
        ASSERT_EQ (read.has_value(), c.read);
        if (c.read)
        {
            ASSERT_EQ (read->first.size(), 8000u);
            // For index 3 this is -11/128 = -0.0859375, which a float holds exactly, so no
            // tolerance is needed.
            EXPECT_EQ (read->first[3], (float) (3 * 7 - 32) / 128.0f);
            EXPECT_TRUE (read->second.empty());
        }
    }
    clearCache();
}

namespace
{
// A plug-in instance whose restored analysis (1 s from 2 s on the timeline,
// with pitch frames) waits for its audio.
struct ReopenedTake
{
    VelmoraVocalProcessor p;
    std::shared_ptr<AnalysisResult> lead = resultWith (2.0, 1.0, { { 220.0f, 0.2f }, { 221.0f, 0.25f } });
    // As long as the analysis, 8000 samples for 1 s. A test may replace it before cacheTake to get
    // a file that does not fit.
    std::vector<float> tone = ramp (8000, 1.0e-4f);

    ReopenedTake()
    {
        p.prepareToPlay (kRate, 256);
        // The retuner starts with one second of silence, so any other audio found in it later was
        // brought back by the processor.
        p.retuner->setAnalysis (lead, std::make_shared<std::vector<float>> ((size_t) kRate, 0.0f), kRate, {});
        // Marks the take's audio as still missing, the state from which timerCallback is expected
        // to restore it.
        p.takeComplete = false;
    }

    // Stores tone under the name that belongs to lead. The old file is deleted first because
    // writeTakeCache leaves an existing one as it is. The time is set back an hour so that a test
    // can tell whether the processor has renewed it.
    juce::File cacheTake()
    {
        const auto file = linkTakeCachePath (*lead);
        file.deleteFile();
        writeTakeCache ({ file, shared (tone), shared (std::vector<float> (tone.size(), 0.125f)), kRate });
        age (file, 3600 * 1000);
        return file;
    }
};
} // namespace

// Three fresh processors with the same analysis, hence the same cache file: restored from the
// cache, restored from the project, and not restored at all.
TEST (LinkTakeCache, AReopenedTakeComesBackFromTheCacheOrElseFromTheProject)
{
    clearCache();
    {
        ReopenedTake t;
        const auto file = t.cacheTake();
        const auto before = logLength();
        t.p.timerCallback();
        // The cache is read in the background, so the messages have to be pumped until the answer
        // is in.
        ASSERT_TRUE (pumpUntil ([&] { return t.p.takeComplete.load(); }));
        EXPECT_TRUE (logSince (before).contains ("the take's audio back from disk"));
        EXPECT_EQ (*t.p.retuner->audio(), t.tone);
        // The take starts at 2 s, which is timeline sample 16000, so take sample 100 (0.0101) is
        // found at 16100. The next line looks at the side channel in the same place.
        EXPECT_FLOAT_EQ (t.p.takeCapture.takeSampleAt (16000 + 100), t.tone[100]);
        EXPECT_FLOAT_EQ (t.p.takeCapture.sampleAt (1, 16000 + 100), 0.125f);
        EXPECT_TRUE (t.p.capturedSpan (2.0, 3.0));
        EXPECT_GT (linkfiles::factsOf (file).modified, juce::Time::currentTimeMillis() - 60000); // marked as used
    }
    {
        // The project's own copy comes first; the cache is not read.
        ReopenedTake t;
        const auto file = t.cacheTake();
        auto saved = std::make_shared<VelmoraVocalProcessor::Embedded>();
        saved->main.assign (8000, 0.5f);
        saved->sampleRate = kRate;
        // These five bytes are no FLAC stream, so the 0.5 expected below can come only from main.
        saved->flac = juce::MemoryBlock ("block", 5);
        t.p.embeddedTake = saved;
        const auto before = logLength();
        t.p.timerCallback();
        // No pumping here: the project's copy is already in memory and is installed within the
        // timerCallback call itself.
        EXPECT_TRUE (t.p.takeComplete.load());
        EXPECT_TRUE (logSince (before).contains ("the take's audio back from the project"));
        // The file still carries its hour-old time, which shows that the cache was not used.
        EXPECT_LT (linkfiles::factsOf (file).modified, juce::Time::currentTimeMillis() - 60000);
        EXPECT_FLOAT_EQ (t.p.retuner->audio()->at (100), 0.5f);
    }
    {
        // A cache file that does not fit the analysis installs nothing, once.
        ReopenedTake t;
        // 4000 samples are 0.5 s against an analysis of 1 s, far outside the tenth of a second
        // allowed.
        t.tone = ramp (4000);
        t.cacheTake();
        t.p.timerCallback();
        // The condition never holds, so this pumps for the full 300 ms and gives a wrong restore
        // the time to show itself.
        pumpUntil ([] { return false; }, 300);
        EXPECT_FALSE (t.p.takeComplete.load());
    }
    clearCache();
}

// Each case differs in one flag only, so the flag accounts for the missing file.
TEST (LinkTakeCache, AHeardTakeIsCachedUnlessStandaloneOrFromAra)
{
    clearCache();
    struct Case
    {
        const char* what;
        bool standalone, ara, cached;
    };
    for (const auto& c : { Case { "plug-in", false, false, true }, Case { "standalone", true, false, false },
                           Case { "ARA-composed", false, true, false } })
    {
        ReopenedTake t;
        t.p.standalone = c.standalone;
        t.p.araComposed = c.ara;
        t.p.retuner->setAudio (t.tone, kRate, std::vector<float> (t.tone.size(), 0.125f));
        const auto file = linkTakeCachePath (*t.lead);
        t.p.saveLinkTake();
        // The file is written by a job. Without the wait, the two cases that expect no file could
        // pass merely because the job had not run yet.
        EXPECT_TRUE (t.p.linkJobs.waitForAll (5000));
        EXPECT_EQ (file.existsAsFile(), c.cached) << c.what;
        if (c.cached)
        {
            EXPECT_EQ (readWav (file).samples.size(), 2u);
        }
        // All cases have the same analysis and so the same path; a file left by the first would
        // make the next ones fail.
        file.deleteFile();
    }
    clearCache();
}
