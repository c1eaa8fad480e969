/*
 * Turns pitch probabilities, one row of kPitchBins values per 10 ms frame, into f0 and confidence
 * on a PitchLine. makeLine lays out the frames with time and RMS; LineDecoder then takes rows in
 * frame order and gathers neighbouring voiced ones into a run. An unvoiced frame or finish closes
 * the run, which goes through viterbiPath and then decodeLineBin. Runs are decoded separately, so
 * nothing ties the pitch before a gap to the pitch after it, and the decoder leaves unvoiced
 * frames unwritten.
 */
#include "analysis/PitchLineDecoding.h"

#include "analysis/SpectralFrontEnd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace
{
constexpr int lineHop = 160;           // samples per frame at 16 kHz
constexpr double lineRate = 16000.0;
constexpr int rmsWindow = 1024;
// Bins are 20 cents apart, so bin 0 lies at 10 * 2^(1997.38 / 1200), about 31.7 Hz, and 60 bins
// make an octave.
constexpr double firstBinCents = 1997.379408437619; // cents above 10 Hz of bin 0
constexpr auto bins = static_cast<size_t> (kPitchBins);
// viterbiPath works on bins in pairs; an odd count would leave the last one out.
static_assert (kPitchBins % 2 == 0);

using Scores = double __attribute__ ((vector_size (16)));      // two bins' scores
using Bins = std::int64_t __attribute__ ((vector_size (16)));  // two bins' predecessors

// ln (max (p, 1e-7)); the many clamped bins share one precomputed value.
const float clampedEmission = static_cast<float> (std::log (1e-7));
// The floor keeps a probability of 0 from becoming minus infinity; a NaN fails the comparison and
// gets the floor too.
float emission (float p) { return p > 1e-7 ? static_cast<float> (std::log (static_cast<double> (p))) : clampedEmission; }

// Lowest index of the largest value (strictly greater replaces).
int argmax (const float* values)
{
    int best = 0;
    for (int b = 1; b < kPitchBins; ++b)
        if (values[b] > values[best])
            best = b;
    return best;
}
} // namespace

PitchLine makeLine (const std::vector<float>& samples)
{
    const int count = static_cast<int> (samples.size());
    // 16000 samples give 101 frames, the last at 1.0 s; empty input still gives one frame.
    const int frames = count / lineHop + 1;
    const std::vector<double> rms = frameRms (samples.data(), count, frames, lineHop, rmsWindow);

    PitchLine line;
    line.hop = lineHop / lineRate;
    auto& made = line.frames.write();
    made.resize (static_cast<size_t> (frames));

    for (size_t i = 0; i < made.size(); ++i)
    {
        auto& frame = made[i];
        frame.time = static_cast<double> (i * lineHop) / lineRate;
        frame.rms = rms[i];
    }

    return line;
}

void decodeLine (const std::vector<float>& posterior, PitchLine& line, double threshold,
                 const LineOptions& options)
{
    const size_t frames = line.frames.size();

    // Checked before decoding starts, so a mismatch leaves the line untouched.
    if (posterior.size() != frames * bins)
        throw std::runtime_error ("decodeLine: the posterior and the line differ in frames");

    LineDecoder decoder (line, threshold, options);
    for (size_t t = 0; t < frames; ++t)
        decoder.add (posterior.data() + t * bins);
    decoder.finish();
}

LineDecoder::LineDecoder (PitchLine& lineToFill, double voicedThreshold, const LineOptions& lineOptions)
    : line (lineToFill), threshold (voicedThreshold), options (lineOptions)
{
}

// Takes the row of the next frame. A voiced row is copied, so the caller may reuse its buffer.
void LineDecoder::add (const float* row)
{
    if (next >= line.frames.size())
        throw std::runtime_error ("LineDecoder: more rows than the line has frames");

    const size_t t = next++;
    bool voiced = false;

    // A frame quieter than minRms is unvoiced whatever the model says.
    if (! (line.frames[t].rms < options.minRms))
    {
        float peak = 0.0f;
        for (size_t b = 0; b < bins; ++b)
            peak = std::max (peak, row[b]);
        voiced = static_cast<double> (peak) >= threshold;
    }

    if (! voiced)
    {
        decodeRun();
        return;
    }

    // The start is noted for the first row alone; the rest follow without gaps, because an
    // unvoiced frame empties runRows.
    if (runRows.empty())
        runStart = t;
    runRows.insert (runRows.end(), row, row + bins);
}

void LineDecoder::finish()
{
    if (next != line.frames.size())
        throw std::runtime_error ("LineDecoder: fewer rows than the line has frames");
    // Without this, a run that lasts to the final frame would never be written.
    decodeRun();
}

