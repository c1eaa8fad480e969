/*
 * Finds the breaths of a take in three steps: build one feature row per frame, ask the model for
 * probabilities, and turn these into breath flags. The last step works on runs of frames, not
 * single ones: it closes gaps, judges each run by its length, voicing and median level, then trims
 * its ends.
 */
#include "analysis/BreathDetection.h"

#include "analysis/SegmenterInput.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr size_t breathWidth = static_cast<size_t> (kBreathFeatures);
constexpr int shortestBreath = 3; // frames a trimmed run needs to count
} // namespace

std::vector<float> breathInput (const PitchLine& line, const std::vector<float>& onsets,
                                const std::vector<float>& logMel)
{
    const size_t frames = line.frames.size();
    std::vector<float> rows (frames * breathWidth, 0.0f);
    featureRows (line, onsets, logMel, rows, kBreathFeatures, "breathInput");

    const auto level = levelFeature (line);
    // The level takes the last column of each row, which the shared features leave to it; a level
    // of -10 is stored as -0.5.
    for (size_t t = 0; t < frames; ++t)
        rows[t * breathWidth + breathWidth - 1] = level[t] / 20.0f;

    return rows;
}

std::vector<float> breathInChunks (const SegmenterCall& call, const std::vector<float>& rows, int64_t frames,
                                   int64_t chunk, int64_t context)
{
    // With the default sizes, takes of up to 8000 frames go through in one call.
    if (chunk + 2 * context >= frames)
        return call (rows, frames);

    std::vector<float> result (static_cast<size_t> (frames), 0.0f);

    for (int64_t e = 0; e < frames; e += chunk)
    {
        // For 14000 frames the second chunk covers 6000 to 12000 but reads 5000 to 13000, and
        // values 1000 to 6999 of its answer are copied. The last chunk covers 12000 to 14000 and
        // reads from 11000, with no context after it.
        const int64_t end = std::min (e + chunk, frames);
        const int64_t start = std::max<int64_t> (0, e - context);
        const int64_t stop = std::min (end + context, frames);

        const std::vector<float> window (rows.begin() + static_cast<std::ptrdiff_t> (static_cast<size_t> (start) * breathWidth),
                                         rows.begin() + static_cast<std::ptrdiff_t> (static_cast<size_t> (stop) * breathWidth));
        const auto answer = call (window, stop - start);
        if (answer.size() < static_cast<size_t> (stop - start))
            continue;

        std::copy (answer.begin() + (e - start), answer.begin() + (end - start), result.begin() + e);
    }

    return result;
}

std::vector<uint8_t> decodeBreaths (const std::vector<float>& probabilities, const PitchLine& line,
                                    const BreathGate& gate)
{
    const size_t frames = line.frames.size();
    std::vector<uint8_t> breaths (frames, 0);
    const size_t n = std::min (frames, probabilities.size());
    if (n == 0)
        return breaths;

    std::vector<bool> candidate (n);
    for (size_t i = 0; i < n; ++i)
        candidate[i] = static_cast<double> (probabilities[i]) >= gate.threshold;

    // Close short gaps between two candidate runs; gaps at the ends stay open.
    for (size_t i = 0; i < n;)
    {
        if (candidate[i])
        {
            ++i;
            continue;
        }

        size_t end = i;
        while (end < n && ! candidate[end])
            ++end;

        // With gapFrames at 3, a gap of three frames between two runs is filled and one of four
        // stays. The test comes before the length test below, so short runs can join into one that
        // is long enough.
        if (i > 0 && end < n && static_cast<int64_t> (end - i) <= gate.gapFrames)
            std::fill (candidate.begin() + static_cast<std::ptrdiff_t> (i), candidate.begin() + static_cast<std::ptrdiff_t> (end), true);

        i = end;
    }

    const auto level = levelFeature (line);
    std::vector<bool> voiced (frames);
    for (size_t i = 0; i < frames; ++i)
        voiced[i] = line.frames[i].confidence >= 0.5 && line.frames[i].f0 > 0.0;

    const auto loudVoiced = [&] (size_t i) { return voiced[i] && static_cast<double> (level[i]) > gate.overDb; };

    for (size_t l = 0; l < n;)
    {
        if (! candidate[l])
        {
            ++l;
            continue;
        }

        size_t r = l;
        while (r < n && candidate[r])
            ++r;

        const size_t length = r - l;
        const size_t runEnd = r;

        if (static_cast<int64_t> (length) >= gate.shortestFrames)
        {
            // Sorted as a copy, because the trimming below needs the levels in time order.
            std::vector<float> levels (level.begin() + static_cast<std::ptrdiff_t> (l), level.begin() + static_cast<std::ptrdiff_t> (r));
            std::sort (levels.begin(), levels.end());
            const double median = length % 2 == 1 ? levels[length / 2]
                                                  : (static_cast<double> (levels[length / 2 - 1]) + levels[length / 2]) / 2.0;
            const auto voicedCount = std::count (voiced.begin() + static_cast<std::ptrdiff_t> (l),
                                                 voiced.begin() + static_cast<std::ptrdiff_t> (r), true);
            const double share = static_cast<double> (voicedCount) / static_cast<double> (length);

            // With the default gate, a run of 10 frames with 6 voiced has a share of 0.6; at a
            // median of -12 it counts as sung and is dropped. At a median of -20 the same run is
            // kept.
            const bool sung = share > gate.voicedShare && median > gate.overDb;
            const bool quiet = ! std::isnan (gate.underDb) && median < gate.underDb;

            if (! sung && ! quiet)
            {
                // Trimming stops at the first frame from each end that is not both loud and
                // voiced, so loud voiced frames inside the run remain part of the breath.
                size_t first = l, last = r;
                while (first < last && loudVoiced (first))
                    ++first;
                while (last > first && loudVoiced (last - 1))
                    --last;

                // A run of 8 frames that loses 6 to trimming has 2 left and marks nothing.
                if (last - first >= static_cast<size_t> (shortestBreath))
                    std::fill (breaths.begin() + static_cast<std::ptrdiff_t> (first), breaths.begin() + static_cast<std::ptrdiff_t> (last), 1);
            }
        }

        // Continues from the untrimmed end, so frames trimmed off are not looked at again.
        l = runEnd;
    }

    return breaths;
}
