/*
 * Keeps finished takes as WAV files on disk, so that a take whose analysis came back without audio
 * can get its sound again. A 64-bit key hashed from the analysis names the file, so saving and
 * restoring meet at the same path without comparing audio. Saving hands the retuner's audio to a
 * job, which writes a temporary, renames it into place and then trims the folder. Restoring
 * decodes and checks the file in a job, then posts the audio to the message thread, where
 * installLinkTake decides whether it still fits the current take.
 */
#include "link/LinkTakeCache.h"
#include "core/AnalysisResult.h"
#include "core/AppDataFolder.h"
#include "core/LinkFiles.h"
#include "core/PlatformFolders.h"
#include "core/WavChannelMask.h"
#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace
{
// The hash's starting value. Changing it, or anything else that goes into the key, gives every
// take a new file name, and files cached before are no longer found.
constexpr uint64_t keyBasis = 0x14650FB0739D0383ULL;
constexpr uint64_t fnvPrime = 0x100000001B3ULL;
constexpr juce::int64 staleTemporaryMs = 86400000; // 24 h
constexpr double lengthTolerance = 0.1;            // seconds between the cached take and its analysis
// Room for the WAV header beside the samples when a take is weighed against the cap.
constexpr juce::int64 wavHeaderAllowance = 4096;
// Frames handed to the WAV writer or reader at a time. A take of 150000 samples goes through as
// 65536, 65536 and 18928.
constexpr int blockFrames = 1 << 16;

// Folds the bytes into h with the FNV-1a step, xor first and then multiply, wrapping at 64 bits.
// The result depends on the order of the bytes, so callers must feed the values in a fixed
// sequence.
void hashBytes (uint64_t& h, const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    for (size_t i = 0; i < size; ++i)
        h = (h ^ bytes[i]) * fnvPrime;
}

// Hashes a number by its bit pattern, not its value: the smallest change in a time or pitch gives
// another key.
template <typename T>
void hashLittleEndian (uint64_t& h, T value) noexcept
{
    static_assert (sizeof (T) == 4 || sizeof (T) == 8);
    uint8_t bytes[sizeof (T)];
    std::memcpy (bytes, &value, sizeof (T));
   #if JUCE_BIG_ENDIAN
    // Big-endian machines turn the bytes round, so that the same analysis gets the same file name
    // on either kind.
    std::reverse (std::begin (bytes), std::end (bytes));
   #endif
    hashBytes (h, bytes, sizeof (T));
}

juce::String lowercaseHex (uint64_t value)
{
    // Sixteen hex digits at most, plus the terminator. Leading zeros are not written, so 0x1F
    // gives "1f" and file names vary in length.
    char text[17];
    std::snprintf (text, sizeof (text), "%llx", (unsigned long long) value);
    return text;
}

// A per-thread generator seeded at random on its first use.
juce::int64 randomValue()
{
    thread_local juce::Random generator (juce::Random::getSystemRandom().nextInt64());
    return generator.nextInt64();
}

// Moves temporary to target unless something is there already; never
// replaces what another writer finished first.
bool moveWithoutReplacing (const juce::File& temporary, const juce::File& target)
{
    const auto from = temporary.getFullPathName(), to = target.getFullPathName();
    if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean that the rename flag itself is not supported. Any other, such as
    // the target existing already, is a final no, and the temporary stays for the caller to
    // delete.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that rename: a hard link also refuses to replace.
    if (::link (from.toRawUTF8(), to.toRawUTF8()) != 0)
        return false;
    ::unlink (from.toRawUTF8());
    return true;
}

// Whatever is at a stale temporary's name goes (an empty folder too); a
// symlink or a folder with content stays.
void removeStale (const juce::File& stale)
{
    if (linkfiles::isPlainRegularFile (stale))
        linkfiles::deleteRegularFile (stale);
    else if (stale.isDirectory() && ! stale.isSymbolicLink())
        ::rmdir (stale.getFullPathName().toRawUTF8());
}

// A cache file with its size and time as they were when the folder was listed; trimming sorts by
// these instead of asking the disk again.
struct CachedFile
{
    juce::File file;
    juce::int64 size = 0, modified = 0;
};

// The regular files directly in the folder that match the pattern.
std::vector<CachedFile> regularFilesIn (const juce::File& folder, const juce::String& pattern)
{
    std::vector<CachedFile> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, pattern, juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (! linkfiles::isPlainRegularFile (file))
            continue;
        const auto facts = linkfiles::factsOf (file);
        files.push_back ({ file, facts.size, facts.modified });
    }
    return files;
}