void LineDecoder::decodeRun()
{
    if (runRows.empty())
        return;

    const size_t length = runRows.size() / bins;
    const std::vector<int> path = viterbiPath (runRows.data(), static_cast<int> (length),
                                               options.maxJumpBins, options.penaltyPerBin);

    auto& frames = line.frames.write();
    for (size_t k = 0; k < length; ++k)
    {
        const auto [f0, confidence] = decodeLineBin (runRows.data() + k * bins, path[k]);
        frames[runStart + k].f0 = f0;
        frames[runStart + k].confidence = confidence;
    }

    // An empty runRows is what marks that no run is open.
    runRows.clear();
}

// Finds the bin sequence with the highest sum of log probabilities minus penaltyPerBin for each
// bin moved between frames. At a penalty of 0.5, a 3-bin move costs 1.5, so the new bin must be
// about 4.5 times as probable to make up for it.
std::vector<int> viterbiPath (const float* rows, int count, int maxJumpBins, double penaltyPerBin)
{
    if (count <= 0)
        return {};

    const auto frames = static_cast<size_t> (count);
    std::vector<int> path (frames);

    // The score row sits inside a margin of minus infinity, so every bin
    // looks at 2 * jump + 1 predecessors and those outside the grid never win.
    const int jump = std::max (0, maxJumpBins);
    const auto margin = static_cast<size_t> (jump);
    constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
    std::vector<float> scoreBuffer (bins + 2 * margin, minusInfinity);
    // Shifted so that score[0] is bin 0. With a jump of 2, score[-2] and score[-1] are margin
    // cells, which are never written.
    float* score = scoreBuffer.data() + margin;

    // Two neighbouring bins per vector: their candidates and predecessors.
    constexpr size_t pairs = bins / 2;
    std::vector<Scores> best (pairs);
    std::vector<Bins> from (pairs), self (pairs);
    std::vector<float> emissions (bins);
    // Row j holds the best predecessor of each bin at frame j; row 0 is not read, as the first
    // frame has none.
    std::vector<int> back (frames * bins);

    for (size_t q = 0; q < pairs; ++q)
        self[q] = Bins { static_cast<std::int64_t> (2 * q), static_cast<std::int64_t> (2 * q + 1) };

    for (size_t b = 0; b < bins; ++b)
        score[b] = emission (rows[b]);

    for (size_t j = 1; j < frames; ++j)
    {
        const float* row = rows + j * bins;
        for (size_t b = 0; b < bins; ++b)
            emissions[b] = emission (row[b]);

        for (size_t q = 0; q < pairs; ++q)
        {
            // Starting from the bin itself keeps the predecessor valid even if no candidate wins.
            best[q] = Scores { -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity() };
            from[q] = self[q];
        }

        // Offsets in ascending order visit each bin's predecessors in
        // ascending order, so with "strictly greater" the lowest bin wins ties.
        for (int d = -jump; d <= jump; ++d)
        {
            const double cost = std::abs (d) * penaltyPerBin;
            const float* candidates = score + d;

            for (size_t q = 0; q < pairs; ++q)
            {
                // score still holds the previous frame here; it may be overwritten only once every
                // offset has been tried.
                const Scores candidate = Scores { candidates[2 * q], candidates[2 * q + 1] } - cost;
                const auto better = candidate > best[q];
                // The comparison gives a mask per lane, so each of the two bins picks its own
                // winner without a branch.
                best[q] = better ? candidate : best[q];
                from[q] = better ? self[q] + d : from[q];
            }
        }

        int* backRow = back.data() + j * bins;

        for (size_t q = 0; q < pairs; ++q)
        {
            score[2 * q] = static_cast<float> (emissions[2 * q] + best[q][0]);
            score[2 * q + 1] = static_cast<float> (emissions[2 * q + 1] + best[q][1]);
            backRow[2 * q] = static_cast<int> (from[q][0]);
            backRow[2 * q + 1] = static_cast<int> (from[q][1]);
        }
    }

    path[frames - 1] = argmax (score);

    // Walks back from the best final bin; a run of one frame skips the loop.
    for (size_t j = frames - 1; j >= 1; --j)
        path[j - 1] = back[j * bins + static_cast<size_t> (path[j])];

    return path;
}

// Refines the bin to a probability-weighted mean in cents over up to nine bins, then converts it
// to Hz. Equal weight on bins 100 and 101 alone gives 4007.38 cents, about 101.2 Hz.
std::pair<double, double> decodeLineBin (const float* row, int bin)
{
    if (bin < 0 || bin >= kPitchBins)
        throw std::out_of_range ("decodeLineBin: the bin is outside the pitch grid");

    const double peak = row[bin];
    double weighted = 0.0, total = 0.0;

    // The window is cut at the grid's edges: bin 2 averages bins 0 to 6.
    for (int i = std::max (0, bin - 4); i <= std::min (kPitchBins - 1, bin + 4); ++i)
    {
        weighted += (20.0 * i + firstBinCents) * row[i];
        total += row[i];
    }

    // Prevents a division by zero; the negated test also catches a NaN total.
    if (! (total > 0.0))
        return { 0.0, 0.0 };

    return { 10.0 * std::pow (2.0, (weighted / total) / 1200.0), std::clamp (peak, 0.0, 1.0) };
}
