#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

/*  The DAW's tempo map, learnt from the host positions of the audio blocks.

    Design
    - One slot per 0.1 s over three hours of timeline (108,000 slots, allocated
      once at construction). A slot keeps the last recorded point inside its
      tenth of a second; a point that merely continues the stored one (same
      tempo and metre, same bar phase, on the same beat line) is not written,
      so steady playback writes each slot once.
    - The saved state keeps the map as a short list of tempo segments
      (segments()); restore() lays such a list back.

    Threads
    - record(): the audio thread, once per block with a complete host position.
      It never waits, locks or allocates. While a restore() runs it returns at
      once without recording (that block's point is dropped).
    - restore(): the state reader (message thread or the host's state thread).
      It waits, yielding, for a record() in flight to finish, then owns the
      slots until it is done.
    - points(), segments(), changeCount(): any thread but the audio thread
      (they allocate). They never block the writers.

    Each slot carries a sequence counter (a seqlock): the writer makes it odd
    before it touches the slot and even again afterwards; a reader copies the
    slot and retries when the counter was odd or moved, so it never returns a
    half-written point. The slot fields themselves are relaxed atomics so that
    the concurrent copy is well defined. */

/** One host position: where the host is, in seconds and quarter notes, with
    its tempo and metre. */
struct TempoPoint
{
    double time = 0.0;        // host timeline position in seconds
    double ppq = 0.0;         // the same position in quarter notes
    double bpm = 120.0;       // quarter notes per minute
    double barStartPpq = 0.0; // quarter-note position of the last bar start (0 when unknown)
    int32_t numerator = 4;
    int32_t denominator = 4;

    /** False only when both points have the same metre and their bar starts
        are a whole number of bars apart. Any thread. */
    bool differsInMetre (const TempoPoint& other) const noexcept;

    bool operator== (const TempoPoint&) const = default;
};

/** True when the quarter-note positions a and b lie a whole number of bars of
    barLength quarter notes apart (within 1e-4). Any thread. */
bool sameBarPhase (double a, double b, double barLength) noexcept;

class TempoMap
{
public:
    static constexpr int numSlots = 108000;
    static constexpr double slotSeconds = 0.1;

    /** Allocates and clears the slots. Message thread (processor construction). */
    TempoMap();
    ~TempoMap();

    /** Stores p in the slot of its time unless p is out of range or continues
        the slot's point. Audio thread; constant time, no allocation, no wait.
        Skipped while restore() runs. */
    void record (const TempoPoint& p) noexcept;

    /** The written slots in time order (empty while nothing was recorded).
        Message thread (the editor's grid) and segments(). */
    std::vector<TempoPoint> points() const;

    /** points() merged into tempo segments: a point that continues the last
        segment is dropped. The state writer and the MIDI export. */
    std::vector<TempoPoint> segments() const;

    /** Empties the map and records the given segments in order. The state
        reader; never the audio thread (it may wait for a record in flight). */
    void restore (const std::vector<TempoPoint>& segmentList);

    /** Quarter-note position of time t (seconds) in a segment list: 120 bpm
        from 0 when the list is empty; before the first segment the first one
        is extended backwards. Any thread. */
    static double beatsAt (const std::vector<TempoPoint>& segmentList, double t) noexcept;

    /** Number of slot writes since construction or the last restore(). Any thread. */
    int32_t changeCount() const noexcept { return changes.load (std::memory_order_acquire); }

private:
    struct Slot;

    /** The slot write itself, for the thread that owns the writer gate. */
    void store (const TempoPoint& p) noexcept;
    bool readSlot (int index, TempoPoint& out) const noexcept;

    std::unique_ptr<Slot[]> slots;
    std::atomic<int32_t> changes { 0 };

    // 0 free, 1 a record() is writing, 2 a restore() owns the slots.
    std::atomic<int> writer { 0 };

    TempoMap (const TempoMap&) = delete;
    TempoMap& operator= (const TempoMap&) = delete;
};