// Clears temporaries that an interrupted write left behind. The age limit spares those that
// another writer may still be filling.
void removeOldTemporaries (const juce::File& folder)
{
    const auto now = juce::Time::currentTimeMillis();
    for (const auto& f : regularFilesIn (folder, "*.tmp"))
        if (f.modified < now - staleTemporaryMs)
            linkfiles::deleteRegularFile (f.file);
}

// Keeps the newest files whose running total stays within sizeCap. With a cap of 100 and sizes 60,
// 50 and 10 from newest to oldest, the totals are 60, 110 and 120: the last two go, although 60
// and 10 would fit together.
void trimCache (const juce::File& folder, juce::int64 sizeCap)
{
    auto files = regularFilesIn (folder, "*.wav");
    std::stable_sort (files.begin(), files.end(), [] (const CachedFile& a, const CachedFile& b) { return a.modified > b.modified; });
    juce::int64 total = 0;
    for (const auto& f : files)
    {
        total += f.size; // a deleted file still counts: every older one goes too
        if (total > sizeCap)
            linkfiles::deleteRegularFile (f.file);
    }
}

// The bytes of a cached file as its reader sees them: a read that comes
// back short shows a file cut shorter than its header claims.
class ShortReadWatch final : public juce::InputStream
{
public:
    explicit ShortReadWatch (std::unique_ptr<juce::InputStream> bytes) : source (std::move (bytes)) {}

    // Once set it stays set until the reader's caller clears it, so one check after a block covers
    // all the reads made for that block.
    bool cameShort = false;

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto got = source->read (destination, bytes);
        if (got < bytes)
            cameShort = true;
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
};

// Writes the channels through the WAV writer; true when every sample went out.
bool writeSamples (juce::AudioFormatWriter& writer, const std::vector<float>& mid, const std::vector<float>* side)
{
    const auto total = (juce::int64) mid.size();
    for (juce::int64 at = 0; at < total; at += blockFrames)
    {
        const auto n = (int) std::min<juce::int64> (blockFrames, total - at);
        // The offset applies to both channels alike, so side must be as long as mid;
        // writeTakeCache passes null otherwise.
        const float* channels[2] = { mid.data() + at, side != nullptr ? side->data() + at : nullptr };
        if (! writer.writeFromFloatArrays (channels, side != nullptr ? 2 : 1, n))
            return false;
    }
    return true;
}
} // namespace

// The key covers the start time, the duration and each frame's pitch and level, but not the audio:
// a restored analysis can find its file before any sound is there. An analysis without frames has
// no key and is never cached.
std::optional<uint64_t> takeKeyOf (const AnalysisResult& result)
{
    const auto& frames = result.pitchLine.frames;
    if (frames.empty())
        return std::nullopt;
    uint64_t h = keyBasis;
    hashLittleEndian (h, result.startTime);
    hashLittleEndian (h, result.duration);
    for (const auto& frame : frames)
    {
        // The casts fix the width at four bytes, whatever type the frame stores.
        hashLittleEndian (h, (float) frame.f0);
        hashLittleEndian (h, (float) frame.rms);
    }
    return h;
}

juce::File takeCacheFolder()
{
    // Without a known data folder the cache is off: the path comes out empty, and both saving and
    // restoring stop there.
    if (userDataFolderIfKnown() == juce::File())
        return {};
    return appDataFolder().getChildFile ("takes");
}

juce::File linkTakeCachePath (const AnalysisResult& result)
{
    const auto key = takeKeyOf (result);
    if (! key.has_value())
        return {};
    const auto folder = takeCacheFolder();
    if (folder == juce::File())
        return {};
    return folder.getChildFile (lowercaseHex (*key) + ".wav");
}

