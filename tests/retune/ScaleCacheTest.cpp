/*
 * Tests the cache of per-frame pitch scales: f0ScalesOf must give what singSpan works out itself,
 * and ScaleCache::find must return a stored piece's scales or compute them. SungPiece supplies
 * audio, pitch and flags, and CountingFor stands in as the parallel-for, so its call count tells a
 * computation from a hit. Results are compared as pointers to show they are the same object, and
 * by content to show they are equal.
 */
#include "retune/ScaleCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

using voice::retune::ParallelFor;
using Scales = Retuner::ScaleCache::Scales;

namespace
{
constexpr double rate = 16000.0;

// 0.3 s sung at about 220 Hz with a slow wobble: 30 frames, all flagged.
struct SungPiece
{
    SungPiece()
    {
        double phase = 0.0;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            // The pitch swings 1% either way, 217.8 to 222.2 Hz, while sourceHz stays at a flat
            // 220, which leaves something to refine.
            const double hz = 220.0 * (1.0 + 0.01 * std::sin (2.0 * std::numbers::pi * 3.0 * (double) i / rate));
            // Summing the phase step by step keeps the wave continuous while its frequency
            // changes.
            phase += 2.0 * std::numbers::pi * hz / rate;
            samples[i] = (float) (0.4 * std::sin (phase) + 0.2 * std::sin (2.0 * phase) + 0.1 * std::sin (3.0 * phase));
        }
    }

    // 0.3 s at 16000 Hz is 4800 samples, so each of the 30 frames spans 160 samples, or 10 ms.
    std::vector<float> samples = std::vector<float> ((size_t) (0.3 * rate));
    std::vector<double> sourceHz = std::vector<double> (30, 220.0);
    std::vector<uint8_t> flags = std::vector<uint8_t> (30, 1);
};

// A parallel-for that runs the frames in order and counts its calls: one
// call per computation of a piece's scales.
struct CountingFor
{
    std::atomic<int> calls { 0 };
    // The lambda captures this, so the CountingFor must outlive every use of run.
    ParallelFor run = [this] (size_t n, const std::function<void (size_t)>& job)
    {
        ++calls;
        for (size_t i = 0; i < n; ++i)
            job (i);
    };
};

Scales find (const std::shared_ptr<Retuner::ScaleCache>& cache, const SungPiece& p, uint64_t key, const ParallelFor& pf,
             uint64_t first = 100)
{
    return Retuner::ScaleCache::find (cache, first, first + 30, p.sourceHz, p.flags, p.samples.data(), p.samples.size(),
                                      rate, key, &pf);
}
} // namespace

TEST (ScaleCache, ScalesAreTheOnesSingSpanRefinesItself)
{
    const SungPiece p;
    const std::vector<double> targetHz (30, 247.0);
    std::vector<float> own, given;
    voice::retune::singSpan (own, p.samples.data(), p.samples.size(), rate, p.sourceHz, targetHz, p.flags);

    const auto scales = voice::retune::f0ScalesOf (p.samples.data(), p.samples.size(), rate, p.sourceHz, p.flags, nullptr);
    ASSERT_EQ (scales.size(), 30u);
    // If the scales were all 1.0, the comparison below could pass even with the given scales
    // ignored.
    EXPECT_NE (scales, std::vector<double> (30, 1.0)) << "the wobble is refined";
    voice::retune::singSpan (given, p.samples.data(), p.samples.size(), rate, p.sourceHz, targetHz, p.flags, nullptr,
                             nullptr, &scales);
    EXPECT_EQ (given, own);
}

TEST (ScaleCache, ALaterLookupGetsTheSameObject)
{
    const SungPiece p;
    const auto cache = std::make_shared<Retuner::ScaleCache>();
    CountingFor pf;

    const auto first = find (cache, p, 7, pf.run);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (find (cache, p, 7, pf.run), first);
    EXPECT_EQ (pf.calls.load(), 1);
    EXPECT_EQ (cache->size(), 1u);

    // Another key, frame span, flag or pitch value is another piece.
    auto other = p;
    other.flags[3] = 0;
    auto nan = p;
    nan.sourceHz[29] = NAN; // never equal, so never found again
    EXPECT_NE (find (cache, p, 8, pf.run), first);
    EXPECT_NE (find (cache, p, 7, pf.run, 101), first);
    EXPECT_NE (find (cache, other, 7, pf.run), first);
    const auto withNan = find (cache, nan, 7, pf.run);
    EXPECT_NE (find (cache, nan, 7, pf.run), withNan);
    // One computation for the first lookup, then one each for the other key, span and flag, and
    // two for the NaN piece: 6.
    EXPECT_EQ (pf.calls.load(), 6);
    EXPECT_EQ (find (cache, p, 7, pf.run), first);
}

