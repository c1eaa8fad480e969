/*
 * Turns the sources of a read list into one take of a mid and perhaps a side channel, and hands
 * the outcome back through messages. A cached source passes straight through while readSource
 * fills a fresh one; composeRegions then sums the stretches of them that the regions play, and the
 * sums are compared with the installed channels before the result is posted. When no take came of
 * a read, the message handlers clear araReading and araReadPending instead of composeTake.
 * araSourcesReady stands apart from the job: it is polled, and goes by the count and time
 * composeTake leaves behind.
 */
#include "ara/ReadAraSources.h"
#include "processor/ProcessorLog.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr double maxTakeSeconds = 10800.0;              // 3 hours
constexpr juce::int64 maxSourceSamples = 0x7ffffffe;    // what one read call can count
constexpr double chunkSeconds = 2.0;                    // a destroyed processor is noticed this often
constexpr double stretchTolerance = 0.001;              // seconds

// What the read of one source gives: its audio, or why there is none.
enum class SourceOutcome
{
    read,
    failed, // an unusable reader or a failed read
    stopped // the processor went while it was read
};

struct SourceReport
{
    juce::int64 count = 0;
    double sourceRate = 0.0;
    int channels = 0;
    // Taken over all channels as read, before they are mixed to mid and side.
    float peak = 0.0f;
};

// Zeroes every infinity and NaN (all exponent bits set); the largest
// absolute value that is left.
float zeroNonFiniteAndPeak (std::vector<float>& samples) noexcept
{
    float peak = 0.0f;
    for (auto& s : samples)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &s, sizeof (bits));
        // Infinity is 0x7f800000 and a NaN has further low bits set, so both match the mask; 1.0f
        // is 0x3f800000 and is kept.
        if ((bits & 0x7f800000u) == 0x7f800000u)
            s = 0.0f;
        peak = std::max (peak, std::abs (s));
    }
    return peak;
}

SourceOutcome readSource (ara::AudioSourceReader& reader, double rate, const std::atomic<bool>& alive,
                          std::shared_ptr<VelmoraVocalProcessor::AraSourceAudio>& out, SourceReport& report)
{
    const double sourceRate = reader.sampleRate;
    const juce::int64 length = reader.lengthInSamples;
    if (! (sourceRate > 0.0) || length < 1)
        return SourceOutcome::failed;
    // The smallest is picked as a double, so a huge rate is bounded before the cast. At 48000 Hz
    // three hours are 518400000 samples; the sample limit takes over only above about 198841 Hz.
    const auto count = (juce::int64) std::min ({ (double) length, std::floor (sourceRate * maxTakeSeconds), (double) maxSourceSamples });
    if (count < 1)
        return SourceOutcome::failed;
    const int channelCount = std::max (1, (int) reader.numChannels);

    std::vector<std::vector<float>> channels ((size_t) channelCount, std::vector<float> ((size_t) count));
    std::vector<float*> at ((size_t) channelCount);
    // At least 1, or a very low rate would give a chunk of 0 and the loop would not advance. The
    // last chunk is cut to what is left, and count fits an int, so the cast in the read call does
    // too.
    const auto chunk = std::max<juce::int64> (1, (juce::int64) (chunkSeconds * sourceRate));
    for (juce::int64 pos = 0; pos < count; pos += chunk)
    {
        if (! alive.load())
            return SourceOutcome::stopped;
        for (size_t c = 0; c < channels.size(); ++c)
            at[c] = channels[c].data() + pos;
        if (! reader.read (at.data(), channelCount, pos, (int) std::min (count - pos, chunk)))
            return SourceOutcome::failed;
    }

    // Has to come before toMidAndSide, where one infinity would spread into both signals.
    float peak = 0.0f;
    for (auto& channel : channels)
        peak = std::max (peak, zeroNonFiniteAndPeak (channel));
    report = { count, sourceRate, channelCount, peak };

    toMidAndSide (channels);
    auto audio = std::make_shared<VelmoraVocalProcessor::AraSourceAudio>();
    audio->sampleRate = rate;
    // The length the reader reports, which is more than was read when count was capped.
    audio->sourceSamples = length;
    audio->mid = resampled (std::move (channels[0]), sourceRate, rate);
    // Frees what channel 0 still holds before the side is resampled, which keeps the peak memory
    // of a long source down.
    std::vector<float>().swap (channels[0]);
    if (channels.size() > 1)
        audio->side = resampled (std::move (channels[1]), sourceRate, rate);
    out = std::move (audio);
    return SourceOutcome::read;
}

