/*
 * Keeps a take's audio on the host's sample timeline as two channels, mid (0) and side (1), cut
 * into chunks of equal length that are made on demand. captureBlock writes incoming blocks,
 * layTake and layAudio put finished audio in place, and sampleAt, copySamples and takeSideFor read
 * it back, with silence where no chunk exists. Beside the samples stand maps of the seconds and
 * finer cells that hold audio, and the span heard so far. reset must set a positive rate first,
 * since captureBlock stores nothing without one. A failed allocation stops the making of chunks
 * until the next reset.
 */
#include "core/TakeCapture.h"

#include "core/TimeConversions.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

// x - x is 0 exactly when x is finite (infinities and NaN give NaN); unlike
// std::isfinite, the test vectorises.
inline float finiteOrZero (float x) noexcept
{
    return x - x == 0.0f ? x : 0.0f;
}

/** Timeline position as h:mm:ss. */
juce::String clockText (double seconds)
{
    // The fraction is cut off and a negative time reads as zero: 3725.9 gives 1:02:05.
    const auto total = (int64_t) std::max (0.0, seconds);
    return juce::String ((int) (total / 3600)) + ":"
           + juce::String ((int) (total / 60 % 60)).paddedLeft ('0', 2) + ":"
           + juce::String ((int) (total % 60)).paddedLeft ('0', 2);
}

// Walks the host samples [begin, end) chunk by chunk: fn (index, the chunk's
// first sample, the run's start, the run's end).
template <typename Fn>
void forEachChunkRun (int64_t length, int64_t begin, int64_t end, Fn&& fn) noexcept
{
    // The length must be above 0 and begin not negative; an empty range calls nothing. With length
    // 100, the range [250, 420) gives the runs [250, 300), [300, 400) and [400, 420), for chunks
    // 2, 3 and 4.
    for (auto p = begin; p < end;)
    {
        const auto index = (int) (p / length);
        const auto base = (int64_t) index * length;
        const auto runEnd = std::min (end, base + length);
        fn (index, base, p, runEnd);
        p = runEnd;
    }
}
} // namespace

TakeCapture::TakeCapture() = default;
TakeCapture::~TakeCapture() = default;

void TakeCapture::reset (double newRate)
{
    store.reset (newRate);
    rate.store (std::max (newRate, 0.0), std::memory_order_release);
    // A start of -1 means nothing heard yet; captureBlock tests for it and takes the next block's
    // start.
    setHeardSpan (-1, 0);
    clearCaptureMaps();

    const std::lock_guard<std::mutex> lock (statusMutex);
    // Allows chunks to be made again after an earlier memory failure.
    stopped.store (false, std::memory_order_release);
    status = {};
}

