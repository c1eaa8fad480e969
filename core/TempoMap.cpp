/*
 * Turns a stream of host positions into a sparse table of tempo points and back into beat
 * positions. record() and restore() both write through store() and exclude each other with the
 * writer gate, while readers pass the gate by and rely on each slot's sequence counter. points()
 * scans the slots, segments() thins that list, and restore() feeds such a list through store()
 * again. beatsAt() works on a finished list alone and touches no slot.
 */
#include "core/TempoMap.h"

#include <cmath>
#include <thread>

namespace
{
// Counted in quarter notes: 6/8 gives 6 * 4.0 / 8 = 3.
constexpr double barLengthOf (int32_t numerator, int32_t denominator) noexcept
{
    return numerator * 4.0 / denominator;
}

// Packs both numbers into one atomic: 6/8 becomes 1544, which readSlot() splits by 256 into 6 and
// 8. store() admits only 1 to 64, so the parts never overlap.
constexpr int32_t metreOf (int32_t numerator, int32_t denominator) noexcept
{
    return numerator * 256 + denominator;
}
} // namespace

bool sameBarPhase (double a, double b, double barLength) noexcept
{
    // The remainder may fall just short of a full bar, so both ends count as in phase: 0 and
    // 7.99995 with a bar of 4 leave 3.99995, which is 0.00005 from the next bar line.
    const auto d = std::fmod (std::abs (a - b), barLength);
    return d < 1e-4 || barLength - d < 1e-4;
}

bool TempoPoint::differsInMetre (const TempoPoint& other) const noexcept
{
    return ! (numerator == other.numerator
              && denominator == other.denominator
              && sameBarPhase (barStartPpq, other.barStartPpq, barLengthOf (numerator, denominator)));
}

//==============================================================================
/*  Even sequence: the slot is stable; odd: a writer is inside. The fields are
    relaxed atomics so a reader's copy during a write is defined behaviour; the
    sequence check throws such a copy away. */
struct TempoMap::Slot
{
    std::atomic<uint32_t> sequence { 0 };
    std::atomic<bool> written { false };
    std::atomic<double> time { 0.0 }, ppq { 0.0 }, bpm { 0.0 }, barStartPpq { 0.0 };
    std::atomic<int32_t> metre { 0 };
};

TempoMap::TempoMap()
    : slots (new Slot[(size_t) numSlots])
{
}

// Defined here because the unique_ptr can delete the array only where Slot is a complete type.
TempoMap::~TempoMap() = default;

