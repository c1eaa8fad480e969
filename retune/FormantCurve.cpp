/*
 * Learns typical spectral envelope shapes from pitched audio and, for each shape, how the level at
 * each grid frequency moves with sung pitch. formantAnalysis keeps frames of steady pitch, turns
 * each spectrum into harmonic peaks, then into levels on a mel grid and a few cosine coefficients.
 * Those coefficients are clustered into entries, and a line is fitted per entry and grid point
 * over the notes sung. nearestFormantEntry sends new peaks through the same grid and coefficient
 * steps, so its distances compare with the stored centres only while both paths share them.
 */
#include "retune/FormantCurve.h"

#include "retune/SignalToolkit.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>

namespace voice::retune
{
namespace
{
// 20 / ln 10: turns a natural log of amplitude into decibels.
constexpr double lnToDb = 8.685889638;
// melGrid divides by 49, this count plus one, so the two change together.
constexpr int gridSize = 48;
constexpr int shapeCount = 6;
// Must equal the number of starting centres in clusterShapes, whose sums are indexed by centre.
constexpr int entryCount = 4;
// A power of two, as fftInPlace demands; formantAnalysis centres its window with a literal 1024,
// half of this.
constexpr size_t fftSize = 2048;

struct KeptFrame
{
    std::vector<double> db;
    std::vector<char> measured;
    std::vector<double> shape;
    // Nearest MIDI note, the key by which measureSlopes groups frames.
    int note = 0;
};

double squaredDistance (const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum;
}

// Needs at least one centre. On a tie the lower index wins, since only a strictly smaller distance
// replaces the best.
int nearestCentre (const std::vector<std::vector<double>>& centres, const std::vector<double>& shape)
{
    int best = 0;
    double bestDistance = squaredDistance (centres[0], shape);
    for (size_t v = 1; v < centres.size(); ++v)
    {
        const double distance = squaredDistance (centres[v], shape);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = static_cast<int> (v);
        }
    }
    return best;
}

/** The harmonic peaks of one windowed spectrum: the first greatest bin
    within 0.3 f0 of every harmonic below the limit. */
EnvelopePoints harmonicPeaks (const std::vector<std::complex<double>>& spectrum, double f0, double binHz,
                              double limitHz)
{
    EnvelopePoints points;
    // f0 must be positive, or k * f0 would never reach the limit.
    for (int k = 1; k * f0 < limitHz; ++k)
    {
        // At 44.1 kHz a bin is 21.53 Hz, so f0 = 220 searches bins 7 to 13 for k = 1. The lower
        // bound of 1 keeps out the DC bin.
        const auto lo = std::max<long> (1, std::lround ((k - 0.3) * f0 / binHz));
        const auto hi = std::lround ((k + 0.3) * f0 / binHz);
        long bestBin = lo;
        double bestMagnitude = 0.0;
        for (long bin = lo; bin <= hi && bin < static_cast<long> (fftSize / 2); ++bin)
        {
            const double magnitude = std::abs (spectrum[static_cast<size_t> (bin)]);
            if (magnitude > bestMagnitude)
            {
                bestMagnitude = magnitude;
                bestBin = bin;
            }
        }
        points.hz.push_back (static_cast<double> (bestBin) * binHz);
        // The small offset keeps the log finite when the bins are silent; such a harmonic still
        // yields a point, at its lowest bin.
        points.logAmplitude.push_back (std::log (bestMagnitude + 1e-12));
    }
    return points;
}

/** k-means on the shape coefficients: centres from the frames at 1/8, 3/8,
    5/8 and 7/8 of the order of their first coefficient, 30 rounds. Returns
    the entry of every frame. */
std::vector<int> clusterShapes (const std::vector<KeptFrame>& frames, std::vector<std::vector<double>>& centres)
{
    const size_t n = frames.size();
    std::vector<size_t> order (n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    // Stable, so frames with equal coefficients keep their time order and the starting centres are
    // reproducible.
    std::stable_sort (order.begin(), order.end(),
                      [&] (size_t a, size_t b) { return frames[a].shape[0] < frames[b].shape[0]; });

    centres.clear();
    // With 50 frames these are ranks 6, 18, 31 and 43. An empty frame list would index out of
    // range; the caller requires 50.
    for (const size_t eighths : { 1u, 3u, 5u, 7u })
        centres.push_back (frames[order[eighths * n / 8]].shape);

    std::vector<int> entryOf (n, 0);
    for (int round = 0; round < 30; ++round)
    {
        for (size_t i = 0; i < n; ++i)
            entryOf[i] = nearestCentre (centres, frames[i].shape);

        std::vector<std::vector<double>> sums (entryCount, std::vector<double> (shapeCount, 0.0));
        std::vector<int> members (entryCount, 0);
        for (size_t i = 0; i < n; ++i)
        {
            const auto v = static_cast<size_t> (entryOf[i]);
            ++members[v];
            for (int c = 0; c < shapeCount; ++c)
                sums[v][static_cast<size_t> (c)] += frames[i].shape[static_cast<size_t> (c)];
        }
        // An entry that lost all its frames keeps its previous centre instead of dividing by zero.
        for (size_t v = 0; v < entryCount; ++v)
            if (members[v] > 0)
                for (int c = 0; c < shapeCount; ++c)
                    centres[v][static_cast<size_t> (c)] = sums[v][static_cast<size_t> (c)] / members[v];
    }
    return entryOf;
}

/** Slopes and sung range of one entry from the frames assigned to it. */
void measureSlopes (FormantCurve& curve, size_t v, const std::vector<const KeptFrame*>& members)
{
    std::map<int, std::vector<const KeptFrame*>> byNote;
    for (const auto* frame : members)
        byNote[frame->note].push_back (frame);

    // Each grid point gets its own least-squares line through one mean level per note, so a note
    // held for long weighs no more than a brief one.
    for (size_t j = 0; j < gridSize; ++j)
    {
        std::vector<double> xs, ys;
        for (const auto& [note, frames] : byNote)
        {
            double sum = 0.0;
            int count = 0;
            for (const auto* frame : frames)
                if (frame->measured[j] != 0)
                {
                    sum += frame->db[j];
                    ++count;
                }
            if (count >= 10)
            {
                // Octaves from note 60 (note 72 gives 1.0), which makes the slope decibels per
                // octave.
                xs.push_back ((note - 60) / 12.0);
                ys.push_back (sum / count);
            }
        }
        // With fewer than three usable notes the slope stays at the 0 the caller filled in.
        if (xs.size() < 3)
            continue;

        const double lo = 60.0 + 12.0 * *std::min_element (xs.begin(), xs.end());
        const double hi = 60.0 + 12.0 * *std::max_element (xs.begin(), xs.end());
        // Both limits at zero mean "not set yet"; without this step the minimum below would stay
        // stuck at 0. Later grid points only widen the range.
        if (juce::exactlyEqual (curve.lowMidi[v], 0.0) && juce::exactlyEqual (curve.highMidi[v], 0.0))
        {
            curve.lowMidi[v] = lo;
            curve.highMidi[v] = hi;
        }
        curve.lowMidi[v] = std::min (curve.lowMidi[v], lo);
        curve.highMidi[v] = std::max (curve.highMidi[v], hi);

        double meanX = 0.0, meanY = 0.0;
        for (size_t k = 0; k < xs.size(); ++k)
        {
            meanX += xs[k];
            meanY += ys[k];
        }
        meanX /= static_cast<double> (xs.size());
        meanY /= static_cast<double> (xs.size());
        double sxx = 0.0, sxy = 0.0;
        for (size_t k = 0; k < xs.size(); ++k)
        {
            sxx += (xs[k] - meanX) * (xs[k] - meanX);
            sxy += (xs[k] - meanX) * (ys[k] - meanY);
        }
        // Notes are distinct, so even three neighbouring ones give sxx = 2/144, about 0.014.
        if (sxx > 1e-9)
            curve.slopes[v][j] = sxy / sxx;
    }
}
} // namespace

// Spaces 48 points evenly in mel strictly between 100 Hz and 12 kHz, both ends left out: the step
// is about 63.6 mel and the first point lies near 146 Hz.
std::vector<double> melGrid()
{
    const double lo = 2595.0 * std::log10 (1.0 + 100.0 / 700.0);
    const double hi = 2595.0 * std::log10 (1.0 + 12000.0 / 700.0);
    std::vector<double> grid (gridSize);
    for (int i = 0; i < gridSize; ++i)
        grid[static_cast<size_t> (i)] = 700.0 * (std::pow (10.0, (lo + (hi - lo) * (i + 1) / 49.0) / 2595.0) - 1.0);
    return grid;
}

GridEnvelope envelopeOnGrid (const EnvelopePoints& points, double f0, const std::vector<double>& grid)
{
    GridEnvelope envelope;
    envelope.db.resize (grid.size());
    envelope.measured.resize (grid.size());

    double bandSum = 0.0;
    int bandCount = 0;
    for (size_t i = 0; i < grid.size(); ++i)
    {
        const double g = grid[i];
        envelope.db[i] = interpolateLinear (g, points.hz, points.logAmplitude) * lnToDb;
        // Marks points backed by harmonics: with f0 = 200 they start at 260 Hz and end at the last
        // peak. The empty test must precede back().
        envelope.measured[i] = (g >= 1.3 * f0 && ! points.empty() && g <= points.hz.back()) ? 1 : 0;
        if (g >= 1500.0 && g <= 5000.0)
        {
            bandSum += envelope.db[i];
            ++bandCount;
        }
    }
    // A gain on the voice is a constant offset in decibels, so subtracting the 1.5-5 kHz mean
    // makes loud and soft frames comparable.
    if (bandCount > 0)
        for (double& value : envelope.db)
            value -= bandSum / bandCount;
    return envelope;
}

// A cosine transform (DCT-II) that starts at i = 1: the constant term is skipped, so an offset
// common to all levels leaves the coefficients unchanged.
std::vector<double> shapeCoefficients (const std::vector<double>& db)
{
    const auto n = static_cast<double> (db.size());
    std::vector<double> coefficients (shapeCount, 0.0);
    if (db.empty())
        return coefficients;
    const double scale = std::sqrt (2.0 / n);
    for (int i = 1; i <= shapeCount; ++i)
    {
        double sum = 0.0;
        for (size_t j = 0; j < db.size(); ++j)
            sum += db[j] * std::cos (M_PI * i * (static_cast<double> (j) + 0.5) / n);
        coefficients[static_cast<size_t> (i - 1)] = scale * sum;
    }
    return coefficients;
}

// Returns -1 without entries or peaks. The first peak stands in for f0, which affects only the
// measured flags, and those are dropped here.
int nearestFormantEntry (const FormantCurve& curve, const EnvelopePoints& points)
{
    if (curve.shapes.empty() || points.empty())
        return -1;
    const auto shape = shapeCoefficients (envelopeOnGrid (points, points.hz.front(), curve.grid).db);
    return nearestCentre (curve.shapes, shape);
}

std::shared_ptr<const FormantCurve> makeFormantCurve (FormantCurve&& curve)
{
    return std::make_shared<const FormantCurve> (std::move (curve));
}

// pitchHz holds one value per 10 ms. If stopped, or with too few usable frames, the result carries
// only the grid, and nearestFormantEntry then answers -1.
FormantCurve formantAnalysis (const float* samples, size_t count, double sampleRate,
                              const std::vector<double>& pitchHz, const std::function<bool()>& shouldStop)
{
    FormantCurve curve;
    curve.grid = melGrid();

    const size_t frameCount = pitchHz.size();
    // Zero marks a frame without pitch, which the steadiness test below rejects.
    std::vector<double> midi (frameCount, 0.0);
    for (size_t i = 0; i < frameCount; ++i)
        if (pitchHz[i] > 0.0)
            midi[i] = hzToMidi (pitchHz[i]);

    std::vector<double> window (fftSize);
    for (size_t j = 0; j < fftSize; ++j)
        window[j] = 0.5 - 0.5 * std::cos (2.0 * M_PI * static_cast<double> (j) / static_cast<double> (fftSize));
    const double binHz = sampleRate / static_cast<double> (fftSize);
    const double limitHz = std::min (0.45 * sampleRate, 12600.0);

    std::vector<KeptFrame> kept;
    std::vector<std::complex<double>> spectrum (fftSize);
    size_t analysed = 0;

    // Every second frame, leaving three neighbours on both sides for the pitch test.
    for (size_t i = 3; i + 3 < frameCount; i += 2)
    {
        // Counts examined frames, including those rejected below, so long unpitched stretches can
        // still be stopped; the callback is asked once per 256.
        if (shouldStop && ++analysed % 256 == 0 && shouldStop())
            return curve;

        // Seven frames, i - 3 to i + 3, must all be pitched and lie within 0.35 semitone, so the
        // harmonics stay sharp across the window.
        const auto [lo, hi] = std::minmax_element (midi.begin() + static_cast<long> (i - 3),
                                                   midi.begin() + static_cast<long> (i + 4));
        if (*lo <= 0.0 || *hi - *lo > 0.35)
            continue;

        // At 44.1 kHz frame 100 centres on sample 44100 and reads 43076 to 45123; positions
        // outside the recording count as zero.
        const int64_t centre = std::llround (static_cast<double> (i) * 0.01 * sampleRate);
        for (size_t j = 0; j < fftSize; ++j)
        {
            const int64_t at = centre - 1024 + static_cast<int64_t> (j);
            const double value = (at >= 0 && at < static_cast<int64_t> (count)) ? samples[at] : 0.0;
            spectrum[j] = { window[j] * value, 0.0 };
        }
        fftInPlace (spectrum, false);

        const double f0 = pitchHz[i];
        auto points = harmonicPeaks (spectrum, f0, binHz, limitHz);
        if (points.hz.size() < 3)
            continue;

        auto envelope = envelopeOnGrid (points, f0, curve.grid);
        KeptFrame frame;
        // Must come before the levels are moved out of envelope on the next line.
        frame.shape = shapeCoefficients (envelope.db);
        frame.db = std::move (envelope.db);
        frame.measured = std::move (envelope.measured);
        frame.note = static_cast<int> (std::lround (midi[i]));
        kept.push_back (std::move (frame));
    }

    if (kept.size() < 50)
        return curve;

    const auto entryOf = clusterShapes (kept, curve.shapes);
    // Sized before measureSlopes writes by index; the zero limits are also its "not set" marker.
    curve.slopes.assign (entryCount, std::vector<double> (gridSize, 0.0));
    curve.lowMidi.assign (entryCount, 0.0);
    curve.highMidi.assign (entryCount, 0.0);

    for (size_t v = 0; v < entryCount; ++v)
    {
        // Pointers into kept stay valid because it no longer grows.
        std::vector<const KeptFrame*> members;
        for (size_t i = 0; i < kept.size(); ++i)
            if (entryOf[i] == static_cast<int> (v))
                members.push_back (&kept[i]);
        measureSlopes (curve, v, members);
    }
    return curve;
}
} // namespace voice::retune