//==============================================================================
bool TakeCapture::captureBlock (const float* const* inputs, int numInputs, int numSamples,
                                int64_t f, bool offline) noexcept
{
    const auto length = store.chunkLength();
    const auto r = captureRate();
    if (length <= 0 || r <= 0.0 || inputs == nullptr || numInputs < 1 || numSamples <= 0 || f < 0)
        return false;

    // A block that crosses the end of the store is cut there; one wholly past it is refused.
    const auto end = std::min (f + numSamples, store.capacity());
    if (end <= f)
        return false;

    const auto* in0 = inputs[0];
    const auto* in1 = numInputs >= 2 ? inputs[1] : nullptr;

    // Chunk by chunk: one table lookup per run instead of per sample.
    forEachChunkRun (length, f, end, [&] (int index, int64_t base, int64_t p, int64_t runEnd)
    {
        auto* mid = store.chunk (0, index);
        // Only an offline render may allocate here. In live capture the chunk must have been made
        // beforehand, for instance by ensureTakeChunksAt, or this run is skipped.
        if (mid == nullptr && offline)
        {
            ensureTakeChunk (index);
            mid = store.chunk (0, index);
        }
        // Leaves this run only: the walk goes on with the next chunk, and captureBlock still
        // returns true.
        if (mid == nullptr)
            return;

        auto* side = store.chunk (1, index);
        const auto from = (int) (p - f);
        const auto count = (int) (runEnd - p);
        auto* midOut = mid + (p - base);

        if (numInputs == 1)
        {
            for (int j = 0; j < count; ++j)
                midOut[j] = finiteOrZero (in0[from + j]);
        }
        else if (numInputs == 2)
        {
            for (int j = 0; j < count; ++j)
            {
                // Mid is half the sum and side half the difference, so mid + side gives back the
                // first input and mid - side the second: 0.75 and 0.25 are stored as 0.5 and 0.25.
                midOut[j] = finiteOrZero ((in0[from + j] + in1[from + j]) * 0.5f);
            }
        }
        else
        {
            for (int j = 0; j < count; ++j)
            {
                auto sum = 0.0f;
                for (int c = 0; c < numInputs; ++c)
                    sum += inputs[c][from + j];
                // The sum is tested once per sample, so one NaN or infinity in any input makes the
                // whole mid sample 0. The side below still comes from the first two inputs alone.
                midOut[j] = std::isfinite (sum) ? sum / (float) numInputs : 0.0f;
            }
        }

        if (side != nullptr)
        {
            // A mono input has no side: what an earlier stereo capture left
            // there goes.
            auto* sideOut = side + (p - base);
            if (in1 == nullptr)
                std::fill_n (sideOut, count, 0.0f);
            else
                for (int j = 0; j < count; ++j)
                    sideOut[j] = finiteOrZero ((in0[from + j] - in1[from + j]) * 0.5f);
        }
    });

    // The maps: every second the block touches whose chunk exists.
    const auto lastSecond = (int64_t) timeconv::samplesToSeconds ((double) (end - 1), r);
    for (auto s = (int64_t) timeconv::samplesToSeconds ((double) f, r); s <= lastSecond && s < maxSeconds; ++s)
    {
        const auto secondStart = timeconv::secondsToSamples ((double) s, r);
        // The chunk holding the block's first sample within this second decides whether the second
        // is marked, so audio that was skipped for want of a chunk does not show as captured.
        const auto holder = (int64_t) std::max (secondStart, (double) f) / length;
        if (holder >= TakeChunks::numChunks || store.chunk (0, (int) holder) == nullptr)
            continue;

        keptSeconds[(size_t) s].store (1, relaxed);
        lastKept.store (s, relaxed);
        // The block's part of this second, cut to whole samples. At 48000 Hz a block [47900,
        // 48100) marks [47900, 48000) for second 0 and [48000, 48100) for second 1.
        markCaptured (std::max ((int64_t) std::ceil (secondStart), f),
                      std::min ((int64_t) std::ceil (timeconv::secondsToSamples ((double) (s + 1), r)), end));
    }

    // Only this thread moves the span while capture runs.
    const auto from = heardStart.load (relaxed);
    // The span only widens, from the earliest start to the latest end, so gaps between blocks are
    // not visible in it; the maps show those. The release store lets a reader that acquires the
    // new bound see the samples written before it.
    if (from < 0 || f < from)
        heardStart.store (f, std::memory_order_release);
    if (end > heardEnd.load (relaxed))
        heardEnd.store (end, std::memory_order_release);

    return true;
}

//==============================================================================
bool TakeCapture::ensureTakeChunk (int index) noexcept
{
    // A side chunk is wanted only for two or more input channels, so a chunk made while the input
    // was mono gains its side at a later call with stereo input.
    const bool withSide = inputChannels.load (relaxed) >= 2;
    const bool made = store.chunk (0, index) != nullptr;
    if (made && (! withSide || store.chunk (1, index) != nullptr))
        return true;
    if (store.chunkLength() <= 0 || index < 0 || index >= TakeChunks::numChunks)
        return false; // nothing to make: not a memory failure
    // After a failure nothing more is allocated, but a mid chunk that already exists can still be
    // written.
    if (stopped.load (std::memory_order_acquire))
        return made;

    if (store.ensure (index, withSide))
        return true;

    noteAllocationFailure (index);
    // The side may be what failed: true promises a mid chunk only, so callers test the side for
    // null.
    return store.chunk (0, index) != nullptr;
}

bool TakeCapture::adoptTakeChunk (int channel, int index, std::unique_ptr<float[]>& memory, int64_t count) noexcept
{
    // Refused before the store sees it, so the memory stays with the caller.
    if (channel == 1 && inputChannels.load (relaxed) < 2)
        return false;
    return store.adopt (channel, index, memory, count);
}

