/*
 * Turns the per-frame data of an analysed take into lanes on one 0.01 s grid, with a take-wide
 * mean for each. measureTraitLanes runs the steps in a fixed order: trait copies, then pitch in
 * cents and level, their curvature, smoothing, steadiness from the smoothed curvatures, vibrato
 * from the cents, and last the means of the smoothed lanes. A value that is missing stays NaN
 * through every step, so gaps are not filled in by smoothing. The remaining functions are the
 * conversions and averages this rests on, and they keep no state beyond tables built once.
 */
#include "noteeditor/TraitLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();
constexpr double nanD = std::numeric_limits<double>::quiet_NaN();

// Vibrato: runs of at least this many voiced frames, detrended by a mean of
// +-12 frames, at least 40 detrended values, lags of 12 ... 28 frames
// (8.3 ... 3.6 Hz) whose normalised autocorrelation tops 0.3.
constexpr int64_t kVibratoMinRun = 60;
constexpr int64_t kDetrendRadius = 12;
constexpr int64_t kVibratoMinValues = 40;
constexpr int64_t kFirstLag = 12, kLastLag = 28;
constexpr double kMinCorrelation = 0.3;

const std::array<double, 256>& logMelPowers()
{
    // Built on the first call; initialisation of a local static is thread-safe, which the
    // any-thread promise needs. With 256 entries, no byte can index outside it.
    static const auto table = [] {
        std::array<double, 256> t {};
        for (int b = 0; b < 256; ++b)
            t[(size_t) b] = std::pow (10.0, (60.0 * b / 255.0 - 60.0) / 10.0);
        return t;
    }();
    return table;
}

/** The bands whose centres lie within lowHz ... highHz, inclusive. */
std::pair<int, int> bandsWithin (double lowHz, double highHz)
{
    // Starting values that cross: when no band qualifies, last stays below first and a loop from
    // first to last does nothing.
    int first = kLogMelBands, last = -1;
    for (int q = 0; q < kLogMelBands; ++q)
    {
        const double f = bandCentreHz (q);
        if (f >= lowHz && f <= highHz)
        {
            first = std::min (first, q);
            last = std::max (last, q);
        }
    }
    return { first, last };
}

// Only NaN counts as missing; an infinity passes as a value.
bool finite (float v) noexcept { return ! std::isnan (v); }

/** The mean of the finite values, NaN when none. */
double meanOrNaN (const std::vector<float>& values) noexcept
{
    double sum = 0.0;
    int64_t count = 0;
    for (const float v : values)
        if (finite (v))
        {
            sum += v;
            ++count;
        }
    return count > 0 ? sum / (double) count : nanD;
}

/** Writes the vibrato of every long enough voiced run of cents into the
    two lanes (from lane index offset) and returns (frames with vibrato,
    their frames times depth). */
