/*
 * Runs pitch analysis of queued audio blocks on a low-priority background thread and publishes the
 * result as a paged array of pitch values. push queues a block and wakes the thread; run takes the
 * newest block, loads the model on first use and hands the block to analyse, which ends in
 * deliver. The queue is guarded by a mutex, while pitch frames are read without a lock through
 * atomic page pointers and atomic values.
 */
#include "analysis/LiveLine.h"
#include "analysis/CtxModel.h"
#include "analysis/ModelFiles.h"
#include "analysis/PitchLineDecoding.h"
#include "analysis/Resampling.h"
#include "analysis/SpectralFrontEnd.h"

#include <atomic>
#include <cmath>

LiveLine::LiveLine() : juce::Thread ("Velmora Vocal live line")
{
    for (auto& page : publishedPages)
        page.store (nullptr, std::memory_order_relaxed);
}

LiveLine::~LiveLine()
{
    // The exit flag is set before the wake, so a thread leaving its wait finds it. stopThread (-1)
    // waits without a time limit, because the thread uses this object's members until run returns.
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);
}

void LiveLine::push (std::vector<float> samples, double sampleRate, double blockStart, double keepFrom, double keepTo)
{
    {
        std::lock_guard lock (pendingMutex);
        queueBlock (pending, { std::move (samples), sampleRate, blockStart, keepFrom, keepTo });
    }

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);

    wake.signal();
}

void LiveLine::queueBlock (std::deque<Block>& queue, Block block)
{
    // A full queue loses its oldest blocks, so a slow analysis cannot make it grow without bound.
    while (queue.size() >= kMaxPending)
        queue.pop_front();
    queue.push_back (std::move (block));
}

std::optional<LiveLine::Block> LiveLine::takeNewest (std::deque<Block>& queue)
{
    if (queue.empty())
        return std::nullopt;

    // Example: the newest block starts at 10.0 s and keeps from 11.0. An older block keeping from
    // 10.5 moves that to 10.5, but one keeping from 10.2 lies before 10.32 and its span is given
    // up.
    Block newest = std::move (queue.back());
    queue.pop_back();

    // The spans of superseded blocks whose start this block covers with at
    // least 0.32 s of context are delivered by this block.
    for (const auto& older : queue)
        if (older.keepFrom >= newest.blockStart + 0.32 && older.keepFrom < newest.keepFrom)
            newest.keepFrom = older.keepFrom;

    std::deque<Block>().swap (queue);
    return newest;
}

float LiveLine::frame (int64_t i) const noexcept
{
    if (i < 0 || i >= kFrames)
        return 0.0f;

    // Acquire pairs with the release store in deliver, so a reader that sees the page also sees
    // its zero fill. A page not yet published reads as unvoiced.
    float* page = publishedPages[(size_t) (i / kPageFrames)].load (std::memory_order_acquire);
    if (page == nullptr)
        return 0.0f;

    return std::atomic_ref<float> (page[i % kPageFrames]).load (std::memory_order_relaxed);
}

void LiveLine::clearFrame (int64_t i) noexcept
{
    if (i < 0 || i >= kFrames)
        return;

    if (float* page = publishedPages[(size_t) (i / kPageFrames)].load (std::memory_order_acquire))
        std::atomic_ref<float> (page[i % kPageFrames]).store (0.0f, std::memory_order_relaxed);
}

void LiveLine::deliver (const PitchLine& line, double blockStart, double keepFrom, double keepTo)
{
    for (size_t k = 0; k < line.frames.size(); ++k)
    {
        const double o = blockStart + (double) k * line.hop;
        // The span is half-open: a frame at keepTo is left to the next span. The 1e-9 absorbs
        // rounding in the computed times.
        if (! (keepFrom - 1e-9 <= o && o < keepTo - 1e-9))
            continue;

        // Frames are stored on a fixed 10 ms grid from time 0: 1.234 s goes to index 123.
        const auto i = (int64_t) std::lround (o / 0.01);
        if (i < 0 || i >= kFrames)
            continue;

        const auto& f = line.frames[k];
        const float value = f.f0 > 0.0 && f.confidence >= 0.45 ? (float) f.f0 : 0.0f;
        const auto pageIndex = (size_t) (i / kPageFrames);
        float* page = publishedPages[pageIndex].load (std::memory_order_relaxed); // only this thread publishes

        // A page is created only for a voiced value, since a missing page already reads as 0.
        // Where a page exists, 0 is written too and erases an earlier pitch.
        if (value > 0.0f && page == nullptr)
        {
            pages[pageIndex] = std::make_unique<float[]> ((size_t) kPageFrames); // zero-filled
            page = pages[pageIndex].get();
            publishedPages[pageIndex].store (page, std::memory_order_release);
        }

        if (page != nullptr)
            std::atomic_ref<float> (page[i % kPageFrames]).store (value, std::memory_order_relaxed);
    }
}

void LiveLine::run()
{
    while (! threadShouldExit())
    {
        std::optional<Block> block;
        {
            // The lock covers only the queue, so push does not wait for an analysis to finish.
            std::lock_guard lock (pendingMutex);
            block = takeNewest (pending);
        }

        if (! block || block->samples.empty())
        {
            wake.wait (500);
            continue;
        }

        // After a failed model load, later blocks are taken and dropped without another attempt.
        if (failed.load())
            continue;

        if (ctx == nullptr)
        {
            juce::String error;
            ctx = loadCtx (error);
            if (ctx == nullptr)
            {
                failed = true;
                continue;
            }
        }

        try
        {
            analyse (*block);
            // Reached only when analyse did not throw, so a dropped block does not count as a
            // change.
            ++changeCount;
        }
        catch (const std::exception&)
        {
            // The block is dropped; frames it already wrote stay.
        }
    }
}

void LiveLine::analyse (const Block& block)
{
    const auto audio = resampleForAnalysis (block.samples.data(), block.samples.size(), block.sampleRate, 16000.0);
    // The line is made before the model runs because its frame count is passed to ctxInChunks;
    // decodeLine then works on that same line before it is delivered.
    auto line = makeLine (audio);
    const auto mel = logMel (audio.data(), audio.size(), MelConfig {});
    const auto output = ctxInChunks (*ctx, mel, line.frames.size());
    decodeLine (output.pitch, line, 0.1, LineOptions {});
    deliver (line, block.blockStart, block.keepFrom, block.keepTo);
}
