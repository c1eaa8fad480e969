/*
 * Rebuilds the parts of a take that a time map displaces by overlap-adding windowed grains, and
 * copies the rest. Planning turns the source times into frame regions and fills each with grains
 * in output order, since a grain's read position is aligned to the grain placed before it.
 * Rendering then needs only samples and the finished plan, so a plan computed on one signal can be
 * applied to several. The two steps share no state beyond that plan, and a stop seen in either
 * leaves the caller with an empty result.
 */
#include "retune/TimeStretch.h"
#include "retune/SingSpan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace voice::retune
{
namespace
{
constexpr int marginFrames = 2; // unmoved frames rebuilt on each side of a moved run
constexpr int64_t stopEverySamples = int64_t { 1 } << 18; // samples copied or blended between two stop tests

// An empty std::function tests false, so it never stops the work and is never called, which would
// throw.
bool stopped (const StretchStop& stop) { return stop && stop(); }

// The moved frame regions with their margins, close ones merged.
std::vector<std::pair<int64_t, int64_t>> frameRegions (const std::vector<double>& sourceTimes, double sampleRate)
{
    const auto n = static_cast<int64_t> (sourceTimes.size());
    std::vector<std::pair<int64_t, int64_t>> regions;
    // Frames displaced by half a sample or more.
    std::vector<uint8_t> moved (sourceTimes.size());
    // The threshold is in samples, so its length in seconds depends on the rate: about 10.4
    // microseconds at 48000 Hz. A source time that is not a number compares false and counts as
    // unmoved.
    for (size_t j = 0; j < moved.size(); ++j)
        moved[j] = std::abs (sourceTimes[j] - 0.01 * (double) j) * sampleRate >= 0.5 ? 1 : 0;

    for (const auto& [s, e] : flagRuns (moved))
    {
        const auto u = std::max<int64_t> (0, (int64_t) s - marginFrames);
        const auto v = std::min (n, (int64_t) e + marginFrames);
        // Regions that overlap or just touch are joined, so that no output sample is rebuilt
        // twice: runs (10, 20) and (24, 30) widen to (8, 22) and (22, 32) and become (8, 32).
        // Looking at the last region alone relies on the runs coming in rising order.
        if (! regions.empty() && u <= regions.back().second)
            regions.back().second = std::max (regions.back().second, v);
        else
            regions.emplace_back (u, v);
    }
    return regions;
}

// Source time (seconds) of output time t: the map between frames, slope 1 outside it.
double sourceTimeAt (double t, const std::vector<double>& sourceTimes)
{
    // The list must not be empty, as front() and back() are read; stretchPlan turns away lists of
    // fewer than two. With source times 0, 0.012, 0.02 and t = 0.015, f is 1.5 and k is 1, giving
    // 0.012 + 0.008 x 0.5 = 0.016.
    const auto n = static_cast<int64_t> (sourceTimes.size());
    const double f = t / 0.01;
    if (f <= 0.0)
        return t + sourceTimes.front();
    const auto k = static_cast<int64_t> (std::floor (f));
    if (k + 1 < n)
        return sourceTimes[(size_t) k] + (sourceTimes[(size_t) (k + 1)] - sourceTimes[(size_t) k]) * (f - (double) k);
    // Grain centres do get here: a region may end at frame n, one frame past the last entry, and
    // its last grain may be centred later still.
    return t - 0.01 * (double) (n - 1) + sourceTimes.back();
}

// Rounds a source position to a sample index; positions far outside the take
// (or not numbers) are pinned where they read only silence, without overflow.
int64_t sourceSample (double seconds, double sampleRate, int64_t count, int64_t reach)
{
    const double limit = (double) (count + reach);
    double x = seconds * sampleRate;
    // The negated test also catches NaN, which then goes to -limit. At +limit the grain start,
    // less a hop and the largest shift back, still lies past the last sample, and at -limit the
    // whole grain ends before sample 0.
    if (! (std::abs (x) < limit))
        x = x > 0.0 ? limit : -limit;
    return (int64_t) std::llround (x);
}

/*  Finds the shift d in [-radius, radius] whose grain start src + d best
    continues the previous grain starting at previous: its first half,
    on every second sample, against the previous grain's second half. The
    first d of the greatest score wins. Samples outside the take count 0.
    The two decimated phases of the searched samples and the reference are
    copied into scratch buffers so each score is one contiguous product. */
class ShiftSearch
{
public:
    // The buffer sizes are computed from half and radius, so those members must stay declared
    // before the vectors. The last candidate starts at even[radius] and reads half values, which
    // fits in radius + half + 1.
    ShiftSearch (const float* samples, int64_t count, int32_t grainHop, int32_t searchRadius)
        : v (samples), n (count), half ((grainHop + 1) / 2), hop (grainHop), radius (searchRadius),
          reference ((size_t) half), even ((size_t) (radius + half + 1)), odd ((size_t) (radius + half + 1))
    {
    }

    int64_t bestShift (int64_t src, int64_t previous)
    {
        for (int64_t k = 0; k < half; ++k)
            reference[(size_t) k] = at (previous + hop + 2 * k);
        const auto base = src - radius;
        for (size_t k = 0; k < even.size(); ++k)
        {
            even[k] = at (base + 2 * (int64_t) k);
            odd[k] = at (base + 2 * (int64_t) k + 1);
        }

        double bestScore = 0.0;
        int64_t best = 0;
        for (int64_t o = 0; o <= 2 * (int64_t) radius; ++o)
        {
            // Sample base + o + 2k sits at index o / 2 + k of the buffer that matches the parity
            // of o: for o = 3 the candidate starts at odd[1], which holds base + 3.
            const float* candidate = (o % 2 == 0 ? even.data() : odd.data()) + o / 2;
            const double score = dot (candidate);
            // The first score is taken unconditionally because all scores may be negative. When
            // they are all equal, as in silence, the result is -radius.
            if (o == 0 || score > bestScore)
            {
                bestScore = score;
                best = o - radius;
            }
        }
        return best;
    }

private:
    float at (int64_t i) const noexcept { return i >= 0 && i < n ? v[i] : 0.0f; }

    double dot (const float* candidate) const noexcept
    {
        const float* r = reference.data();
        // Four independent sums can run side by side without changing the order of additions
        // inside each one.
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        int64_t k = 0;
        for (; k + 4 <= half; k += 4)
        {
            s0 += (double) r[k] * candidate[k];
            s1 += (double) r[k + 1] * candidate[k + 1];
            s2 += (double) r[k + 2] * candidate[k + 2];
            s3 += (double) r[k + 3] * candidate[k + 3];
        }
        for (; k < half; ++k)
            s0 += (double) r[k] * candidate[k];
        return (s0 + s1) + (s2 + s3);
    }

    const float* v;
    int64_t n;
    int64_t half; // products per score: the even offsets below hop
    int32_t hop, radius;
    std::vector<float> reference, even, odd;
};
} // namespace

StretchSizes stretchSizes (double sampleRate, const std::vector<double>& pitch)
{
    double lowest = 1.0e9;
    for (const double p : pitch)
        if (p > 0.0 && p < lowest)
            lowest = p;
    // With no positive pitch, lowest keeps its starting value of 1.0e9 and the period falls back
    // to 10 ms.
    const double period = lowest < 1.0e8 ? sampleRate / lowest : 0.01 * sampleRate;

    // At 48000 Hz with a lowest pitch of 80 Hz the period is 600 samples, so the grain is 1200,
    // the hop 600 and the radius 300; the limits there are 960 and 2880.
    const double grain = std::min (std::floor (0.06 * sampleRate),
                                   std::max (std::floor (0.02 * sampleRate), std::floor (2.0 * period)));
    StretchSizes sizes;
    // Clearing the lowest bit makes the hop exactly half a grain, which the window needs to
    // overlap to a constant sum.
    sizes.grain = static_cast<int32_t> (grain) & ~int32_t { 1 };
    sizes.hop = sizes.grain / 2;
    // Only absurd pitches reach the bound; it keeps the radius a number.
    sizes.radius = static_cast<int32_t> (std::max (8.0, std::min (std::floor (0.5 * period), 1.0e9)));
    return sizes;
}

StretchPlan stretchPlan (const float* samples, int64_t count, double sampleRate, const std::vector<double>& sourceTimes,
                         const std::vector<double>& pitch, const StretchStop& stop)
{
    StretchPlan plan;
    // The plan returned here has grain 0, which stretchRender answers with a plain copy of the
    // take.
    if (sourceTimes.size() < 2 || count <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return plan;

    const auto regions = frameRegions (sourceTimes, sampleRate);
    const auto sizes = stretchSizes (sampleRate, pitch);
    plan.grain = sizes.grain;
    plan.hop = sizes.hop;
    if (regions.empty() || plan.grain <= 0)
        return plan;

    const int64_t reach = (int64_t) plan.grain + sizes.radius + 1;
    ShiftSearch search (samples, count, plan.hop, sizes.radius);

    for (const auto& [u, v] : regions)
    {
        StretchRegion region;
        region.first = (int64_t) std::llround (0.01 * (double) u * sampleRate);
        region.end = std::min ((int64_t) std::llround (0.01 * (double) v * sampleRate), count);
        // A region no longer than one grain is left out of the plan, so its samples stay those of
        // the take.
        if (region.end <= region.first + plan.grain)
            continue;

        // Starting one hop early puts two overlapping grains over the region's first samples, so
        // their weights sum to one from the start.
        for (int64_t o = region.first - plan.hop; o < region.end; o += plan.hop)
        {
            if (stopped (stop))
            {
                plan.regions.clear();
                plan.stopped = true;
                return plan;
            }
            // The map is read at the grain's centre, where the window peaks, and the hop is then
            // taken off to get the grain's start.
            const double t = (double) (o + plan.hop) / sampleRate;
            auto src = sourceSample (sourceTimeAt (t, sourceTimes), sampleRate, count, reach) - plan.hop;
            // The shift is applied to the mapped position, not to the previous shift, so grains
            // stay within radius of the map and errors do not build up. The first grain, or one
            // after a grain that starts before sample 0, keeps its mapped position.
            if (! region.grains.empty() && region.grains.back().second >= 0)
                src += search.bestShift (src, region.grains.back().second);
            region.grains.emplace_back (o, src);
        }
        plan.regions.push_back (std::move (region));
    }
    return plan;
}

std::vector<float> stretchRender (const float* samples, int64_t count, double sampleRate, const StretchPlan& plan,
                                  const StretchStop& stop)
{
    if (plan.stopped)
        return {};
    std::vector<float> out;
    out.reserve ((size_t) std::max<int64_t> (0, count));
    for (int64_t from = 0; from < count; from += stopEverySamples)
    {
        if (stopped (stop))
            return {};
        out.insert (out.end(), samples + from, samples + std::min (count, from + stopEverySamples));
    }
    const int64_t grain = plan.grain;
    if (grain <= 0)
        return out;

    std::vector<double> window ((size_t) grain);
    // Dividing by grain, not grain - 1, makes values half a grain apart sum to one: for a grain of
    // 4 they are 0, 0.5, 1, 0.5.
    for (int64_t i = 0; i < grain; ++i)
        window[(size_t) i] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) i / (double) grain);
    const double fade = (double) std::max<int64_t> (1, (int64_t) std::floor (0.01 * sampleRate));

    std::vector<double> acc, weight;
    for (const auto& region : plan.regions)
    {
        const int64_t first = std::max<int64_t> (0, region.first);
        const int64_t end = std::min (region.end, count);
        if (end <= first)
            continue;
        // The extra grain of room takes the tails of grains that start just before the region's
        // end.
        const int64_t size = end - first + grain;
        acc.assign ((size_t) size, 0.0);
        weight.assign ((size_t) size, 0.0);

        for (const auto& [o, src] : region.grains)
        {
            if (stopped (stop))
                return {};
            // The part of the grain that lands in the buffer and reads inside the take;
            // outside the take the grain reads silence but still adds its weight.
            const int64_t from = std::max<int64_t> (0, first - o);
            const int64_t to = std::min (grain, size + first - o);
            for (int64_t i = from; i < to; ++i)
            {
                const auto k = (size_t) (o + i - first);
                const int64_t s = src + i;
                if (s >= 0 && s < count)
                    acc[k] += window[(size_t) i] * samples[s];
                weight[k] += window[(size_t) i];
            }
        }

        for (int64_t j = first; j < end; ++j)
        {
            if ((j - first) % stopEverySamples == 0 && stopped (stop))
                return {};
            const auto k = (size_t) (j - first);
            const double x = samples[j];
            // Dividing by the summed weight evens out the level where grains overlap incompletely;
            // where almost no weight fell, the take's own sample stands in.
            const double y = weight[k] > 1.0e-6 ? acc[k] / weight[k] : x;
            // The mix is 0 at both the first and the last sample of the region. With a fade of 480
            // samples, it is 0.5 at 240 samples in.
            const double m = std::min ({ 1.0, (double) (j - first) / fade, (double) (end - j - 1) / fade });
            out[(size_t) j] = static_cast<float> (x + m * (y - x));
        }
    }
    return out;
}

std::vector<float> timeStretch (const float* samples, int64_t count, double sampleRate,
                                const std::vector<double>& sourceTimes, const std::vector<double>& pitch,
                                const StretchStop& stop)
{
    return stretchRender (samples, count, sampleRate, stretchPlan (samples, count, sampleRate, sourceTimes, pitch, stop),
                          stop);
}

std::vector<std::vector<float>> timeStretchStereo (const float* planSamples, const std::vector<const float*>& channels,
                                                   int64_t count, double sampleRate,
                                                   const std::vector<double>& sourceTimes,
                                                   const std::vector<double>& pitch, const StretchStop& stop)
{
    const auto plan = stretchPlan (planSamples, count, sampleRate, sourceTimes, pitch, stop);
    std::vector<std::vector<float>> out;
    out.reserve (channels.size());
    for (const float* channel : channels)
    {
        auto rendered = stretchRender (channel, count, sampleRate, plan, stop);
        // With samples to copy, an empty render can only mean a stop, and the channels already
        // rendered are dropped with it. With count 0, empty channels are a valid result.
        if (plan.stopped || (rendered.empty() && count > 0))
            return {};
        out.push_back (std::move (rendered));
    }
    return out;
}
} // namespace voice::retune
