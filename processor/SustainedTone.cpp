/*
 * Adds up harmonics in blocks of at most 32 samples: it glides the pitch, derives one rotation per
 * harmonic from the block's mean, turns and sums the oscillators sample by sample, then corrects
 * their size. Pitch, levels and phases stay in the object between calls, so consecutive renders
 * join up. When the frequency is zero or below, pitch and levels jump to the clip's values, while
 * the phases carry on from where they stood.
 */
#include "processor/SustainedTone.h"

#include "processor/AuditionClip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void SustainedTone::render (float* out, int count, const AuditionClip& clip, double outputRate, double smoothing) noexcept
{
    const auto given = (int) std::min<size_t> (clip.harmonics.size(), (size_t) maxHarmonics);
    std::copy_n (clip.harmonics.begin(), given, targets.begin());
    std::fill (targets.begin() + given, targets.end(), 0.0f);
    if (frequency <= 0.0)
    {
        frequency = clip.pitchHz;
        levels = targets;
    }

    // Harmonics that are silent and stay silent are left out, in whole lanes.
    int running = 0;
    for (int j = 0; j < maxHarmonics; ++j)
        if (levels[(size_t) j] >= 1.0e-6f || targets[(size_t) j] >= 1.0e-6f)
            running = j + 1;
    // Rounds up to whole vectors of eight: 9 running harmonics become 16. As 64 is itself a
    // multiple of eight, the result stays within the arrays.
    running = (running + lanes - 1) / lanes * lanes;

    const auto a = (float) smoothing;
    const double radiansPerHz = 2.0 * std::numbers::pi / outputRate;
    for (int done = 0; done < count;)
    {
        const int m = std::min (rotationSamples, count - done);

        // The glide over these samples, and the mean phase step it makes.
        double hzSum = 0.0;
        for (int i = 0; i < m; ++i)
        {
            frequency += smoothing * (clip.pitchHz - frequency);
            hzSum += frequency;
        }
        const double step = hzSum / m * radiansPerHz;
        const double c1 = std::cos (step), s1 = std::sin (step);
        double c = c1, s = s1;
        // The angle addition formulas give each rotation from the one before, so entry j turns by
        // (j + 1) times the step with one cosine and one sine call per block.
        for (int j = 0; j < running; ++j)
        {
            turnCos[(size_t) j] = (float) c;
            turnSin[(size_t) j] = (float) s;
            const double next = c * c1 - s * s1;
            s = c * s1 + s * c1;
            c = next;
        }

        for (int i = 0; i < m; ++i)
        {
            std::array<float, lanes> sum {};
            for (int j0 = 0; j0 < running; j0 += lanes)
                for (int k = 0; k < lanes; ++k)
                {
                    const auto j = (size_t) (j0 + k);
                    levels[j] += a * (targets[j] - levels[j]);
                    const float pc = phaseCos[j] * turnCos[j] - phaseSin[j] * turnSin[j];
                    const float ps = phaseCos[j] * turnSin[j] + phaseSin[j] * turnCos[j];
                    phaseCos[j] = pc;
                    phaseSin[j] = ps;
                    sum[(size_t) k] += ps * levels[j];
                }
            float total = 0.0f;
            for (const float lane : sum)
                total += lane;
            out[done + i] = total;
        }

        // Rounding in the turns would slowly change the oscillators' size;
        // a level fading to nothing stops before it turns denormal.
        for (int j = 0; j < running; ++j)
        {
            const auto at = (size_t) j;
            // One Newton step toward 1 / length, accurate because the length is already close to
            // 1: a squared length of 1.002 gives 0.999.
            const float g = 1.5f - 0.5f * (phaseCos[at] * phaseCos[at] + phaseSin[at] * phaseSin[at]);
            phaseCos[at] *= g;
            phaseSin[at] *= g;
            if (std::abs (levels[at]) < 1.0e-12f && std::abs (targets[at]) < 1.0e-12f)
                levels[at] = 0.0f;
        }
        done += m;
    }
}
