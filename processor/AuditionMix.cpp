// The audio thread's side of note audition: it follows the newest clip,
// gates it, cross-fades between clips of one audition and hands a held note
// over to the sustained tone.

#include "processor/Audition.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kChunk = 64;               // samples worked out together
constexpr double kGateRiseSeconds = 0.004;
constexpr double kGateFallSeconds = 0.03;
constexpr double kCrossfadeSeconds = 0.015;
constexpr double kHoldRiseSeconds = 0.08;
constexpr double kSmoothingSeconds = 0.04;
constexpr double kLongestSustain = 8.0; // s of full sustain before the note stops itself
constexpr float kLevel = 0.9f;
constexpr int kMarkTries = 4;
} // namespace

void Audition::unmark (int& mark) noexcept
{
    if (mark >= 0)
        clipsInUse[(size_t) mark].store (nullptr);
    mark = -1;
}

int Audition::freeMark() const noexcept
{
    for (int m = 0; m < (int) clipsInUse.size(); ++m)
        if (m != currentMark && m != previousMark)
            return m;
    return -1; // not reached: two marks are taken at most
}

void Audition::followSerial (int current) noexcept
{
    if (current == seenSerial)
        return;
    seenSerial = current;
    unmark (currentMark);
    unmark (previousMark);
    currentClip = previousClip = nullptr;
    position = 0.0;
    gate = 0.0f;
    holdMix = 0.0f;
    tone.reset();
}

void Audition::takeNewestClip() noexcept
{
    const AuditionClip* p = newestClip.load();
    if (p == nullptr || p == currentClip)
        return;

    // Mark the clip, then make sure it is still the newest: the thread frees
    // neither, so it stays alive from here on.
    const int mark = freeMark();
    for (int tries = 0;; ++tries)
    {
        clipsInUse[(size_t) mark].store (p);
        const AuditionClip* again = newestClip.load();
        if (again == p)
            break;
        p = again;
        if (p == nullptr || p == currentClip || tries == kMarkTries)
        {
            clipsInUse[(size_t) mark].store (nullptr);
            return;
        }
    }
    if (p->serial != seenSerial)
    {
        clipsInUse[(size_t) mark].store (nullptr); // a clip of an earlier audition
        return;
    }

    unmark (previousMark);
    previousClip = nullptr;
    if (currentClip != nullptr)
    {
        previousClip = currentClip;
        previousMark = currentMark;
        previousPosition = position;
        crossfade = 0.0f;
    }
    else
    {
        position = 0.0;
    }
    currentClip = p;
    currentMark = mark;
}

float Audition::clipSample (const AuditionClip& clip, double at) const noexcept
{
    const auto size = (double) clip.samples.size();
    if (! (at >= 0.0) || at >= size - 1.0)
        return 0.0f;
    const auto k = (size_t) at;
    const auto frac = (float) (at - (double) k);
    const float a = clip.samples[k];
    return a + (clip.samples[k + 1] - a) * frac;
}

void Audition::mix (float* const* channels, int numChannels, int numSamples, double rate) noexcept
{
    if (! (rate > 0.0) || channels == nullptr || numChannels <= 0)
        return;

    // playing before serial: a start that is seen playing is seen with its serial.
    bool isPlaying = playing.load();
    followSerial (serial.load());
    takeNewestClip();
    if (currentClip == nullptr || (! isPlaying && gate <= 0.0f))
        return;

    const AuditionClip& clip = *currentClip;
    const double step = clip.rate / rate;
    const auto gateRise = (float) (1.0 / (rate * kGateRiseSeconds));
    const auto gateFall = (float) (1.0 / (rate * kGateFallSeconds));
    const auto crossfadeStep = (float) (1.0 / (rate * kCrossfadeSeconds));
    const auto holdRise = (float) (1.0 / (rate * kHoldRiseSeconds));
    const double smoothing = 1.0 - std::exp (-1.0 / (rate * kSmoothingSeconds));
    const bool holding = hold.load();
    const float level = kLevel * gain.load();
    const bool sustains = clip.pitchHz > 0.0;

    if (isPlaying && holdMix >= 1.0f)
    {
        holdTime += numSamples / rate;
        if (holdTime > kLongestSustain)
        {
            playing.store (false);
            isPlaying = false;
        }
    }
    else
    {
        holdTime = 0.0;
    }

    float sung[kChunk], toneOut[kChunk], holdAt[kChunk], gateAt[kChunk];
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (kChunk, numSamples - done);
        int produced = count, toneFrom = count;
        for (int i = 0; i < count; ++i)
        {
            if (isPlaying)
            {
                gate = std::min (1.0f, gate + gateRise);
            }
            else
            {
                gate = std::max (0.0f, gate - gateFall);
                if (gate <= 0.0f)
                {
                    produced = i; // silent to the end of the block
                    break;
                }
            }
            if (isPlaying && holding && sustains && position >= clip.holdPoint)
                holdMix = std::min (1.0f, holdMix + holdRise);

            float value = 0.0f;
            if (holdMix < 1.0f)
            {
                value = clipSample (clip, position);
                if (previousClip != nullptr)
                    value = clipSample (*previousClip, previousPosition) * (1.0f - crossfade) + crossfade * value;
                value *= 1.0f - holdMix;
            }
            if (holdMix > 0.0f && sustains && toneFrom == count)
                toneFrom = i;
            sung[i] = value;
            holdAt[i] = holdMix;
            gateAt[i] = gate;

            if (previousClip != nullptr)
            {
                crossfade = std::min (1.0f, crossfade + crossfadeStep);
                previousPosition += step;
            }
            position += step;
        }

        // holdMix never falls within an audition: the tone runs to the chunk's end.
        if (toneFrom < produced)
            tone.render (toneOut + toneFrom, produced - toneFrom, clip, rate, smoothing);
        for (int i = 0; i < produced; ++i)
        {
            const float value = sung[i] + (i >= toneFrom ? toneOut[i] * holdAt[i] : 0.0f);
            const float out = value * gateAt[i] * level;
            for (int c = 0; c < numChannels; ++c)
                channels[c][done + i] += out;
        }
        if (produced < count)
            break;
        done += count;
    }

    if (previousClip != nullptr && crossfade >= 1.0f)
    {
        unmark (previousMark);
        previousClip = nullptr;
    }
}
