/*
 * Turns two spectrograms into a time map from one take to the other. timbreFeatures reduces each
 * take to normalised vectors of 13 values. matchWarp finds the cheapest pairing of those vectors
 * inside a diagonal band and walks it back into a sum and a count of matched lead frames per track
 * frame, from which warpFromMatches makes smoothed lead times. A band column is relative to the
 * placement, so the same column in the next row means that both takes moved on one frame.
 */
#include "retune/MatchWarp.h"

#include "core/AnalysisResult.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace voice::retune
{
namespace
{
constexpr int rowBytes = 200;     // one spectrogram row every 5 ms
constexpr int bandCount = 24;
constexpr int featureCount = 13;
constexpr int reach = 40;         // frames either side of the placement
constexpr int width = 2 * reach + 1;
constexpr int64_t fewestFrames = 10;
constexpr double untrustedFrames = 35.0;
// Marks a cell no path reaches. In float, 1e30 + 0.3 is 1e30 again, so the strict comparisons in
// matchWarp never step from such a cell.
constexpr float noPath = 1e30f;
constexpr float singleStepCost = 0.3f;
constexpr double pi = 3.14159265358979;

enum Step : uint8_t
{
    start = 0,
    diagonal = 1,
    trackAlone = 2,
    leadAlone = 3
};

// cos (pi k (l + 0.5) / 24) for k = 1 ... 12 (row 0 unused).
std::array<std::array<double, bandCount>, featureCount> cosineTable()
{
    std::array<std::array<double, bandCount>, featureCount> table {};
    for (int k = 1; k < featureCount; ++k)
        for (int l = 0; l < bandCount; ++l)
            table[(size_t) k][(size_t) l] = std::cos (pi * k * (l + 0.5) / bandCount);
    return table;
}

// The distance of two feature vectors, the first (the loudness) weighed half.
float distance (const float* a, const float* b) noexcept
{
    const float d0 = a[0] - b[0];
    float sum = 0.5f * d0 * d0;
    for (int i = 1; i < featureCount; ++i)
    {
        const float d = a[i] - b[i];
        sum += d * d;
    }
    return std::sqrt (sum);
}

// Every value becomes (x - mean) / (deviation + 1e-6), per feature over all frames.
void normalise (std::vector<std::vector<float>>& features)
{
    const auto frames = (double) features.size();
    for (int i = 0; i < featureCount; ++i)
    {
        double mean = 0.0;
        for (const auto& f : features)
            mean += f[(size_t) i];
        mean /= frames;
        double variance = 0.0;
        for (const auto& f : features)
            variance += (f[(size_t) i] - mean) * (f[(size_t) i] - mean);
        // A feature that is constant over the take has deviation 0; the 1e-6 below keeps its
        // division defined and leaves the feature at about 0.
        const double deviation = std::sqrt (variance / frames);
        for (auto& f : features)
            f[(size_t) i] = (float) ((f[(size_t) i] - mean) / (deviation + 1e-6));
    }
}
} // namespace

TimbreBand timbreBand (int j) noexcept
{
    // t is about 23.9 bytes per octave, o (about 16.2) the position of 80 Hz and v (about 7.97) a
    // third of an octave. Band 0 covers bytes 16 to 23; band 23 starts at 199.5 and is cut to byte
    // 199 alone. Holding lo to 199 keeps lo + 1 within the row, so no band is empty and the mean
    // never divides by 0.
    const double t = 199.0 / std::log2 (320.0);
    const double o = std::log2 (1.6) * t;
    const double v = t / 3.0;
    const int lo = std::clamp ((int) (j * v + o), 0, rowBytes - 1);
    const int hi = std::clamp ((int) ((j + 1) * v + o), lo + 1, rowBytes);
    return { lo, hi };
}

std::vector<std::vector<float>> timbreFeatures (const AnalysisResult& analysis)
{
    static const auto cosines = cosineTable();
    const auto* spectrum = analysis.spectrum.get();
    // Two rows make a frame and an odd last row is dropped: 1000 bytes are 5 rows, hence 2 frames.
    const size_t frames = spectrum == nullptr ? 0 : spectrum->size() / rowBytes / 2;
    std::vector<std::vector<float>> features (frames, std::vector<float> (featureCount, 0.0f));
    if (frames == 0)
        return features;

    std::array<TimbreBand, bandCount> bands;
    for (int j = 0; j < bandCount; ++j)
        bands[(size_t) j] = timbreBand (j);

    std::array<double, bandCount> m {};
    for (size_t f = 0; f < frames; ++f)
    {
        const uint8_t* rows = spectrum->data() + f * 2 * rowBytes;
        for (int j = 0; j < bandCount; ++j)
        {
            const auto [lo, hi] = bands[(size_t) j];
            double sum = 0.0;
            for (int r = 0; r < 2; ++r)
                for (int b = lo; b < hi; ++b)
                    sum += rows[r * rowBytes + b];
            m[(size_t) j] = sum / (2.0 * (hi - lo));
        }

        auto& out = features[f];
        double loudness = 0.0;
        for (const double v : m)
            loudness += v;
        out[0] = (float) (loudness / bandCount);
        for (int k = 1; k < featureCount; ++k)
        {
            double c = 0.0;
            for (int l = 0; l < bandCount; ++l)
                c += m[(size_t) l] * cosines[(size_t) k][(size_t) l];
            out[(size_t) k] = (float) (c / bandCount);
        }
    }
    normalise (features);
    return features;
}

std::vector<double> matchWarp (const AnalysisResult& track, const AnalysisResult& lead)
{
    const auto a = timbreFeatures (track);
    const auto b = timbreFeatures (lead);
    if (a.empty() || b.empty())
        return {};
    const auto n = (int64_t) a.size();
    const auto m = (int64_t) b.size();

    // Takes placed too far apart (or at no finite place) cannot meet.
    const double placement = std::round ((track.startTime - lead.startTime) / 0.01);
    // The negated <= also catches NaN, and the test must come before the cast, which is only
    // defined for values that fit in int64_t.
    if (! (std::abs (placement) <= (double) (n + m + width)))
        return {};
    // A track starting at 1.00 s over a lead starting at 0.40 s gives e = 60: track frame 0 lies
    // on lead frame 60.
    const auto e = (int64_t) placement;

    // Only rows k0 to k1 - 1 have a band that touches the lead. With e = -100, k0 is 60, whose
    // band spans lead frames -80 to 0.
    const int64_t k0 = std::max (-e - reach, (int64_t) 0);
    const int64_t k1 = std::min (m - e + reach, n);
    if (k1 - k0 < fewestFrames)
        return {};

    // Cell (k, l) pairs track frame k with lead frame e + k - 40 + l.
    std::vector<float> cost ((size_t) (n * width), noPath);
    std::vector<uint8_t> steps ((size_t) (n * width), Step::start);
    for (int64_t k = k0; k < k1; ++k)
    {
        float* row = cost.data() + k * width;
        const float* above = k > k0 ? row - width : nullptr;
        uint8_t* rowSteps = steps.data() + k * width;
        for (int l = 0; l < width; ++l)
        {
            const int64_t j = e + k - reach + l;
            if (j < 0 || j >= m)
                continue;
            const float d = distance (a[(size_t) k].data(), b[(size_t) j].data());
            float h = noPath;
            uint8_t step = Step::start;
            if (k == k0)
            {
                // Starting off the placement costs as much as the single steps that would lead
                // there: column 50 starts at 3.0.
                h = (float) std::abs (l - reach) * singleStepCost;
            }
            else
            {
                // The band slides one lead frame per row. So column l above is the pair one frame
                // back in both takes, column l + 1 above is the same lead frame with the previous
                // track frame, and column l - 1 in this row is the previous lead frame. Ties keep
                // the diagonal, as the others must be strictly cheaper.
                if (above[l] < noPath)
                {
                    h = above[l];
                    step = Step::diagonal;
                }
                if (l < width - 1 && above[l + 1] + singleStepCost < h)
                {
                    h = above[l + 1] + singleStepCost;
                    step = Step::trackAlone;
                }
            }
            if (l > 0 && row[l - 1] + singleStepCost < h)
            {
                h = row[l - 1] + singleStepCost;
                step = Step::leadAlone;
            }
            if (h < noPath)
            {
                row[l] = d + h;
                rowSteps[l] = step;
            }
        }
    }

    const float* last = cost.data() + (k1 - 1) * width;
    const auto best = (int) (std::min_element (last, last + width) - last);
    if (! (last[best] < noPath))
        return {};

    std::vector<double> sum ((size_t) n, 0.0);
    std::vector<int32_t> count ((size_t) n, 0);
    // Walks the stored steps back from the cheapest end. A track frame held over several lead
    // frames collects them all: lead frames 65, 66 and 67 on track frame 5 give sum 198 and count
    // 3. Reached cells hold a start step only in row k0.
    for (int64_t k = k1 - 1, l = best; k >= k0 && l >= 0 && l < width;)
    {
        sum[(size_t) k] += (double) (e + k - reach + l);
        ++count[(size_t) k];
        const auto step = steps[(size_t) (k * width + l)];
        if (step == Step::start)
            break;
        if (step != Step::leadAlone)
            --k;
        if (step == Step::trackAlone)
            ++l;
        else if (step == Step::leadAlone)
            --l;
    }
    return warpFromMatches (sum, count, e, lead.startTime);
}

std::vector<double> warpFromMatches (const std::vector<double>& sum, const std::vector<int32_t>& count,
                                     int64_t placement, double leadStart)
{
    const auto n = (int64_t) std::min (sum.size(), count.size());
    std::vector<double> offsets ((size_t) n, 0.0);
    std::vector<int64_t> trusted;
    for (int64_t k = 0; k < n; ++k)
    {
        if (count[(size_t) k] <= 0)
            continue;
        const double offset = sum[(size_t) k] / count[(size_t) k] - (double) (placement + k);
        // With placement 60, sum 198 and count 3 at frame 5 give 66 - 65 = 1. The band allows
        // offsets up to 40, so a path pressed against its edge fails this limit.
        if (std::abs (offset) < untrustedFrames)
        {
            offsets[(size_t) k] = offset;
            trusted.push_back (k);
        }
    }

    // Untrusted frames: linear between trusted neighbours, held before the
    // first and after the last; 0 with none trusted.
    if (! trusted.empty())
    {
        for (int64_t k = 0; k < trusted.front(); ++k)
            offsets[(size_t) k] = offsets[(size_t) trusted.front()];
        for (size_t t = 0; t + 1 < trusted.size(); ++t)
        {
            const int64_t from = trusted[t], to = trusted[t + 1];
            const double a = offsets[(size_t) from], b = offsets[(size_t) to];
            for (int64_t k = from + 1; k < to; ++k)
                offsets[(size_t) k] = a + (b - a) * (double) (k - from) / (double) (to - from);
        }
        for (int64_t k = trusted.back() + 1; k < n; ++k)
            offsets[(size_t) k] = offsets[(size_t) trusted.back()];
    }

    // lead(i) - i = placement + offset(i), averaged over five frames.
    std::vector<double> warp ((size_t) n);
    // Averaging offsets instead of lead times keeps the shorter windows at the ends from adding a
    // shift: at k = 0 the window is frames 0 to 2, whose lead times would average one frame late.
    for (int64_t k = 0; k < n; ++k)
    {
        const int64_t from = std::max (k - 2, (int64_t) 0), to = std::min (k + 2, n - 1);
        double mean = 0.0;
        for (int64_t i = from; i <= to; ++i)
            mean += (double) placement + offsets[(size_t) i];
        mean /= (double) (to - from + 1);
        warp[(size_t) k] = (mean + (double) k) * 0.01 + leadStart;
    }
    return warp;
}
} // namespace voice::retune
