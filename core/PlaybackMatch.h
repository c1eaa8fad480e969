#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

class TakeCapture;

/*  The playback match check of the plug-in: once a take is captured whole,
    the DAW plays the same vocal through the processor again and the edits
    are heard by adding the render's correction to the DAW's audio. That
    only works while the DAW's audio is the captured take, at the same level
    and time. Each block cross-correlates the input with the take around the
    block's position over lags of +-5 ms and publishes how well they match,
    the lag and the level ratio; when the audio stops matching, matchFailed
    is set and the block mix fades the edits out.

    Design
    - A lag index k (0 to 2c) pairs input sample i with the take at
      f + (c - k) + i; a lag of k - c samples means the DAW's audio comes
      that many samples later than the take.
    - The correlation and both energies accumulate with a 0.25 s decay and
      restart whenever the host stops or a block does not continue the last.
    - matchFailed needs 150 ms of consecutive bad blocks within at least
      250 ms compared since the restart, and is cleared only by a later
      comparison above 0.97; it survives stops and jumps.
    - The correlation uses every step-th sample, step = max (1, lround
      (rate / 22050)), so its cost stays near 441 lags x n / 2 per block.

    Threads
    - prepare(): prepareToPlay (message thread), while the audio thread does
      not run; it sizes every table.
    - check(), levelTarget(), nextLevel(): audio thread; lock- and
      allocation-free.
    - The five published results are atomics, read by the timer, the editor
      and the block mix without a lock. */
class PlaybackMatch
{
public:
    /** What the processor knows about the block besides its samples. */
    struct Block
    {
        bool playing = false;
        bool own = false;          // the processor plays its own transport in this block
        bool araComposed = false;  // the take was composed from ARA sources
        bool listening = false;    // capture is on
        bool takeComplete = false; // the take's audio is fully in hand
    };

    /** Sizes the tables for rate and the largest block: c = lround (0.005 x
        rate) taps each way, the correlation vectors 2c + 1, the take excerpt
        2c + 2 + max (maxBlock, 4096), the input max (maxBlock, 4096). Clears
        the accumulators; the published results keep their values.
        prepareToPlay (message thread). */
    void prepare (double rate, int maxBlock);

    /** One block at host sample position f with n samples of numInputs input
        channels. Restarts the accumulators when the block does not play, and
        compares only when the block plays the captured take through the DAW
        (see Block) inside the take's heard span. Reads channel 0 of take.
        Audio thread. */
    void check (const float* const* inputs, int numInputs, const Block& block,
                int64_t f, int n, const TakeCapture& take) noexcept;

    /** The level the correction signal should reach: 1 when plain (the
        processor plays or captures the take itself), 0 when matchFailed,
        else matchLevel. Audio thread. */
    float levelTarget (bool plain) const noexcept;

    /** The take level after one block of n samples moving from prev towards
        target, at most max (1, target, prev) per 50 ms. Audio thread. */
    static float nextLevel (float prev, float target, int n, double rate) noexcept;

    int taps() const noexcept { return matchTaps; }

    // Published results (written by the audio thread, read anywhere) ---------
    std::atomic<double> matchValue { 0.0 }; // normalised correlation at the best lag
    std::atomic<double> matchLagMs { 0.0 }; // best lag in milliseconds
    std::atomic<double> matchLevel { 0.0 }; // DAW audio over take at the best lag, 0 to 8
    std::atomic<double> matchLag { 0.0 };   // best lag in samples, with its fraction
    std::atomic<bool> matchFailed { false };

private:
    void restart() noexcept;
    void countBadBlock (int n) noexcept;

    double rate = 0.0;
    int matchTaps = 0;
    std::vector<double> matchAcc, matchBlockCorr;
    std::vector<float> matchTake, matchInput;
    double matchEnergyIn = 0.0, matchEnergyTake = 0.0;
    int64_t matchRun = 0;
    int64_t matchCount = 0;
    int64_t matchNext = -1;
};
