#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct AnalysisResult;
class VelmoraVocalProcessor;

/*  The take cache: the audio of takes the plug-in heard without ARA (or
    laid from the companion device's clips), kept on the user's disk so that
    a project opened again finds its take's audio at once, even when its
    saved state does not embed it.

    Design
    - One 32-bit float WAV file per take in the "takes" folder of the data
      folder, mode 0700 (per user): 1 channel (mid) or 2 (mid, side), at the
      take's rate. The name is the take's key in lowercase hex (no leading
      zeros) and ".wav".
    - The key is a 64-bit FNV-1a style hash over the analysis: its start and
      duration (doubles, little-endian) and every pitch frame's f0 and RMS
      level as 32-bit floats. Its offset basis is 0x14650FB0739D0383, not
      the published one: cached files of earlier versions are named with it,
      so it stays. A result without pitch frames has no key and no file.
    - A write goes to <key>-<random hex>.tmp and is renamed to the cache name
      only when no file is there yet: a finished file is never overwritten.
      Each write also deletes temporaries older than 24 h, a stale <key>.tmp,
      and trims the folder to its newest 3 GiB. Trimming deletes only regular
      "*.wav" and "*.tmp" files directly in the folder. A take larger than
      the cap alone is not cached (it would delete every other take).
      Reading a cached take sets its time to now, so trimming removes the
      takes least recently written or used.
    - A cached file is read only when it is a regular file whose length lies
      within 0.1 s of the analysis' duration and whose header does not claim
      more than the file holds.

    Threads
    - writeTakeCache and readTakeCache run on one-shot job threads with
      copies of what they need (the take's audio shared read-only); every
      exception is caught there. readTakeCache posts takeAudioRead to the
      message thread, which checks the alive flag before it touches the
      processor.
    - linkTakeCachePath and takeKeyOf: any thread. */

/** The size of the cache: trimming keeps the newest takes up to 3 GiB. */
constexpr juce::int64 takeCacheSizeCap = 0xC0000000LL;

/** The key of a result's take; nothing when its pitch line has no frames. Any thread. */
std::optional<uint64_t> takeKeyOf (const AnalysisResult& result);

/** The cache folder ("takes" in the data folder); empty when the user's data
    folder cannot be known. Any thread. */
juce::File takeCacheFolder();

/** The cache file of a result's take; an empty path when it has none. Any thread. */
juce::File linkTakeCachePath (const AnalysisResult& result);

/** One take to write: its cache file, its channels (side may be null or
    empty) and rate. */
struct TakeCacheWrite
{
    juce::File file;
    std::shared_ptr<std::vector<float>> mid, side;
    double sampleRate = 0.0;
};

/** One cached take to read back for a result. */
struct TakeCacheRead
{
    VelmoraVocalProcessor* processor = nullptr;
    std::shared_ptr<std::atomic<bool>> aliveFlag;
    juce::File file;
    double sampleRate = 0.0; // the project's rate when the job started
    std::shared_ptr<AnalysisResult> result;
    double start = 0.0, duration = 0.0;
};

/** The audio a read found, on its way to the message thread. */
struct TakeAudioRead
{
    VelmoraVocalProcessor* processor = nullptr;
    std::shared_ptr<std::atomic<bool>> aliveFlag;
    std::shared_ptr<AnalysisResult> result;
    double start = 0.0;
    double sampleRate = 0.0;
    std::vector<float> mid, side;
};

/** Writes the take to its cache file (see above); a silent take, or one
    whose file would be larger than sizeCap, is not written. Never throws.
    A job's thread. */
void writeTakeCache (const TakeCacheWrite& job, juce::int64 sizeCap = takeCacheSizeCap);

/** The cached take's channels at sampleRate, when the file is a usable
    cache file for a take of that duration. Never throws. Any thread but
    the audio thread. */
std::optional<std::pair<std::vector<float>, std::vector<float>>> readTakeCacheFile (const juce::File& file, double duration,
                                                                                    double sampleRate);

/** Reads the cached take and posts takeAudioRead with it (nothing when it
    does not fit). Never throws. A job's thread. */
void readTakeCache (const TakeCacheRead& job);

/** Installs the audio read from the cache and logs it. Message thread. */
void takeAudioRead (TakeAudioRead& read);