void TakeCapture::noteAllocationFailure (int index)
{
    // Building the text may itself fail when memory is that short; the stop
    // flag is what matters, the sentence is best effort.
    const std::lock_guard<std::mutex> lock (statusMutex);
    stopped.store (true, std::memory_order_release);
    // ensureTakeChunk is noexcept and calls this, so a bad_alloc that got out would end the
    // process.
    try
    {
        status = "Capture stopped: out of memory at " + clockText (index * TakeChunks::chunkSeconds);
    }
    catch (const std::bad_alloc&)
    {
    }
}

void TakeCapture::ensureTakeChunksAt (double t) noexcept
{
    // Written as a negated test so that NaN is turned away as well as negative times.
    if (store.chunkLength() <= 0 || ! (t >= 0.0))
        return;

    // The limit is applied before the cast, as a huge time would not fit an int. The loop also
    // makes the following chunk, so that capture finds it ready when it crosses the boundary.
    const auto index = (int) std::min (t / TakeChunks::chunkSeconds, (double) TakeChunks::numChunks);
    for (auto i = index; i <= index + 1; ++i)
        if (i < TakeChunks::numChunks)
            ensureTakeChunk (i);
}

juce::String TakeCapture::captureStatus() const
{
    const std::lock_guard<std::mutex> lock (statusMutex);
    return status;
}


void TakeCapture::layAudio (int channel, int64_t from, const float* samples, int64_t count) noexcept
{
    const auto length = store.chunkLength();
    if (length <= 0 || samples == nullptr || count <= 0)
        return;

    // A negative start drops the samples before the timeline: from -100 with 300 samples, the
    // first 100 are passed over and the rest fill [0, 200). Missing chunks are skipped, not made,
    // and neither the maps nor the heard span change.
    forEachChunkRun (length, std::max (from, (int64_t) 0), std::min (from + count, store.capacity()),
                     [&] (int index, int64_t base, int64_t p, int64_t runEnd)
                     {
                         if (auto* chunk = store.chunk (channel, index))
                             std::copy (samples + (p - from), samples + (runEnd - from), chunk + (p - base));
                     });
}

void TakeCapture::layTake (int64_t first, const std::vector<float>& main, const std::vector<float>& side,
                           const std::function<void (int64_t, int64_t)>& laid)
{
    const auto length = chunkLength();
    if (length <= 0)
        return;
    const auto begin = std::max<int64_t> (first, 0);
    const auto end = std::min<int64_t> (store.capacity(), first + (int64_t) main.size());
    for (auto chunk = begin / length; chunk * length < end; ++chunk)
    {
        // A chunk that cannot be made leaves a hole: its part is dropped, laid is not called for
        // it, and the later chunks are still tried.
        if (! ensureTakeChunk ((int) chunk))
            continue;
        const auto a = std::max (begin, chunk * length);
        const auto b = std::min (end, (chunk + 1) * length);
        layAudio (0, a, main.data() + (a - first), b - a);
        // A side of another length than main is ignored, and what the side chunk held before
        // stays.
        if (side.size() == main.size())
            layAudio (1, a, side.data() + (a - first), b - a);
        // Reports the range just stored, in host samples with the end excluded, once per chunk.
        if (laid)
            laid (a, b);
    }
}

//==============================================================================
float TakeCapture::sampleAt (int channel, int64_t k) const noexcept
{
    const auto length = store.chunkLength();
    if (length <= 0 || k < 0 || k >= store.capacity())
        return 0.0f;

    const auto* chunk = store.chunk (channel, (int) (k / length));
    return chunk != nullptr ? chunk[k % length] : 0.0f;
}

void TakeCapture::copySamples (int channel, int64_t from, float* dest, int64_t count) const noexcept
{
    if (dest == nullptr || count <= 0)
        return;

    // Cleared first, so that whatever lies outside the store or in a missing chunk reads as
    // silence.
    std::fill (dest, dest + count, 0.0f);

    const auto length = store.chunkLength();
    if (length <= 0)
        return;

    forEachChunkRun (length, std::max (from, (int64_t) 0), std::min (from + count, store.capacity()),
                     [&] (int index, int64_t base, int64_t p, int64_t runEnd)
                     {
                         if (const auto* chunk = store.chunk (channel, index))
                             std::copy (chunk + (p - base), chunk + (runEnd - base), dest + (p - from));
                     });
}