// Runs on a job's thread. The finished name appears only after a complete file has been written
// under a temporary one, so a reader never opens a take that is half written.
void writeTakeCache (const TakeCacheWrite& job, juce::int64 sizeCap)
{
    try
    {
        if (job.mid == nullptr || job.mid->empty() || ! (job.sampleRate > 0.0) || job.file == juce::File())
            return;
        const auto& mid = *job.mid;
        // One sample other than zero is enough to count as sound; a take of zeros only is not
        // stored.
        const bool silent = std::none_of (mid.begin(), mid.end(), [] (float s) { return ! juce::exactlyEqual (s, 0.0f); });
        if (silent)
            return;
        // A side channel of another length cannot be paired sample by sample, so the take is then
        // stored as mid alone.
        const std::vector<float>* side = job.side != nullptr && job.side->size() == mid.size() ? job.side.get() : nullptr;
        const int channels = side != nullptr ? 2 : 1;
        // The size is weighed before anything is written. One minute in two channels at 48000 Hz
        // is 2880000 x 2 x 4 = 23040000 bytes, plus the allowance.
        if ((juce::int64) mid.size() * channels * (juce::int64) sizeof (float) + wavHeaderAllowance > sizeCap)
            return; // alone it would fill the cache and trim every other take away

        const auto folder = job.file.getParentDirectory();
        if (! linkfiles::makePrivateFolder (folder))
            return;
        const auto key = job.file.getFileNameWithoutExtension();
        removeStale (job.file.withFileExtension ("tmp"));
        // The random part keeps two writers of the same take, in this process or another, out of
        // each other's temporary.
        const auto temporary = folder.getChildFile (key + "-" + lowercaseHex ((uint64_t) randomValue()) + ".tmp");
        // The output stream would append to a file already there, so an occupied name ends the
        // write.
        if (temporary.exists())
            return;

        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (temporary, 32768);
        if (! static_cast<juce::FileOutputStream&> (*stream).openedOk())
        {
            stream.reset();
            linkfiles::deleteRegularFile (temporary);
            return;
        }

        juce::WavAudioFormat wav;
        auto writer = wav.createWriterFor (stream, juce::AudioFormatWriterOptions {}
                                                       .withSampleRate (job.sampleRate)
                                                       .withNumChannels (channels)
                                                       .withBitsPerSample (32)
                                                       .withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint));
        if (writer == nullptr)
        {
            // The writer takes the stream over only when it is created; here the stream is still
            // ours and is closed before its file is deleted.
            stream.reset();
            linkfiles::deleteRegularFile (temporary);
            return;
        }

        bool written = writeSamples (*writer, mid, side);
        writer.reset(); // finishes the header and closes the file
        const auto sampleBytes = (juce::int64) mid.size() * channels * (juce::int64) sizeof (float);
        // The header takes room as well, so a complete file is larger than its samples alone. The
        // size means something only after the writer is gone and has flushed its data.
        written = written && linkfiles::factsOf (temporary).size > sampleBytes; // a full disk leaves it short

        // The exists check only saves a needless attempt; the rename that refuses to replace
        // decides when two writers finish together.
        const bool moved = written && ! job.file.exists() && moveWithoutReplacing (temporary, job.file);
        removeOldTemporaries (folder);
        // Trimming comes after the move so that the new take counts towards the cap. It runs even
        // when the move failed.
        trimCache (folder, sizeCap);
        if (! moved)
            linkfiles::deleteRegularFile (temporary);
    }
    catch (...)
    {
        // A failed cache write costs nothing but the cache; a temporary left
        // behind goes with a later write.
    }
}

// Returns mid and side at sampleRate, side empty for a file of one channel, or nothing when the
// file is missing, damaged or of the wrong length. No exception leaves it.
std::optional<std::pair<std::vector<float>, std::vector<float>>> readTakeCacheFile (const juce::File& file, double duration,
                                                                                    double sampleRate)
{
    try
    {
        auto bytes = linkfiles::openRegularFile (file);
        if (bytes == nullptr)
            return std::nullopt;
        // The real size on disk, taken before the stream is handed on; the header's claim is
        // measured against it below.
        const auto fileBytes = bytes->getTotalLength();
        auto watched = std::make_unique<ShortReadWatch> (std::move (bytes));
        // Ownership moves on with the stream, so this plain pointer is good only while the reader
        // that ends up holding the stream lives.
        auto* watch = watched.get();

        // Only the cache's own WAV is read: no other decoder sees the bytes.
        auto safe = wavmask::openWithSafeChannelMask (std::move (watched));
        if (safe.bytes == nullptr)
            return std::nullopt;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (safe.bytes.release(), true));
        if (reader == nullptr)
            return std::nullopt;
        watch->cameShort = false; // reading the header may have looked past its end

        const auto length = reader->lengthInSamples;
        const double rate = reader->sampleRate;
        const auto channels = (juce::int64) reader->numChannels;
        // The length must match the analysis: 480000 samples at 48000 Hz are 10 s, which suits a
        // duration of 10.08 s but not one of 10.2 s. Writing the rate test as a negation also
        // refuses a rate that is not a number.
        if (length <= 0 || ! (rate > 0.0) || rate > 1.0e6 || channels < 1
            || std::abs ((double) length / rate - duration) > lengthTolerance
            || length > std::numeric_limits<int>::max())
            return std::nullopt;
        // A header that claims more samples than the file holds is damaged.
        if (length * channels * std::max<juce::int64> (reader->bitsPerSample / 8, 1) > fileBytes)
            return std::nullopt;

        std::vector<float> mid ((size_t) length), side;
        if (channels >= 2)
            side.resize ((size_t) length);
        for (juce::int64 at = 0; at < length; at += blockFrames)
        {
            const auto n = (int) std::min<juce::int64> (blockFrames, length - at);
            float* into[2] = { mid.data() + at, side.empty() ? nullptr : side.data() + at };
            // The reader may report success and fill missing samples with silence, so the watch is
            // asked after each block too.
            if (! reader->read (into, side.empty() ? 1 : 2, at, n) || watch->cameShort)
                return std::nullopt;
        }

        mid = resampled (std::move (mid), rate, sampleRate);
        if (! side.empty())
            side = resampled (std::move (side), rate, sampleRate);
        return std::make_pair (std::move (mid), std::move (side));
    }
    catch (...)
    {
        return std::nullopt;
    }
}