std::pair<int64_t, double> measureVibrato (const std::vector<double>& cents, int64_t offset, std::vector<float>& rates,
                                           std::vector<float>& depths)
{
    const auto n = (int64_t) cents.size();
    const auto laneCount = (int64_t) rates.size();
    int64_t frames = 0;
    double weighted = 0.0;
    std::vector<double> d;

    // p moves inside the body, by one over an unvoiced frame or to the end of a voiced run.
    for (int64_t p = 0; p < n;)
    {
        if (std::isnan (cents[(size_t) p]))
        {
            ++p;
            continue;
        }
        int64_t q = p;
        while (q < n && ! std::isnan (cents[(size_t) q]))
            ++q;
        const int64_t length = q - p;
        const int64_t start = p;
        // Set before the checks below, so each early continue still moves on to the next run.
        p = q;
        if (length < kVibratoMinRun)
            continue;

        // Detrended values d(w) for 12 <= w, w + 12 < length.
        d.clear();
        const int64_t width = 2 * kDetrendRadius + 1;
        double windowSum = 0.0;
        // The sum of the first full window, frames 0 to 24 of the run, which is centred on frame
        // 12.
        for (int64_t k = 0; k < width && k < length; ++k)
            windowSum += cents[(size_t) (start + k)];
        for (int64_t w = kDetrendRadius; w + kDetrendRadius < length; ++w)
        {
            // Sliding by one adds the frame entering on the right and drops the one leaving on the
            // left: at w = 13, frame 25 comes in and frame 0 goes out. The cost per frame then
            // does not depend on the window's width.
            if (w > kDetrendRadius)
                windowSum += cents[(size_t) (start + w + kDetrendRadius)] - cents[(size_t) (start + w - kDetrendRadius - 1)];
            d.push_back (cents[(size_t) (start + w)] - windowSum / (double) width);
        }
        const auto count = (int64_t) d.size();
        // A run of n frames yields n - 24 values, as 12 at each end lack a full window. Runs of 60
        // to 63 frames therefore stop here, and 64 is the shortest that is measured.
        if (count < kVibratoMinValues)
            continue;

        double mean = 0.0;
        for (const double v : d)
            mean += v;
        // Detrending can leave a small offset, which would raise the correlation at every lag, so
        // the mean is removed as well.
        mean /= (double) count;
        double energy = 0.0;
        for (auto& v : d)
        {
            v -= mean;
            energy += v * v;
        }
        // A perfectly flat pitch has no energy and would divide by zero below; the negated test
        // also turns away NaN.
        if (! (energy > 0.0))
            continue;

        int64_t bestLag = 0;
        // Starting at the threshold means bestLag stays 0 unless some lag exceeds it.
        double best = kMinCorrelation;
        for (int64_t lag = kFirstLag; lag <= kLastLag && lag < count; ++lag)
        {
            double r = 0.0;
            // Longer lags sum fewer products but are divided by the same full energy, so they
            // score a little lower. Together with the strict comparison this favours the shorter
            // of two equally good periods.
            for (int64_t j = 0; j + lag < count; ++j)
                r += d[(size_t) (j + lag)] * d[(size_t) j];
            r /= energy;
            if (r > best)
            {
                best = r;
                bestLag = lag;
            }
        }
        if (bestLag == 0)
            continue;

        // With 100 frames a second, a lag of 18 frames gives about 5.6 Hz.
        const double rate = 100.0 / (double) bestLag;
        // The root mean square times the square root of 2 is the peak of a sine: an RMS of 35.4
        // cents gives a depth of about 50.
        const double depth = std::sqrt (2.0) * std::sqrt (energy / (double) count);
        // The whole run gets the one rate and depth, including the 12 frames at each end that had
        // no detrended value.
        for (int64_t k = start + offset; k < start + length + offset && k < laneCount; ++k)
        {
            rates[(size_t) k] = (float) rate;
            depths[(size_t) k] = (float) depth;
        }
        frames += length;
        // Weighted by length, so that a long run counts for more than a short one in the mean the
        // caller forms.
        weighted += (double) length * depth;
    }
    return { frames, weighted };
}
} // namespace

double bandCentreHz (int band) noexcept
{
    // Band 0 gives 50 Hz and band 199 gives 50 x 320 = 16000 Hz, with equal frequency ratios
    // between neighbours.
    return 50.0 * std::pow (320.0, band / 199.0);
}

double logMelPower (uint8_t byte) noexcept
{
    return logMelPowers()[byte];
}

double harmonicDb (uint8_t byte) noexcept
{
    // Byte 0 comes out as -40 dB, so a caller that must tell "no harmonic" apart has to look at
    // the byte itself.
    return 40.0 * byte / 255.0 - 40.0;
}

int64_t laneOffsetOf (const AnalysisResult& result) noexcept
{
    const double frames = std::round (result.f0Start / kLaneHop);
    // A negative, NaN or infinite start gives 0; infinity has to be caught before the cast, which
    // is undefined for it. A start of 0.024 s gives index 2.
    return frames > 0.0 && std::isfinite (frames) ? (int64_t) frames : 0;
}

double meanPowerDb (const uint8_t* column, int firstBand, int lastBand) noexcept
{
    // The range is cut to the bands that exist, so column must hold all 200 bytes; a range that is
    // empty after that returns 0.
    firstBand = std::max (firstBand, 0);
    lastBand = std::min (lastBand, kLogMelBands - 1);
    if (lastBand < firstBand)
        return 0.0;
    const auto& powers = logMelPowers();
    double sum = 0.0;
    for (int q = firstBand; q <= lastBand; ++q)
        sum += powers[column[q]];
    return sum / (double) (lastBand - firstBand + 1);
}

double meanOfFinite (const std::vector<float>& values) noexcept
{
    const double mean = meanOrNaN (values);
    // Here -1 stands for "no values", unlike the NaN used in the lanes.
    return std::isnan (mean) ? -1.0 : mean;
}

double meanVibrato (const std::vector<std::pair<double, double>>& rateAndDepth) noexcept
{
    double sum = 0.0;
    int64_t count = 0;
    // Each pair counts once whatever its duration, unlike the length-weighted depth from
    // measureVibrato.
    for (const auto& [rate, depth] : rateAndDepth)
        if (rate > 0.0 && depth >= 8.0)
        {
            sum += depth;
            ++count;
        }
    return count > 0 ? sum / (double) count : nanD;
}

juce::String vowelName (int vowelClass)
{
    static const char* const names[] = { "a", "e", "i", "o", "u" };
    return vowelClass >= 1 && vowelClass <= 5 ? juce::String (names[vowelClass - 1]) : juce::String();
}

