/*
 * Finds the key of a set of notes and cuts a pitch line into stretches of continuous voiced pitch.
 * The key search sums note durations per pitch class and scores that histogram against 24 rotated
 * profiles through correlation, keeping the highest score. The segment pass walks the frames once,
 * in order, growing one open segment and closing it at a gap or a pitch jump. The two paths share
 * no state.
 */
#include "analysis/KeyAndSegments.h"

#include <cmath>
#include <limits>

// Krumhansl and Kessler's probe-tone ratings, as published.
const std::array<double, 12> majorKeyProfile { 6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88 };
const std::array<double, 12> minorKeyProfile { 6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17 };

double correlation (const double* a, const double* b, int n)
{
    if (n <= 0)
        return 0.0;

    double meanA = 0.0, meanB = 0.0;
    for (int k = 0; k < n; ++k)
    {
        meanA += a[k];
        meanB += b[k];
    }
    meanA /= n;
    meanB /= n;

    double sab = 0.0, saa = 0.0, sbb = 0.0;
    for (int k = 0; k < n; ++k)
    {
        const double da = a[k] - meanA, db = b[k] - meanB;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
    }

    // Sums of squares are never negative: not above 0 means exactly 0 (a flat array).
    if (! (saa > 0.0) || ! (sbb > 0.0))
        return 0.0;

    return sab / std::sqrt (saa * sbb);
}

TakeKey estimateKey (const std::vector<Note>& notes)
{
    std::array<double, 12> histogram {};
    double total = 0.0;

    for (const auto& n : notes)
    {
        // Adding 12 and taking the modulo again keeps negative note numbers in range: -1 % 12 is
        // -1 in C++, which becomes class 11.
        histogram[static_cast<size_t> ((n.midiNote % 12 + 12) % 12)] += n.duration;
        total += n.duration;
    }

    if (notes.size() < 4 || total < 1.0)
        return {};

    TakeKey key;
    double best = -std::numeric_limits<double>::infinity();

    for (int tonic = 0; tonic < 12; ++tonic)
    {
        for (const bool minor : { false, true })
        {
            const auto& profile = minor ? minorKeyProfile : majorKeyProfile;
            // The profile's tonic entry moves to index tonic: for tonic 2, class 2 reads
            // profile[0] and class 1 wraps to profile[11].
            std::array<double, 12> rotated {};
            for (int j = 0; j < 12; ++j)
                rotated[static_cast<size_t> (j)] = profile[static_cast<size_t> ((j - tonic + 12) % 12)];

            const double r = correlation (histogram.data(), rotated.data(), 12);
            // Strictly greater keeps the first of equal scores: the lower tonic, and major before
            // minor on the same tonic.
            if (r > best)
            {
                best = r;
                key.tonic = tonic;
                key.minor = minor;
            }
        }
    }

    key.found = true;
    return key;
}

std::vector<std::vector<double>> voicedSegments (const PitchLine& line, double minConfidence)
{
    std::vector<std::vector<double>> segments;
    std::vector<double> open;
    const double maxGap = 1.5 * line.hop + 0.08;

    auto close = [&]
    {
        if (open.size() >= 6)
        {
            for (size_t i = 0; i < open.size(); i += 2)
            {
                open[i] = std::floor (open[i] * 1000.0 + 0.5) / 1000.0;
                open[i + 1] = std::floor (open[i + 1] * 100.0 + 0.5) / 100.0;
            }
            segments.push_back (std::move (open));
        }
        // A moved-from vector has no guaranteed content and a too short segment was never moved,
        // so both need clearing.
        open.clear();
    };

    for (const auto& frame : line.frames)
    {
        // The negated tests also skip frames whose pitch or confidence is NaN.
        if (! (frame.f0 > 0.0) || ! (frame.confidence >= minConfidence))
            continue;

        const double midi = 12.0 * std::log2 (frame.f0 / 440.0) + 69.0;

        if (! open.empty())
        {
            // The comparison is with the previous voiced frame, not the segment's start, so a slow
            // glide may cross several semitones within one segment.
            const double lastTime = open[open.size() - 2], lastPitch = open.back();
            if (frame.time - lastTime > maxGap || std::abs (midi - lastPitch) > 1.0)
                close();
        }

        open.push_back (frame.time);
        open.push_back (midi);
    }

    close();
    return segments;
}