void readTakeCache (const TakeCacheRead& job)
{
    try
    {
        auto audio = readTakeCacheFile (job.file, job.duration, job.sampleRate);
        if (! audio.has_value())
            return;
        // The audio is moved into a shared object because the posted function must be copyable;
        // copying it then copies a pointer, not the samples.
        auto message = std::make_shared<TakeAudioRead> (TakeAudioRead { job.processor, job.aliveFlag, job.result, job.start,
                                                                        job.sampleRate, std::move (audio->first),
                                                                        std::move (audio->second) });
        juce::MessageManager::callAsync ([message] { takeAudioRead (*message); });
    }
    catch (...)
    {
        // Nothing is installed; the take gets its audio when it is heard again.
    }
}

// Message thread. The processor may have gone while the job read the file, so its pointer is not
// touched until the alive flag has been checked. Whether the analysis, the rate or the take has
// changed meanwhile is left to installLinkTake, which then drops the audio.
void takeAudioRead (TakeAudioRead& read)
{
    if (read.aliveFlag == nullptr || ! read.aliveFlag->load())
        return;
    auto& p = *read.processor;
    p.installLinkTake (read.result, read.start, read.sampleRate, std::move (read.mid), std::move (read.side));
    writeAraLog (p, "the take's audio back from disk");
}

// Takes the analysis and its audio on the calling thread and leaves the slow writing to a job that
// needs nothing more from the processor.
void VelmoraVocalProcessor::saveLinkTake()
{
    if (standalone || araComposed.load())
        return;
    const auto result = retuner->analysis();
    const auto mid = retuner->audio();
    const double rate = retuner->getSampleRate();
    if (result == nullptr || mid == nullptr || mid->empty() || ! (rate > 0.0))
        return;
    const auto file = linkTakeCachePath (*result);
    // The name comes from the analysis, so a file already there stands for this take and is not
    // written again.
    if (file == juce::File() || file.exists())
        return;
    linkJobs.launch ([job = TakeCacheWrite { file, mid, retuner->sideChannel(), rate }] { writeTakeCache (job); });
}

void VelmoraVocalProcessor::readCachedTake (const std::shared_ptr<AnalysisResult>& lead, double rate)
{
    // Reading the cached take marks it as used, so trimming keeps it.
    const auto cached = linkTakeCachePath (*lead);
    if (cached != juce::File() && linkfiles::factsOf (cached).regular)
    {
        // The time is set before the job starts, so a write job that trims the folder meanwhile
        // already sees this take as recently used.
        linkfiles::setModificationTimeMs (cached, juce::Time::currentTimeMillis());
        linkJobs.launch ([job = TakeCacheRead { this, aliveFlag, cached, rate, lead, lead->startTime, lead->duration }]
                         { readTakeCache (job); });
    }
}

// Tells only that a file is there. Its content is not checked, so a later read may still refuse
// it.
bool VelmoraVocalProcessor::hasCachedTake (const AnalysisResult& result)
{
    const auto cached = linkTakeCachePath (result);
    return cached != juce::File() && cached.existsAsFile();
}