// Two nulls are equal, one null is not equal to anything else. A shared pointer settles it without
// a walk, and vectors of different length differ at once.
bool sameSamples (const std::shared_ptr<std::vector<float>>& a, const std::shared_ptr<std::vector<float>>& b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return a == b || *a == *b;
}

// The messages of a read, each handled on the message thread once the
// processor is known to live.
void post (std::function<void()> message)
{
    juce::MessageManager::callAsync (std::move (message));
}

void logSourceRead (VelmoraVocalProcessor& p, const SourceReport& r)
{
    char line[160];
    std::snprintf (line, sizeof (line), "read a source: %lld samples at %.0f Hz, %d channel(s), peak %.3f", (long long) r.count,
                   r.sourceRate, r.channels, (double) r.peak);
    writeAraLog (p, line);
}

void sourceUnreadable (VelmoraVocalProcessor& p)
{
    p.araReading = false;
    p.araReadPending = false;
    // Asks for another read, which readAborted does not do.
    p.araRecompose = true;
    writeAraLog (p, "a source could not be read (deleted or changed meanwhile): composed again");
}

void readAborted (VelmoraVocalProcessor& p)
{
    p.araReading = false;
    p.araReadPending = false;
}

// Posts a handler of the processor with the read list, which goes with the
// message so that its readers are let go on the message thread.
template <typename Handler>
void postToProcessor (VelmoraVocalProcessor* processor, std::shared_ptr<std::atomic<bool>> alive,
                      std::shared_ptr<AraReadList> readers, Handler handler)
{
    post ([processor, alive = std::move (alive), readers = std::move (readers), handler]
          {
              if (alive != nullptr && alive->load())
                  handler (*processor);
          });
}
} // namespace

void toMidAndSide (std::vector<std::vector<float>>& channels)
{
    const size_t count = channels.size();
    if (count < 2)
        return;
    const float n = (float) count;
    auto& c0 = channels[0];
    auto& c1 = channels[1];
    for (size_t k = 0; k < c0.size(); ++k)
    {
        // Both are read before channel 0 is overwritten, since the side needs the original left.
        // Left 0.8 and right 0.2 give mid 0.5 and side 0.3.
        const float left = c0[k], right = c1[k];
        c0[k] = left / n + right / n;
        c1[k] = (left - right) * 0.5f;
    }
    for (size_t c = 2; c < count; ++c)
    {
        const auto& more = channels[c];
        for (size_t k = 0; k < c0.size(); ++k)
            c0[k] += more[k] / n;
    }
    channels.resize (2);
}

void composeRegions (AraReadResult& r)
{
    const double rate = r.sampleRate;
    const auto& regions = r.regions;
    // Relies on the regions being sorted by start; one that began earlier would lose its
    // beginning.
    const double start = regions.empty() ? 0.0 : regions.front().start;
    double last = start;
    for (const auto& region : regions)
        if (std::isfinite (region.end))
            last = std::max (last, region.end);
    const double seconds = std::min (start + maxTakeSeconds, last) - start;
    // At least one sample, so mid is never empty: no regions, no finite end or a start that is not
    // finite all give a take of one sample.
    const auto length = std::max<juce::int64> (1, std::isfinite (seconds * rate) ? std::llrint (seconds * rate) : 1);

    r.start = start;
    r.stretchedClips = 0;
    r.mid = std::make_shared<std::vector<float>> ((size_t) length);
    r.side = nullptr;
    auto& mid = *r.mid;

    // Sample indices far outside the take are clamped before rounding; they
    // lay nothing either way.
    const auto index = [rate] (double t)
    { return std::llrint (std::clamp (t * rate, -4.0e18, 4.0e18)); };

    for (const auto& region : regions)
    {
        if (std::abs ((region.sourceEnd - region.sourceStart) - (region.end - region.start)) > stretchTolerance)
            ++r.stretchedClips; // laid at the source's speed for its playback duration
        const auto found = r.audio.find (region.source);
        if (found == r.audio.end() || found->second == nullptr || ! std::isfinite (region.start) || ! std::isfinite (region.end)
            || ! std::isfinite (region.sourceStart))
            continue;
        const auto& a = *found->second;

        // For a take from 10 s at 48 kHz, a region from 12 s to 14 s with source start 1 s gives
        // d0 96000, s0 48000 and n 96000. If the source holds 120000 samples, to becomes 72000 and
        // the last half second stays silent.
        const auto d0 = index (region.start - start);
        const auto s0 = index (region.sourceStart);
        const auto n = index (region.end - region.start);
        const auto sourceLength = (juce::int64) a.mid.size();
        // Skips what lies before the take or before the source: a source start of -0.5 s at 48 kHz
        // begins at i = 24000, leaving silence ahead of it.
        const auto from = std::max ({ juce::int64 { 0 }, -d0, -s0 });
        const auto to = std::min ({ n, length - d0, sourceLength - s0 });
        if (from >= to)
            continue;

        for (auto i = from; i < to; ++i)
            mid[(size_t) (d0 + i)] += a.mid[(size_t) (s0 + i)];
        if (! a.side.empty())
        {
            // Made at the first region that has a side. Regions without one laid earlier need
            // nothing, as the new channel starts as zeros over the whole take.
            if (r.side == nullptr)
                r.side = std::make_shared<std::vector<float>> ((size_t) length);
            auto& side = *r.side;
            for (auto i = from; i < to; ++i)
                side[(size_t) (d0 + i)] += a.side[(size_t) (s0 + i)];
        }
    }
}

