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
      follow a change), a stretch runs with constant parameters. The sixteen
      combs go through it with their delay lines' positions fixed, up to
      where the first of them wraps: their outputs (read before the stretch
      writes) are added a vector of samples at a time, and their damped
      feedback runs four combs side by side in a vector, four samples at a
      time (a comb's samples transposed into the combs' lanes and back).
      Each all-pass then goes over the whole stretch alone, in at most two
      pieces split where its line wraps; within a piece the line only reads
      values written before it, so the loop vectorises.
    - While a parameter is smoothing, samples go one at a time with the
      values juce::SmoothedValue gives for each.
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

    struct DelayLine
    {
        std::vector<float> samples;
        int position = 0;

        void setSize (int size);
        int toWrap() const noexcept { return (int) samples.size() - position; }
        void advance (int count) noexcept;
    };

    struct Comb : DelayLine
    {
        float last = 0.0f;
    };

    /** count samples (count <= stretchCapacity) with constant parameters. */
    void processStretch (float* left, float* right, int count, float damp, float feedback, float dry, float wet1,
                         float wet2) noexcept;

    /** Runs both channels' combs over count samples of input, their outputs
        into outLeft and outRight. */
    void runCombs (int count, float damp, float feedback) noexcept;

    /** Sends out through channel c's all-passes, in place. */
    void runAllPasses (int c, float* out, int count) noexcept;

    float gain = 0.015f;
    std::array<std::array<Comb, numCombs>, 2> combs;
    std::array<std::array<DelayLine, numAllPasses>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
    std::array<float, stretchCapacity> input {}, outLeft {}, outRight {};
};
