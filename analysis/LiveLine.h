#pragma once

#include "analysis/ModelCalls.h"
#include "core/PitchLine.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/*  The live pitch line of arriving audio, drawn before any full analysis
    exists.

    Design notes
    - The processor's timer pushes overlapping blocks of captured audio
      (message thread), each with about 13 s of context before the span it
      delivers. The thread always analyses only the newest block (ctx model
      and pitch-line decoder) and folds the spans of the blocks it skips
      into it; at most 16 blocks wait, the oldest are dropped first.
    - The result goes into a fixed page table of 10 ms frames covering three
      hours of the timeline: 180 pages of 6000 frames, each page allocated
      (zero-filled) when the first voiced frame lands in it, published once
      with release order and kept until the LiveLine goes. Frame values
      (Hz, 0 unvoiced) are read and written as relaxed atomic floats, so
      readers (the note view while it paints, the clearing on adoption)
      never lock and never see a torn value.
    - The thread is not started with the processor: the first push starts it
      at low priority. A ctx model that cannot be had once makes every later
      block be discarded. */
class LiveLine : public juce::Thread
{
public:
    static constexpr int kPages = 180;
    static constexpr int kPageFrames = 6000;
    static constexpr int64_t kFrames = (int64_t) kPages * kPageFrames;
    static constexpr size_t kMaxPending = 16;

    /** One pending block of captured audio. */
    struct Block
    {
        std::vector<float> samples; // mono, at sampleRate
        double sampleRate = 0.0;
        double blockStart = 0.0;    // timeline seconds of the first sample
        double keepFrom = 0.0;      // frames at or after keepFrom ...
        double keepTo = 0.0;        // ... and before keepTo are delivered
    };

    LiveLine();

    /** Stops the thread, waiting for the block it analyses. Message thread. */
    ~LiveLine() override;

    /** Queues a block and wakes the thread, starting it on the first call.
        Message thread (the processor's timer). */
    void push (std::vector<float> samples, double sampleRate, double blockStart, double keepFrom, double keepTo);

    /** Frame i (0 when its page does not exist or i is outside the table).
        Any thread, lock-free (the note view while it paints). */
    float frame (int64_t i) const noexcept;

    /** Sets frame i to 0 when its page exists; never allocates a page.
        Message thread (adoption of a full analysis). */
    void clearFrame (int64_t i) noexcept;

    /** Writes the frames of a decoded line of a block: voiced frames with
        confidence at least 0.45 give their f0, others 0 (only into pages
        that exist). LiveLine thread. */
    void deliver (const PitchLine& line, double blockStart, double keepFrom, double keepTo);

    /** Queues block, dropping the oldest while 16 or more wait. */
    static void queueBlock (std::deque<Block>& queue, Block block);

    /** Takes the newest block out, lowers its keepFrom over the blocks it
        supersedes and empties the queue; nothing when it is empty. */
    static std::optional<Block> takeNewest (std::deque<Block>& queue);

    /** Incremented after every batch of writes (thread and clearing). */
    std::atomic<int> changeCount { 0 };

    /** True once the ctx model could not be had. */
    bool hasFailed() const noexcept { return failed.load(); }

private:
    void run() override;
    void analyse (const Block& block);

    std::array<std::unique_ptr<float[]>, kPages> pages;
    std::array<std::atomic<float*>, kPages> publishedPages {};
    std::mutex pendingMutex;
    std::deque<Block> pending;
    juce::WaitableEvent wake;
    std::shared_ptr<const CtxModelCall> ctx;
    std::atomic<bool> failed { false };

    JUCE_DECLARE_NON_COPYABLE (LiveLine)
};