void readAraSources (VelmoraVocalProcessor* processor, std::shared_ptr<std::atomic<bool>> alive, AraReadList readList,
                     std::vector<TakeRegion> regions, double sampleRate, AraInstalledTake installed)
{
    // The read list goes with whichever answer is posted, so the readers
    // always reach the message thread: this thread keeps no reference once
    // it posted (the message may run and let go of its copy first).
    auto readers = std::make_shared<AraReadList> (std::move (readList));
    try
    {
        auto result = std::make_shared<AraReadResult>();
        result->processor = processor;
        result->alive = alive;
        result->sampleRate = sampleRate;
        for (auto& [source, entry] : *readers)
        {
            if (entry.audio != nullptr)
            {
                result->audio[source] = entry.audio;
                continue;
            }
            std::shared_ptr<VelmoraVocalProcessor::AraSourceAudio> audio;
            SourceReport report;
            const auto outcome = entry.reader != nullptr ? readSource (*entry.reader, sampleRate, *alive, audio, report)
                                                         : SourceOutcome::failed;
            if (outcome == SourceOutcome::stopped)
            {
                // The list being iterated is given away here, so entry must not be used afterwards
                // and the job has to return.
                postToProcessor (processor, alive, std::move (readers), readAborted);
                return;
            }
            if (outcome == SourceOutcome::failed)
            {
                postToProcessor (processor, alive, std::move (readers), sourceUnreadable);
                return;
            }
            // A log message and not the answer, so it carries no read list; the remaining sources
            // still need it.
            postToProcessor (processor, alive, nullptr, [report] (VelmoraVocalProcessor& p) { logSourceRead (p, report); });
            result->audio[source] = std::move (audio);
        }

        result->regions = std::move (regions);
        composeRegions (*result);

        result->installed = installed;
        // Locked only now, so the old take is not kept alive during the reading. If it has gone
        // meanwhile, or a side that was installed has, the result counts as different.
        const auto wasMid = installed.mid.lock();
        const auto wasSide = installed.side.lock();
        result->sameAsInstalled = wasMid != nullptr && (wasSide != nullptr) == installed.hasSide
                                  && sameSamples (wasMid, result->mid) && sameSamples (wasSide, result->side);

        result->readers = std::move (*readers);
        post ([result = std::move (result)]
              {
                  if (result->alive != nullptr && result->alive->load())
                      result->processor->composeTake (*result);
              });
    }
    catch (...)
    {
        // Running out of memory for a long source or take ends here, for instance.
        postToProcessor (processor, alive, std::move (readers), readAborted);
    }
}

// Not a plain query: a poll that gets past the first check advances settleCount, so extra callers
// would shorten the wait.
bool VelmoraVocalProcessor::araSourcesReady()
{
    if (! araComposed.load() || araReadPending.load())
        return false;
    if (const auto composed = composeCount.load(); composed != readySeenCount)
    {
        readySeenCount = composed;
        const juce::uint32 age = millisecondClock() - lastComposeTime.load();
        // With settleCount at 5, a fresh composition sets 7: the polls at 5 and 6 say no, the one
        // at 7 says yes. One at least 1000 clock units old is ready at once.
        readyThreshold = age >= 1000 ? 0 : settleCount + 2;
    }
    // Each poll counts: a composition seen fresh is ready two polls later.
    return settleCount++ >= readyThreshold;
}
