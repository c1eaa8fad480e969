#include "processor/StereoReverb.h"

#include "retune/QuadVector.h"

#include <algorithm>
#include <cstring>

namespace
{
// The lengths at 44.1 kHz; the right channel's are stereoSpread longer.
constexpr std::array<int, 8> combTunings { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
constexpr std::array<int, 4> allPassTunings { 556, 441, 341, 225 };
constexpr int stereoSpread = 23;
constexpr double smoothSeconds = 0.01;

using Eight = float __attribute__ ((vector_size (32)));

// A float or an Eight from p (any alignment).
template <typename V>
[[gnu::always_inline]] inline V load (const float* p) noexcept
{
    V v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void store (float* p, const V& v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

using Four = float __attribute__ ((vector_size (16)));

// In each four-lane half: rows to columns, v[k][4h + j] becomes v[j][4h + k].
[[gnu::always_inline]] inline void transposeHalves (Eight* v) noexcept
{
    const Eight a = __builtin_shufflevector (v[0], v[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const Eight b = __builtin_shufflevector (v[0], v[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const Eight c = __builtin_shufflevector (v[2], v[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const Eight d = __builtin_shufflevector (v[2], v[3], 2, 10, 3, 11, 6, 14, 7, 15);
    v[0] = __builtin_shufflevector (a, c, 0, 1, 8, 9, 4, 5, 12, 13);
    v[1] = __builtin_shufflevector (a, c, 2, 3, 10, 11, 6, 7, 14, 15);
    v[2] = __builtin_shufflevector (b, d, 0, 1, 8, 9, 4, 5, 12, 13);
    v[3] = __builtin_shufflevector (b, d, 2, 3, 10, 11, 6, 7, 14, 15);
}

// Samples i .. i + 4 of eight combs' lines: v[k] becomes sample i + k of
// the eight.
[[gnu::always_inline]] inline void gatherFour (float* const* line, int i, Eight* v) noexcept
{
    for (size_t j = 0; j < 4; ++j)
        v[j] = __builtin_shufflevector (load<Four> (line[j] + i), load<Four> (line[j + 4] + i), 0, 1, 2, 3, 4, 5, 6, 7);
    transposeHalves (v);
}

// gatherFour's way back: v[k], sample i + k of eight combs, into their lines.
[[gnu::always_inline]] inline void scatterFour (float* const* line, int i, const Eight* samples) noexcept
{
    std::array<Eight, 4> v { samples[0], samples[1], samples[2], samples[3] };
    transposeHalves (v.data());
    for (size_t j = 0; j < 4; ++j)
    {
        store (line[j] + i, __builtin_shufflevector (v[j], v[j], 0, 1, 2, 3));
        store (line[j + 4] + i, __builtin_shufflevector (v[j], v[j], 4, 5, 6, 7));
    }
}

// Eight combs' outputs at samples i .. i + 8, added in comb order.
[[gnu::always_inline]] inline void addOutputs (float* const* line, int i, float* sum) noexcept
{
    Eight total {};
    for (size_t j = 0; j < 8; ++j)
        total += load<Eight> (line[j] + i);
    store (sum + i, total);
}

// One sample of a comb (or of a vector of combs): takes what its line held,
// moves its filter's state last on and gives what the line is to hold.
template <typename V>
[[gnu::always_inline]] inline V combFeedback (const V& held, V& last, float x, float keep, float damp, float feedbackLevel) noexcept
{
    V l = held * keep + last * damp;
    JUCE_UNDENORMALISE (l);
    last = l;
    V temp = x + l * feedbackLevel;
    JUCE_UNDENORMALISE (temp);
    return temp;
}

// The sixteen combs (the left channel's eight, then the right's) over count
// samples of input x. Comb j's line is read and written at line[j][0 ..
// count) and last[j] is its filter's state; each channel's comb outputs,
// added in comb order, go to sum[channel]. Eight samples at a time, a
// channel's combs side by side in a vector (the samples transposed into
// the combs' lanes and back), the two channels as two independent chains.
// The feedback's chain is long and the rest short, so the code interleaves
// them: each step of the chain is followed by a part of the sums, of the
// next eight samples' transposing in or of these eight's transposing out,
// which keeps the processor busy while a step waits for the one before.
VELMORA_VECTOR_CLONES void runCombs (float* const* line, float* last, const float* x, int count, float keep, float damp,
                                     float feedbackLevel, float* const* sum) noexcept
{
    constexpr size_t channels = 2, perChannel = 8;
    float* const* const lineOf[channels] { line, line + perChannel };
    std::array<Eight, channels> state;
    for (size_t c = 0; c < channels; ++c)
        state[c] = load<Eight> (last + perChannel * c);

    const int whole = count / 8 * 8;
    std::array<std::array<Eight, 8>, channels> now, next;
    if (whole > 0)
        for (size_t c = 0; c < channels; ++c)
        {
            gatherFour (lineOf[c], 0, now[c].data());
            gatherFour (lineOf[c], 4, now[c].data() + 4);
        }
    for (int i = 0; i < whole; i += 8)
    {
        const int ahead = i + 8 < whole ? i + 8 : i; // the last time round: gathered again, unused
        const auto step = [&] (size_t k) {
            for (size_t c = 0; c < channels; ++c)
                now[c][k] = combFeedback (now[c][k], state[c], x[i + (int) k], keep, damp, feedbackLevel);
        };
        step (0);
        addOutputs (lineOf[0], i, sum[0]);
        step (1);
        addOutputs (lineOf[1], i, sum[1]);
        step (2);
        gatherFour (lineOf[0], ahead, next[0].data());
        step (3);
        gatherFour (lineOf[0], ahead + 4, next[0].data() + 4);
        step (4);
        gatherFour (lineOf[1], ahead, next[1].data());
        scatterFour (lineOf[0], i, now[0].data());
        step (5);
        gatherFour (lineOf[1], ahead + 4, next[1].data() + 4);
        scatterFour (lineOf[1], i, now[1].data());
        step (6);
        step (7);
        for (size_t c = 0; c < channels; ++c)
            scatterFour (lineOf[c], i + 4, now[c].data() + 4);
        now = next;
    }
    for (size_t c = 0; c < channels; ++c)
        store (last + perChannel * c, state[c]);

    for (int i = whole; i < count; ++i)
        for (size_t c = 0; c < channels; ++c)
        {
            float total = 0.0f;
            for (size_t j = perChannel * c; j < perChannel * (c + 1); ++j)
            {
                const float held = line[j][i];
                total += held;
                line[j][i] = combFeedback (held, last[j], x[i], keep, damp, feedbackLevel);
            }
            sum[c][i] = total;
        }
}

// A sample (or a vector of them) x through the all-pass whose line is read
// and written at line.
template <typename V>
[[gnu::always_inline]] inline V allPass (float* line, const V& x) noexcept
{
    const V held = load<V> (line);
    V temp = x + held * 0.5f;
    JUCE_UNDENORMALISE (temp);
    store (line, temp);
    return held - x;
}

// The comb sums at i through both channels' all-passes (line: the left's
// four, then the right's) and mixed with the dry input into left and right.
template <typename V>
[[gnu::always_inline]] inline void allPassesAndMix (float* const* line, const float* const* sum, float* left, float* right,
                                                    int i, float dry, float wet1, float wet2) noexcept
{
    constexpr size_t perChannel = 4;
    V l = load<V> (sum[0] + i), r = load<V> (sum[1] + i);
    for (size_t p = 0; p < perChannel; ++p)
    {
        l = allPass (line[p] + i, l);
        r = allPass (line[perChannel + p] + i, r);
    }
    const V dryLeft = load<V> (left + i), dryRight = load<V> (right + i);
    store (left + i, l * wet1 + r * wet2 + dryLeft * dry);
    store (right + i, r * wet1 + l * wet2 + dryRight * dry);
}

// count samples of allPassesAndMix, a vector of samples at a time.
VELMORA_VECTOR_CLONES void runAllPassesAndMix (float* const* line, const float* const* sum, float* left, float* right,
                                               int count, float dry, float wet1, float wet2) noexcept
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        allPassesAndMix<Eight> (line, sum, left, right, i, dry, wet1, wet2);
    for (; i < count; ++i)
        allPassesAndMix<float> (line, sum, left, right, i, dry, wet1, wet2);
}
} // namespace

void StereoReverb::DelayLine::setSize (int size)
{
    size = std::max (size, 1);
    if (size != length)
        position = 0;
    length = size;
    samples.assign ((size_t) (size + stretchCapacity), 0.0f);
}

float* StereoReverb::DelayLine::beginStretch (int count) noexcept
{
    const int over = position + count - length;
    if (over > 0)
        std::copy_n (samples.data(), over, samples.data() + length);
    return samples.data() + position;
}

void StereoReverb::DelayLine::endStretch (int count) noexcept
{
    position += count;
    if (position >= length)
    {
        position -= length;
        std::copy_n (samples.data() + length, position, samples.data());
    }
}

StereoReverb::StereoReverb()
{
    setParameters (Parameters());
    setSampleRate (44100.0);
}

void StereoReverb::setParameters (const Parameters& parameters) noexcept
{
    const bool frozen = parameters.freezeMode >= 0.5f;
    const float wet = parameters.wetLevel * 3.0f;
    dryGain.setTargetValue (parameters.dryLevel * 2.0f);
    wetGain1.setTargetValue (0.5f * wet * (1.0f + parameters.width));
    wetGain2.setTargetValue (0.5f * wet * (1.0f - parameters.width));
    gain = frozen ? 0.0f : 0.015f;
    damping.setTargetValue (frozen ? 0.0f : parameters.damping * 0.4f);
    feedback.setTargetValue (frozen ? 1.0f : parameters.roomSize * 0.28f + 0.7f);
}

void StereoReverb::setSampleRate (double rate)
{
    jassert (rate > 0.0);
    const int intRate = (int) rate;
    for (int c = 0; c < 2; ++c)
    {
        const int spread = c == 0 ? 0 : stereoSpread;
        for (size_t i = 0; i < numCombs; ++i)
        {
            combs[(size_t) c][i].setSize ((intRate * (combTunings[i] + spread)) / 44100);
            combs[(size_t) c][i].last = 0.0f;
        }
        for (size_t i = 0; i < numAllPasses; ++i)
            allPasses[(size_t) c][i].setSize ((intRate * (allPassTunings[i] + spread)) / 44100);
    }

    maxStretch = stretchCapacity;
    for (const auto& channel : allPasses) // the all-passes are shorter than the combs
        for (const auto& line : channel)
            maxStretch = std::min (maxStretch, line.length);
    if (maxStretch > 8) // whole vectors in every stretch but a block's last
        maxStretch -= maxStretch % 8;

    for (auto* value : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        value->reset (rate, smoothSeconds);
}

void StereoReverb::reset() noexcept
{
    for (auto& channel : combs)
        for (auto& comb : channel)
        {
            std::fill (comb.samples.begin(), comb.samples.end(), 0.0f);
            comb.last = 0.0f;
        }
    for (auto& channel : allPasses)
        for (auto& line : channel)
            std::fill (line.samples.begin(), line.samples.end(), 0.0f);
}

void StereoReverb::processStereo (float* left, float* right, int count) noexcept
{
    for (int done = 0; done < count;)
    {
        if (damping.isSmoothing() || feedback.isSmoothing() || dryGain.isSmoothing() || wetGain1.isSmoothing()
            || wetGain2.isSmoothing())
        {
            const float damp = damping.getNextValue();
            const float feedbackLevel = feedback.getNextValue();
            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();
            processStretch (left + done, right + done, 1, damp, feedbackLevel, dry, wet1, wet2);
            ++done;
            continue;
        }

        const int length = std::min (count - done, maxStretch);
        processStretch (left + done, right + done, length, damping.getTargetValue(), feedback.getTargetValue(),
                        dryGain.getTargetValue(), wetGain1.getTargetValue(), wetGain2.getTargetValue());
        done += length;
    }
}

void StereoReverb::processStretch (float* left, float* right, int count, float damp, float feedbackLevel, float dry,
                                   float wet1, float wet2) noexcept
{
    for (int i = 0; i < count; ++i)
        input[(size_t) i] = (left[i] + right[i]) * gain;

    constexpr size_t numLines = 2 * numCombs;
    std::array<float*, numLines> combLine;
    std::array<float, numLines> last;
    for (size_t j = 0; j < numLines; ++j)
    {
        auto& comb = combs[j / numCombs][j % numCombs];
        combLine[j] = comb.beginStretch (count);
        last[j] = comb.last;
    }
    const std::array<float*, 2> sum { sumLeft.data(), sumRight.data() };
    runCombs (combLine.data(), last.data(), input.data(), count, 1.0f - damp, damp, feedbackLevel, sum.data());
    for (size_t j = 0; j < numLines; ++j)
    {
        auto& comb = combs[j / numCombs][j % numCombs];
        comb.last = last[j];
        comb.endStretch (count);
    }

    std::array<float*, 2 * numAllPasses> passLine;
    for (size_t j = 0; j < passLine.size(); ++j)
        passLine[j] = allPasses[j / numAllPasses][j % numAllPasses].beginStretch (count);
    runAllPassesAndMix (passLine.data(), sum.data(), left, right, count, dry, wet1, wet2);
    for (auto& channel : allPasses)
        for (auto& line : channel)
            line.endStretch (count);
}