void TempoMap::record (const TempoPoint& p) noexcept
{
    // A restore owns the slots: drop this point rather than wait for it.
    int expected = 0;
    // The strong form does not fail spuriously, so a point is dropped only when the gate is really
    // taken.
    if (! writer.compare_exchange_strong (expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return;

    store (p);
    writer.store (0, std::memory_order_release);
}

void TempoMap::store (const TempoPoint& p) noexcept
{
    // The tests are written as negated ranges so that NaN fails them too, and this one must
    // precede the cast to a slot index.
    if (! (p.time >= 0.0 && p.time / slotSeconds < numSlots))
        return;
    if (! (p.bpm > 0.0 && p.bpm < 2000.0))
        return;
    if (! std::isfinite (p.ppq) || ! std::isfinite (p.barStartPpq))
        return;
    if (p.numerator < 1 || p.numerator > 64 || p.denominator < 1 || p.denominator > 64)
        return;

    auto& s = slots[(size_t) (int) (p.time / slotSeconds)];
    const auto metre = metreOf (p.numerator, p.denominator);
    constexpr auto relaxed = std::memory_order_relaxed;

    // Only this thread writes now, so its own relaxed reads are current.
    if (s.written.load (relaxed))
    {
        const auto sBpm = s.bpm.load (relaxed);
        // Predicts the beat from the stored point: 120 bpm with beat 20 at 10.00 s expects 20.1 at
        // 10.05 s. A jump or loop that breaks this line is written.
        const auto continues = std::abs (sBpm - p.bpm) < 1e-6
                               && s.metre.load (relaxed) == metre
                               && std::abs ((p.time - s.time.load (relaxed)) * sBpm / 60.0 + s.ppq.load (relaxed) - p.ppq) < 1e-4
                               && sameBarPhase (s.barStartPpq.load (relaxed), p.barStartPpq, barLengthOf (p.numerator, p.denominator));
        if (continues)
            return;
    }

    const auto seq = s.sequence.load (relaxed);
    // The odd value goes out before the fence, so a reader that picks up any new field also finds
    // the sequence changed and retries.
    s.sequence.store (seq + 1, relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    s.written.store (false, relaxed);
    s.time.store (p.time, relaxed);
    s.ppq.store (p.ppq, relaxed);
    s.bpm.store (p.bpm, relaxed);
    s.barStartPpq.store (p.barStartPpq, relaxed);
    s.metre.store (metre, relaxed);
    s.written.store (true, relaxed);

    s.sequence.store (seq + 2, std::memory_order_release);
    changes.fetch_add (1, std::memory_order_acq_rel);
}

bool TempoMap::readSlot (int index, TempoPoint& out) const noexcept
{
    const auto& s = slots[(size_t) index];
    constexpr auto relaxed = std::memory_order_relaxed;

    for (;;)
    {
        const auto before = s.sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
        {
            std::this_thread::yield();
            continue;
        }

        const auto written = s.written.load (relaxed);
        const auto time = s.time.load (relaxed);
        const auto ppq = s.ppq.load (relaxed);
        const auto bpm = s.bpm.load (relaxed);
        const auto barStart = s.barStartPpq.load (relaxed);
        const auto metre = s.metre.load (relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        // The fence keeps the copy above from drifting past this second look at the counter.
        if (s.sequence.load (relaxed) != before)
            continue;

        if (! written)
            return false;

        out = { time, ppq, bpm, barStart, metre / 256, metre % 256 };
        return bpm > 0.0 && out.numerator >= 1 && out.denominator != 0;
    }
}

std::vector<TempoPoint> TempoMap::points() const
{
    std::vector<TempoPoint> result;
    // Spares the scan of all the slots while nothing was written.
    if (changeCount() == 0)
        return result;

    TempoPoint p;
    for (int i = 0; i < numSlots; ++i)
        if (readSlot (i, p))
            result.push_back (p);

    return result;
}

std::vector<TempoPoint> TempoMap::segments() const
{
    std::vector<TempoPoint> result;

    for (const auto& p : points())
    {
        if (! result.empty())
        {
            const auto& g = result.back();
            // Measured against the segment's first point, not the previous point, so small errors
            // cannot add up unnoticed. The beat tolerance is wider than the one in store().
            const auto continues = std::abs (g.bpm - p.bpm) < 1e-6
                                   && g.numerator == p.numerator
                                   && g.denominator == p.denominator
                                   && std::abs ((p.time - g.time) * g.bpm / 60.0 + g.ppq - p.ppq) < 0.001
                                   && sameBarPhase (g.barStartPpq, p.barStartPpq, barLengthOf (g.numerator, g.denominator));
            if (continues)
                continue;
        }

        result.push_back (p);
    }

    return result;
}

void TempoMap::restore (const std::vector<TempoPoint>& segmentList)
{
    // A record in flight takes microseconds; wait it out, then keep the audio
    // thread away (it skips its points) until the map is laid again.
    for (;;)
    {
        // A failed exchange overwrites expected with the value it found, so it is reset on each
        // try.
        int expected = 0;
        if (writer.compare_exchange_weak (expected, 2, std::memory_order_acquire, std::memory_order_relaxed))
            break;
        std::this_thread::yield();
    }

    constexpr auto relaxed = std::memory_order_relaxed;
    changes.store (0, std::memory_order_release);

    for (int i = 0; i < numSlots; ++i)
    {
        auto& s = slots[(size_t) i];
        if (! s.written.load (relaxed))
            continue;

        const auto seq = s.sequence.load (relaxed);
        s.sequence.store (seq + 1, relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        // Clearing the flag is enough: readSlot() ignores the other fields until store() has
        // filled them again.
        s.written.store (false, relaxed);
        s.sequence.store (seq + 2, std::memory_order_release);
    }

    for (const auto& p : segmentList)
        store (p);

    writer.store (0, std::memory_order_release);
}

double TempoMap::beatsAt (const std::vector<TempoPoint>& segmentList, double t) noexcept
{
    if (segmentList.empty())
        return 2.0 * t;

    // The list must be in time order, as the last segment starting at or before t wins. With 90
    // bpm and beat 20 at 10 s, 14 s gives 4 * 90 / 60 + 20 = 26, and 8 s gives 17 if that segment
    // is the first.
    const TempoPoint* segment = &segmentList.front();
    for (const auto& s : segmentList)
        if (s.time <= t)
            segment = &s;

    return (t - segment->time) * segment->bpm / 60.0 + segment->ppq;
}
