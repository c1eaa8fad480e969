#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

/*  The reverb the guide tone plays through: juce::Reverb's algorithm (eight
    damped combs side by side and four all-passes in series a channel, the
    right channel's lengths 23 samples longer) with the same tunings,
    parameters, smoothing and float arithmetic, so it gives the same bits,
    computed a stretch of samples at a time.

    Design
    - While no parameter is smoothing (always, after the first 10 ms that
      follow a change), a stretch runs with constant parameters. A stretch
      (256 samples at most, in whole vectors of eight but for a block's
      last) is never longer than the shortest line, so within it every line
      only reads values written before it, and each line holds 256 samples
      past its end: a stretch that runs over the end has the line's first
      samples copied there before and back after, so every line is read
      and written in one go from its position.
    - The sixteen combs go through the stretch eight samples at a time. A
      channel's eight outputs (read before the stretch writes) are added in
      comb order a vector of samples at a time; each comb's samples are
      turned into samples of the eight combs (transposed, four samples at
      a time), so that the damped feedback runs a channel's eight combs
      side by side in one vector, the two channels as two independent
      chains, and turned back to be written. The feedback is a chain of
      dependent operations; the transposing and the sums are interleaved
      with its steps so that they run while a step waits.
    - All eight all-passes (both channels' four in series) and the output
      mix then go through the stretch in one loop, a vector of samples at a
      time.
    - Samples past the last multiple of eight, and every sample while a
      parameter is smoothing (with the values juce::SmoothedValue gives for
      each), go one at a time.
    - The float operations and their order are juce::Reverb's, including its
      denormal guard, and no multiply and add are contracted.

    Threads: construction, setSampleRate and setParameters on the message
    thread while the audio thread does not use the reverb (prepareToPlay);
    reset and processStereo on the audio thread (or in prepareToPlay),
    lock- and allocation-free. */
class StereoReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    StereoReverb();

    /** Takes the parameters; a changed level or damping glides to its new
        value over 10 ms, as juce::Reverb's does. Message thread. */
    void setParameters (const Parameters& parameters) noexcept;

    /** Sizes the delay lines for rate (clearing those whose size changed,
        and every line's contents) and ends any glide. Allocates: message
        thread. */
    void setSampleRate (double rate);

    /** Clears the delay lines. Audio thread (or prepareToPlay). */
    void reset() noexcept;

    /** Replaces count samples of left and right by the reverb's output.
        Audio thread. */
    void processStereo (float* left, float* right, int count) noexcept;

private:
    static constexpr int numCombs = 8, numAllPasses = 4;
    static constexpr int stretchCapacity = 256;

    /** A circular line of length samples, followed by stretchCapacity more
        that a stretch running over the end uses. */
    struct DelayLine
    {
        std::vector<float> samples;
        int length = 1, position = 0;

        void setSize (int size);
        /** The count samples a stretch reads and writes from the position,
            with those past the end copied from the line's start. */
        float* beginStretch (int count) noexcept;
        /** Copies what a stretch wrote past the end to the start and moves
            the position on by count. */
        void endStretch (int count) noexcept;
    };

    struct Comb : DelayLine
    {
        float last = 0.0f;
    };

    /** count samples (count <= maxStretch) with constant parameters. */
    void processStretch (float* left, float* right, int count, float damp, float feedback, float dry, float wet1,
                         float wet2) noexcept;

    float gain = 0.015f;
    int maxStretch = 1; // stretchCapacity, or the shortest line's length rounded down to whole vectors
    std::array<std::array<Comb, numCombs>, 2> combs;
    std::array<std::array<DelayLine, numAllPasses>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
    std::array<float, stretchCapacity> input {}, sumLeft {}, sumRight {};
};