std::vector<float> airLaneOf (const std::vector<float>& harmonicsToNoiseDb)
{
    std::vector<float> air (harmonicsToNoiseDb.size(), nanF);
    // A ratio of 26 dB or more gives 0, 16 dB gives 0.5, and 6 dB or less gives 1.
    for (size_t i = 0; i < air.size(); ++i)
        if (const float x = harmonicsToNoiseDb[i]; finite (x))
            air[i] = std::clamp ((26.0f - x) / 20.0f, 0.0f, 1.0f);
    return air;
}

std::vector<float> smoothLane (const std::vector<float>& values, int medianRadius, int minCount, int meanRadius)
{
    const auto n = (int64_t) values.size();
    const int64_t r = std::max (medianRadius, 0);
    const int64_t meanR = std::max (meanRadius, 0);

    // Medians: the finite values of [i - r, i + r] kept sorted as i moves.
    std::vector<float> medians ((size_t) n, nanF);
    std::vector<float> window;
    window.reserve ((size_t) (2 * r + 1));
    // Runs on across the outer loop, so each value enters the window once.
    int64_t nextIn = 0;
    for (int64_t i = 0; i < n; ++i)
    {
        for (const int64_t last = std::min (n - 1, i + r); nextIn <= last; ++nextIn)
            if (const float v = values[(size_t) nextIn]; finite (v))
                window.insert (std::upper_bound (window.begin(), window.end(), v), v);
        // The value that has just fallen out of reach was inserted earlier, so the search finds
        // it; with duplicates, removing whichever copy is found leaves the same window.
        if (const int64_t out = i - r - 1; out >= 0)
            if (const float v = values[(size_t) out]; finite (v))
                window.erase (std::lower_bound (window.begin(), window.end(), v));

        // A frame without a value stays NaN even when its neighbours have some, so gaps keep their
        // place. Of the sorted values 1, 2, 9 and 10, index 2 picks 9.
        if (finite (values[(size_t) i]) && (int64_t) window.size() >= minCount && ! window.empty())
            medians[(size_t) i] = window[window.size() / 2];
    }

    // Means of the finite medians over [i - meanR, i + meanR], by running sums.
    std::vector<double> sums ((size_t) n + 1, 0.0);
    std::vector<int64_t> counts ((size_t) n + 1, 0);
    for (int64_t i = 0; i < n; ++i)
    {
        const float m = medians[(size_t) i];
        // A NaN adds 0 and no count; added as it is, it would spoil every later sum.
        sums[(size_t) i + 1] = sums[(size_t) i] + (finite (m) ? m : 0.0);
        counts[(size_t) i + 1] = counts[(size_t) i] + (finite (m) ? 1 : 0);
    }
    std::vector<float> result ((size_t) n, nanF);
    for (int64_t i = 0; i < n; ++i)
    {
        // Past this check the range holds at least the median at i itself, so the count below
        // cannot be zero.
        if (! finite (medians[(size_t) i]))
            continue;
        const auto lo = (size_t) std::max<int64_t> (0, i - meanR);
        // One past the last index, to match the sums: with 100 frames, i = 10 and a radius of 50,
        // the range is 0 to 61 and covers frames 0 to 60.
        const auto hi = (size_t) std::min (n - 1, i + meanR) + 1;
        result[(size_t) i] = (float) ((sums[hi] - sums[lo]) / (double) (counts[hi] - counts[lo]));
    }
    return result;
}