std::vector<float> TakeCapture::takeSideFor (double startSeconds, double durationSeconds) const
{
    const auto r = captureRate();
    if (r <= 0.0)
        return {};

    const auto start = (int64_t) std::llrint (timeconv::secondsToSamples (startSeconds, r));
    // Rounded apart from the start, so the length depends on the duration alone. A negative
    // duration gives an empty vector, and a take without side chunks gives zeros.
    const auto count = (int64_t) std::llrint (timeconv::secondsToSamples (durationSeconds, r));

    std::vector<float> side ((size_t) std::max (count, (int64_t) 0));
    copySamples (1, start, side.data(), (int64_t) side.size());
    return side;
}

//==============================================================================
void TakeCapture::clearCaptureMaps() noexcept
{
    for (auto& second : keptSeconds)
        second.store (0, relaxed);
    for (auto& words : captured10ms)
        for (auto& word : words)
            word.store (0, relaxed);
    lastKept.store (-1, relaxed);
}

double TakeCapture::markCaptured (int64_t a, int64_t b) noexcept
{
    const auto r = captureRate();
    if (r <= 0.0 || a >= b)
        return 0.0;

    // The position of a in cells, fraction kept, which is also the return value; the loop marks
    // from the whole cell it lies in.
    const auto first = timeconv::samplesToFrames ((double) std::max (a, (int64_t) 0), r);
    if (b <= 0)
        return first; // nothing of the span lies on the timeline

    // Taken from the last sample, not from b, so a span that ends exactly on a cell boundary does
    // not mark the next cell.
    const auto last = (int64_t) timeconv::samplesToFrames ((double) (b - 1), r);
    for (auto c = (int64_t) first; c <= last && c / cellsPerSecond < maxSeconds; ++c)
    {
        // A block marks the cell it lies in again and again: only a new
        // mark pays for the atomic or.
        const auto bit = (int) (c % cellsPerSecond);
        // Each second has its own row of 64-bit words. With 100 cells a second, cell 270 is bit 70
        // of second 2, which is bit 6 of word 1.
        auto& word = captured10ms[(size_t) (c / cellsPerSecond)][(size_t) (bit / 64)];
        const auto mask = (uint64_t) 1 << (bit % 64);
        if ((word.load (relaxed) & mask) == 0)
            word.fetch_or (mask, relaxed);
    }

    return first;
}

double TakeCapture::markTakeSpan (int64_t a, int64_t b, bool clear) noexcept
{
    // The maps are cleared even when the span turns out empty.
    if (clear)
        clearCaptureMaps();

    const auto r = captureRate();
    // The rate must be at least 1 because it is cut to a whole number and divided by.
    if (r >= 1.0 && a < b)
    {
        auto s = std::max (a, (int64_t) 0) / (int64_t) r;
        // Marks each second that begins before b, whether or not a chunk exists there, unlike
        // captureBlock. At 48000 Hz the span [24000, 100000) marks seconds 0, 1 and 2.
        while ((double) b > timeconv::secondsToSamples ((double) s, r) && s < maxSeconds)
            keptSeconds[(size_t) s++].store (1, relaxed);
    }

    return markCaptured (a, b);
}

bool TakeCapture::isSecondKept (int64_t second) const noexcept
{
    return second >= 0 && second < maxSeconds && keptSeconds[(size_t) second].load (relaxed) != 0;
}

bool TakeCapture::isCellCaptured (int64_t cell) const noexcept
{
    if (cell < 0 || cell / cellsPerSecond >= maxSeconds)
        return false;

    const auto bit = (int) (cell % cellsPerSecond);
    return (captured10ms[(size_t) (cell / cellsPerSecond)][(size_t) (bit / 64)].load (relaxed) >> (bit % 64) & 1u) != 0;
}

void TakeCapture::setHeardSpan (int64_t from, int64_t to) noexcept
{
    // The two ends are separate atomics, so they do not change as one step for a reader on another
    // thread.
    heardStart.store (from, std::memory_order_release);
    heardEnd.store (to, std::memory_order_release);
}