TEST (ScaleCache, TwoLookupsOfOneNewPieceComputeTwiceAndStoreOnce)
{
    const SungPiece p;
    const auto cache = std::make_shared<Retuner::ScaleCache>();
    std::promise<void> firstComputing, secondDone;
    auto secondDoneFuture = secondDone.get_future();

    // The first lookup computes until the second one has returned.
    const ParallelFor held = [&] (size_t n, const std::function<void (size_t)>& job)
    {
        // A promise can be set only once, so this parallel-for must serve a single computation.
        firstComputing.set_value();
        secondDoneFuture.wait();
        for (size_t i = 0; i < n; ++i)
            job (i);
    };
    Scales first, second;
    std::thread firstThread ([&] { first = find (cache, p, 3, held); });

    firstComputing.get_future().wait();
    CountingFor pf;
    // The first lookup is still held here, and it is let go only after this call returns. If find
    // waited for the computation under way, the test would hang.
    second = find (cache, p, 3, pf.run);
    secondDone.set_value();
    firstThread.join();

    EXPECT_EQ (pf.calls.load(), 1) << "the second lookup did not wait: it computed";
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first, second);
    EXPECT_EQ (*first, *second);
    EXPECT_EQ (cache->size(), 1u);
    // The stored result is that of the lookup that began first, although it finished last. The
    // count stays at 1 because this lookup is a hit.
    EXPECT_EQ (find (cache, p, 3, pf.run), first) << "only the first result is stored";
    EXPECT_EQ (pf.calls.load(), 1);
}

TEST (ScaleCache, TrimKeepsTheNewestEntries)
{
    const auto cache = std::make_shared<Retuner::ScaleCache>();
    const std::vector<double> noPitch;
    const std::vector<uint8_t> noFlags;
    // With no frames and no audio, the pieces differ by their key alone, which makes a thousand
    // entries cheap.
    const auto lookup = [&] (uint64_t key)
    { return Retuner::ScaleCache::find (cache, 0, 0, noPitch, noFlags, nullptr, 0, rate, key, nullptr); };

    // Holding every result keeps its memory in use, so an entry computed anew cannot get the
    // address of a dropped one and pass for it.
    std::vector<Scales> made;
    for (uint64_t key = 1; key <= 1001; ++key)
        made.push_back (lookup (key));
    // Of 1001 entries the oldest 200 are gone, keys 1 to 200, which leaves 201 to 1001. Key k is
    // at made[k - 1].
    EXPECT_EQ (cache->size(), 801u);

    EXPECT_EQ (lookup (1001), made[1000]);
    EXPECT_EQ (lookup (201), made[200]);
    EXPECT_EQ (cache->size(), 801u);
    EXPECT_NE (lookup (200), made[199]) << "among the oldest 200, gone";
    EXPECT_EQ (cache->size(), 802u);
}

TEST (ScaleCache, AFailedComputationIsNotServedAgain)
{
    const SungPiece p;
    const auto cache = std::make_shared<Retuner::ScaleCache>();
    const ParallelFor failing = [] (size_t, const std::function<void (size_t)>&)
    { throw std::runtime_error ("a frame of the render failed"); };

    // The exception must reach the caller, and the failed entry must leave the cache, so that the
    // next lookup computes afresh.
    EXPECT_THROW (find (cache, p, 5, failing), std::runtime_error);
    EXPECT_EQ (cache->size(), 0u);

    CountingFor pf;
    const auto computed = find (cache, p, 5, pf.run);
    ASSERT_NE (computed, nullptr);
    EXPECT_EQ (pf.calls.load(), 1);
    EXPECT_EQ (find (cache, p, 5, pf.run), computed);
    EXPECT_EQ (cache->size(), 1u);
}
