#pragma once

#include "retune/Retuner.h"
#include "retune/SingSpan.h"

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

/*  The f0 scales of rendered pieces, computed once per piece and shared.

    The f0 scales (one pitch refinement factor per 10 ms frame) are the
    costliest analysis of a re-sung span, and they depend only on the
    piece's audio, its source pitch and its render flags: never on the
    target pitch, the formant shift or the level. The lead voice and every
    harmony voice of a track share one cache, so the second channel of a
    stereo take, every harmony voice and every re-render after an edit that
    leaves a piece's audio, pitch and flags alone get the same immutable
    result.

    Design notes
    - Entries are only appended and trimmed, never updated: a piece whose
      audio, pitch or flags change has a new key and gets a new entry; the
      stale one ages out (past 1000 entries the oldest 200 go).
    - No lookup waits for another's computation. A match still being
      computed elsewhere is computed again on the caller's thread and not
      stored: a duplicate computation is preferred to stalling a render
      worker.
    - A failed computation is not cached: its entry is removed, only its
      own caller gets the error, and the next lookup computes again.
    - `mutex` guards `entries` and `nextSerial` only (the scan, the append,
      the trim and the removal of a failed entry). The computation runs
      outside it, through the caller's parallel-for, so other workers may
      help with its frames. Results are immutable once made and shared
      without locks.
    - Render workers of every Retuner that shares the cache call find at
      the same time, on any thread. */
class Retuner::ScaleCache
{
public:
    using Scales = std::shared_ptr<const std::vector<double>>;

    static constexpr size_t mostEntries = 1000; // more entries than this ...
    static constexpr size_t trimmedEntries = 200; // ... drop this many of the oldest

    /** One piece's scales: the lookup fields and the result, which becomes
        ready once the first caller has computed it. */
    struct Entry
    {
        uint64_t firstFrame = 0, endFrame = 0; // the piece on the render plan's frame grid
        uint64_t key = 0;                      // the content key of the piece's audio
        std::vector<double> sourceHz;          // the piece's source pitch per frame
        std::vector<uint8_t> flags;            // its render flags per frame
        std::shared_future<Scales> result;
        uint64_t serial = 0;                   // tells a failed entry apart from a newer equal one
    };

    /** The f0 scales of a piece: samples are the piece's part of the
        stretched main channel from its first sample; sourceHz and flags the
        series singSpan receives. A ready entry gives the very object it
        holds; a miss is computed through parallelFor (null: in order on
        this thread). The cache is held for the call. Any thread; a failed
        computation throws to this caller only. */
    static Scales find (std::shared_ptr<ScaleCache> cache, uint64_t firstFrame, uint64_t endFrame,
                        const std::vector<double>& sourceHz, const std::vector<uint8_t>& flags, const float* samples,
                        uint64_t sampleCount, double sampleRate, uint64_t key,
                        const voice::retune::ParallelFor* parallelFor);

    /** Entries held. Any thread. */
    size_t size() const;

private:
    mutable std::mutex mutex;
    std::vector<Entry> entries; // insertion order
    uint64_t nextSerial = 1;
};

namespace voice::retune
{
/** The f0 scales singSpan refines for a span when it is given none: the
    samples in double, the pitch per sample, the run mask of the flagged
    voiced runs, then refineF0Scales. One value per pitch frame. */
std::vector<double> f0ScalesOf (const float* samples, uint64_t sampleCount, double sampleRate,
                                const std::vector<double>& sourceHz, const std::vector<uint8_t>& flags,
                                const ParallelFor* parallelFor);
} // namespace voice::retune
