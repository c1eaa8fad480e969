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

using Four = float __attribute__ ((vector_size (16)));

[[gnu::always_inline]] inline Four load (const float* p) noexcept
{
    Four v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void store (float* p, Four v) noexcept { std::memcpy (p, &v, sizeof v); }

// Rows to columns: v[k][j] becomes v[j][k].
[[gnu::always_inline]] inline void transpose (std::array<Four, 4>& v) noexcept
{
    const Four a = __builtin_shufflevector (v[0], v[1], 0, 4, 1, 5);
    const Four b = __builtin_shufflevector (v[0], v[1], 2, 6, 3, 7);
    const Four c = __builtin_shufflevector (v[2], v[3], 0, 4, 1, 5);
    const Four d = __builtin_shufflevector (v[2], v[3], 2, 6, 3, 7);
    v[0] = __builtin_shufflevector (a, c, 0, 1, 4, 5);
    v[1] = __builtin_shufflevector (a, c, 2, 3, 6, 7);
    v[2] = __builtin_shufflevector (b, d, 0, 1, 4, 5);
    v[3] = __builtin_shufflevector (b, d, 2, 3, 6, 7);
}

// Pushes a value that went denormal back to 0 (juce::Reverb's guard).
[[gnu::always_inline]] inline float undenormalised (float x) noexcept
{
    JUCE_UNDENORMALISE (x);
    return x;
}

// The damped feedback of sixteen combs over count samples of input x (a
// multiple of 4), four combs side by side, four samples at a time: a comb's
// four samples turned into four samples of four combs and back. Comb j's
// line is read and written at line[j][0 .. count); last[j] is its filter's
// state.
VELMORA_VECTOR_CLONES void runCombGroups (float* const* line, float* last, const float* x, int count, float keep, float damp,
                                          float feedbackLevel) noexcept
{
    constexpr size_t groups = 4;
    std::array<Four, groups> state;
    for (size_t g = 0; g < groups; ++g)
        state[g] = load (last + 4 * g);
    for (int i = 0; i < count; i += 4)
        for (size_t g = 0; g < groups; ++g)
        {
            std::array<Four, 4> v;
            for (size_t k = 0; k < 4; ++k)
                v[k] = load (line[4 * g + k] + i);
            transpose (v);
            for (size_t k = 0; k < 4; ++k)
            {
                Four l = v[k] * keep + state[g] * damp;
                JUCE_UNDENORMALISE (l);
                state[g] = l;
                Four temp = x[i + (int) k] + l * feedbackLevel;
                JUCE_UNDENORMALISE (temp);
                v[k] = temp;
            }
            transpose (v);
            for (size_t k = 0; k < 4; ++k)
                store (line[4 * g + k] + i, v[k]);
        }
    for (size_t g = 0; g < groups; ++g)
        store (last + 4 * g, state[g]);
}
} // namespace

void StereoReverb::DelayLine::setSize (int size)
{
    size = std::max (size, 1);
    if (size != (int) samples.size())
    {
        position = 0;
        samples.assign ((size_t) size, 0.0f);
    }
    std::fill (samples.begin(), samples.end(), 0.0f);
}

void StereoReverb::DelayLine::advance (int count) noexcept
{
    position += count;
    if (position >= (int) samples.size())
        position -= (int) samples.size();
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

        const int length = std::min (count - done, stretchCapacity);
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

    runCombs (count, damp, feedbackLevel);
    runAllPasses (0, outLeft.data(), count);
    runAllPasses (1, outRight.data(), count);

    for (int i = 0; i < count; ++i)
    {
        const float l = outLeft[(size_t) i], r = outRight[(size_t) i];
        left[i] = l * wet1 + r * wet2 + left[i] * dry;
        right[i] = r * wet1 + l * wet2 + right[i] * dry;
    }
}

void StereoReverb::runCombs (int count, float damp, float feedbackLevel) noexcept
{
    constexpr size_t lines = 2 * numCombs;
    const float keep = 1.0f - damp;
    for (int done = 0; done < count;)
    {
        // Up to the first wrap of a line: every position fixed for the stretch.
        int length = count - done;
        for (const auto& bank : combs)
            for (const auto& comb : bank)
                length = std::min (length, comb.toWrap());

        std::array<Comb*, lines> comb; // the left channel's, then the right's
        std::array<float*, lines> line;
        for (size_t j = 0; j < lines; ++j)
        {
            comb[j] = &combs[j / numCombs][j % numCombs];
            line[j] = comb[j]->samples.data() + comb[j]->position;
        }
        const float* const x = input.data() + done;

        // Each channel's comb outputs (what they read before this stretch),
        // added in comb order.
        for (size_t c = 0; c < 2; ++c)
        {
            const float* const* read = line.data() + c * numCombs;
            float* __restrict const sum = (c == 0 ? outLeft : outRight).data() + done;
            for (int i = 0; i < length; ++i)
            {
                float total = 0.0f;
                for (size_t j = 0; j < numCombs; ++j)
                    total += read[j][i];
                sum[i] = total;
            }
        }

        std::array<float, lines> last;
        for (size_t j = 0; j < lines; ++j)
            last[j] = comb[j]->last;
        const int grouped = length / 4 * 4;
        runCombGroups (line.data(), last.data(), x, grouped, keep, damp, feedbackLevel);
        for (size_t j = 0; j < lines; ++j)
            comb[j]->last = last[j];

        for (int k = grouped; k < length; ++k)
            for (size_t j = 0; j < lines; ++j)
            {
                const float output = line[j][k];
                comb[j]->last = undenormalised (output * keep + comb[j]->last * damp);
                line[j][k] = undenormalised (x[k] + comb[j]->last * feedbackLevel);
            }

        for (auto* c : comb)
            c->advance (length);
        done += length;
    }
}

void StereoReverb::runAllPasses (int c, float* out, int count) noexcept
{
    for (auto& pass : allPasses[(size_t) c])
    {
        for (int done = 0; done < count;)
        {
            // Within one piece the line only reads what it held before it.
            const int length = std::min (count - done, pass.toWrap());
            float* __restrict const line = pass.samples.data() + pass.position;
            float* __restrict const x = out + done;
            for (int i = 0; i < length; ++i)
            {
                const float held = line[i];
                line[i] = undenormalised (x[i] + held * 0.5f);
                x[i] = held - x[i];
            }
            pass.advance (length);
            done += length;
        }
    }
}