TraitLanes measureTraitLanes (const AnalysisResult& result, const std::vector<float>& t1, const std::vector<float>& t2,
                              const std::vector<float>& t3, const std::vector<float>& t4)
{
    TraitLanes out;
    const auto n = (int64_t) result.f0.size();
    const int64_t offset = laneOffsetOf (result);
    // Long enough for the last pitch frame at its offset, so writes at i + offset stay inside the
    // lanes.
    const auto lanesLength = std::max ((int64_t) t1.size(), n + offset);

    // 1. The four measured lanes; each copy stops at the end of its own vector.
    const std::vector<float>* sources[4] = { &t2, &t4, &t1, &t3 };
    for (int r = 0; r < 5; ++r)
        out.lanes[(size_t) r].assign ((size_t) lanesLength, nanF);
    // The order of sources fixes what each lane index means; the take's means in step 7 rely on
    // the same order. Lane 4 stays NaN until step 5.
    for (int r = 0; r < 4; ++r)
    {
        const auto& from = *sources[r];
        const auto count = std::min ((int64_t) from.size(), lanesLength);
        for (int64_t k = 0; k < count; ++k)
            if (finite (from[(size_t) k]))
                out.lanes[(size_t) r][(size_t) k] = from[(size_t) k];
    }

    // 2. Pitch in cents and level in dB per pitch frame.
    std::vector<double> cents ((size_t) n, nanD), level ((size_t) n, nanD);
    // The result must carry a spectrum object here. An empty one gives no columns, which leaves
    // every level NaN.
    const auto& spectrum = *result.spectrum;
    // Whole columns only; leftover bytes at the end are not read.
    const auto columns = (int64_t) (spectrum.size() / (size_t) kLogMelBands);
    // Bands 24 to 158, the first centred just above 100 Hz and the last just below 5000 Hz.
    static const auto levelBands = bandsWithin (100.0, 5000.0);
    const auto& powers = logMelPowers();
    for (int64_t i = 0; i < n; ++i)
    {
        const double f0 = result.f0[(size_t) i];
        // Unvoiced frames, with a pitch of 0 or NaN, keep NaN in both lists, so level exists only
        // where there is pitch.
        if (! (f0 > 0.0))
            continue;
        cents[(size_t) i] = 1200.0 * std::log2 (f0 / 440.0);
        // The nearest spectrum column in time: a frame at 0.1 s falls on column 20.
        const double m = std::round (((double) i * result.f0Hop + result.f0Start) / kLogMelHop);
        if (m >= 0.0 && m < (double) columns)
        {
            const uint8_t* column = spectrum.data() + (size_t) m * kLogMelBands;
            double sum = 0.0;
            for (int q = levelBands.first; q <= levelBands.second; ++q)
                sum += powers[column[q]];
            // A sum serves as well as a mean, since the constant difference in dB cancels in the
            // curvature, the only use of level.
            level[(size_t) i] = 10.0 * std::log10 (sum + 1.0e-12);
        }
    }

    // 3. Curvature of pitch and level.
    std::vector<float> pitchBend ((size_t) lanesLength, nanF), levelBend ((size_t) lanesLength, nanF);
    // Reads both neighbours of i, so i must lie from 1 to two below the size; the loop below keeps
    // to that.
    const auto allFinite = [] (const std::vector<double>& v, int64_t i) {
        return ! std::isnan (v[(size_t) i - 1]) && ! std::isnan (v[(size_t) i]) && ! std::isnan (v[(size_t) i + 1]);
    };
    for (int64_t i = 1; i + 1 < n && i + offset < lanesLength; ++i)
    {
        if (! allFinite (cents, i))
            continue;
        const auto k = (size_t) (i + offset);
        // The second difference is 0 for a steady glide and grows with a bend: 0, 10, 30 cents
        // gives |30 - 20 + 0| = 10.
        pitchBend[k] = (float) std::abs (cents[(size_t) i + 1] - 2.0 * cents[(size_t) i] + cents[(size_t) i - 1]);
        if (allFinite (level, i))
            levelBend[k] = (float) std::abs (level[(size_t) i + 1] - 2.0 * level[(size_t) i] + level[(size_t) i - 1]);
    }

    // 4. Smoothing.
    for (int r = 0; r < 4; ++r)
        out.smoothedLanes[(size_t) r] = smoothLane (out.lanes[(size_t) r], 20, 10, 50);
    // A mean radius of 0 leaves just the median pass, which drops isolated spikes.
    out.pitchCurvature = smoothLane (pitchBend, 20, 10, 0);
    out.levelCurvature = smoothLane (levelBend, 20, 10, 0);

    // 5. Steadiness.
    auto& steady = out.lanes[4];
    for (int64_t k = 0; k < lanesLength; ++k)
    {
        const float lc = out.levelCurvature[(size_t) k], pc = out.pitchCurvature[(size_t) k];
        // Small curvature gives a high value: both at 0 give about 13.8, both at 1 about 0. The
        // added 0.001 keeps the logarithm finite at zero.
        if (finite (lc) && finite (pc))
            steady[(size_t) k] = (float) -(std::log ((double) lc + 0.001) + std::log ((double) pc + 0.001));
    }
    // Radius 0 with a minimum of 1 passes each value through the median stage unchanged, as the
    // curvatures are already median-filtered; only the mean over up to 101 frames acts.
    out.smoothedLanes[4] = smoothLane (steady, 0, 1, 50);

    // 6. Vibrato.
    out.vibratoRateLane.assign ((size_t) lanesLength, nanF);
    out.vibratoDepthLane.assign ((size_t) lanesLength, nanF);
    const auto [frames, weighted] = measureVibrato (cents, offset, out.vibratoRateLane, out.vibratoDepthLane);
    // For example, 100 frames at 30 cents and 300 at 50 give 45.
    out.meanVibratoDepth = frames > 0 ? weighted / (double) frames : nanD;

    // 7. The take's means.
    out.takeToneRing = meanOrNaN (out.smoothedLanes[0]);
    out.takeEffort = meanOrNaN (out.smoothedLanes[1]);
    out.takeToneClarity = meanOrNaN (out.smoothedLanes[2]);
    out.takeToneBright = meanOrNaN (out.smoothedLanes[3]);
    out.takeSteady = meanOrNaN (out.smoothedLanes[4]);
    return out;
}
