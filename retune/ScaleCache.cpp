/*
 * Looks up a piece's f0 scales in the shared cache and computes them on a miss. A lookup scans and
 * appends in one locked step, so two callers with the same new piece cannot both add an entry. The
 * computation then runs unlocked, and its outcome either fulfils the entry's promise or takes the
 * entry out again.
 */
#include "retune/ScaleCache.h"
#include "retune/WorkingSeries.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>

namespace voice::retune
{
std::vector<double> f0ScalesOf (const float* samples, uint64_t sampleCount, double sampleRate,
                                const std::vector<double>& sourceHz, const std::vector<uint8_t>& flags,
                                const ParallelFor* parallelFor)
{
    WorkingSeries x (sampleCount), pitch (sampleCount);
    std::copy (samples, samples + sampleCount, x.data());
    f0PerSample (sourceHz, sampleCount, sampleRate, pitch.data());
    return refineF0Scales (x.data(), sampleCount, sampleRate, sourceHz, voicedRunsMask (sourceHz, flags), *pitch,
                           parallelFor);
}
} // namespace voice::retune

namespace
{
bool samePitch (const std::vector<double>& a, const std::vector<double>& b) noexcept
{
    // The four-iterator form also returns false for different lengths. A piece whose pitch holds a
    // NaN misses on every lookup, so each call computes it and appends another entry.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (double x, double y) { return juce::exactlyEqual (x, y); }); // a NaN never matches
}

bool isReady (const std::shared_future<Retuner::ScaleCache::Scales>& result)
{
    // A zero timeout only polls, so this can be asked while the cache mutex is held.
    return result.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
}
} // namespace

Retuner::ScaleCache::Scales Retuner::ScaleCache::find (std::shared_ptr<ScaleCache> cache, uint64_t firstFrame,
                                                       uint64_t endFrame, const std::vector<double>& sourceHz,
                                                       const std::vector<uint8_t>& flags, const float* samples,
                                                       uint64_t sampleCount, double sampleRate, uint64_t key,
                                                       const voice::retune::ParallelFor* parallelFor)
{
    const auto compute = [&]
    {
        return std::make_shared<const std::vector<double>> (
            voice::retune::f0ScalesOf (samples, sampleCount, sampleRate, sourceHz, flags, parallelFor));
    };

    std::promise<Scales> promise;
    uint64_t serial = 0;
    {
        std::unique_lock<std::mutex> lock (cache->mutex);
        const auto match = std::find_if (cache->entries.begin(), cache->entries.end(), [&] (const Entry& e)
        {
            return e.firstFrame == firstFrame && e.endFrame == endFrame && e.key == key && e.flags == flags
                && samePitch (e.sourceHz, sourceHz);
        });

        if (match != cache->entries.end())
        {
            if (isReady (match->result))
                return match->result.get();
            // From here match may dangle, since another thread can trim or erase entries; compute
            // uses only the caller's arguments.
            lock.unlock();
            return compute(); // another caller computes it: do the same rather than wait
        }

        serial = cache->nextSerial++;
        cache->entries.push_back ({ firstFrame, endFrame, key, sourceHz, flags, promise.get_future().share(), serial });
        // The 1001st entry triggers the trim and 801 stay. A trimmed entry may still be computing:
        // its promise lives in the caller's frame, so that caller still gets its scales.
        if (cache->entries.size() > mostEntries)
            cache->entries.erase (cache->entries.begin(), cache->entries.begin() + (std::ptrdiff_t) trimmedEntries);
    }

    Scales scales;
    try
    {
        scales = compute();
    }
    catch (...)
    {
        // Nobody waits for the entry; remove it so the next lookup computes again.
        const std::lock_guard<std::mutex> lock (cache->mutex);
        // This must come before the rethrow: unwinding destroys the unfulfilled promise, which
        // makes the future ready with a broken_promise error that a later match would throw. If
        // the entry was already trimmed, nothing is erased.
        std::erase_if (cache->entries, [serial] (const Entry& e) { return e.serial == serial; });
        throw;
    }
    promise.set_value (scales);
    return scales;
}

size_t Retuner::ScaleCache::size() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return entries.size();
}
