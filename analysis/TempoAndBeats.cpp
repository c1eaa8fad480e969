/*
 * Estimates tempo, metre and beat times from the starts, lengths and velocities of notes. Two
 * estimators look for one fixed tempo: they score candidate periods by how well the onsets line up
 * on a grid, then place the grid and fit a metre to it. The beat tracker allows drift instead: it
 * takes a typical period, bends it into a period for each 10 ms frame and links frames into the
 * chain that best meets the onsets. Helpers that take sorted notes rely on start order, so the
 * estimators sort a copy first. Nothing but constants is shared between calls.
 */
#include "analysis/TempoAndBeats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// Accents run from the downbeat on. The order matters: fitMeter takes the first pattern as its
// choice and lets a later one replace it only with a clearly better score, so four beats win close
// calls.
const std::vector<MeterPattern> meterPatterns {
    { 4, { 1.0, 0.25, 0.55, 0.3 } },
    { 3, { 1.0, 0.3, 0.3 } },
    { 2, { 1.0, 0.3 } },
};

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double framesPerSecond = 100.0;
// The kernel is a Gaussian with a deviation of 2 frames, so at 6 frames it has fallen to about
// 0.011 and little is lost by cutting it there.
constexpr int kernelReach = 6; // frames each side of an onset

// Tempos far from a moderate pace are less likely; one octave is one unit.
double tempoPrior (double bpm)
{
    // 110 bpm gives 1, while 55 and 220 bpm, one octave away on either side, both give about 0.61.
    const double octaves = std::log2 (bpm / 110.0);
    return std::exp (-0.5 * octaves * octaves);
}

// The square root lets long notes count more without ruling the result: four times the length
// gives twice the weight. The 0.05 s floor keeps very short notes at about 0.22 instead of nearly
// nothing.
double onsetWeight (double duration) { return std::sqrt (std::max (duration, 0.05)); }

double kernel (int j)
{
    const double x = j / 2.0;
    return std::exp (-0.5 * x * x);
}

// A floating modulo into [0, period); a remainder that rounds up to the
// period itself becomes 0 so the range holds.
double wrapInto (double x, double period)
{
    // fmod keeps the sign of x, so a negative remainder is lifted by one period: -0.1 with a
    // period of 0.5 becomes 0.4.
    double r = std::fmod (x, period);
    if (r < 0.0)
        r += period;
    return r >= period ? 0.0 : r;
}

std::vector<Note> sortedByStart (const std::vector<Note>& notes)
{
    auto sorted = notes;
    // Stable, so notes that start together keep their given order and the result does not depend
    // on how the sort treats ties.
    std::stable_sort (sorted.begin(), sorted.end(), [] (const Note& a, const Note& b) { return a.start < b.start; });
    return sorted;
}

struct Onsets
{
    std::vector<double> times, weights;
};

Onsets onsetsOf (const std::vector<Note>& sortedNotes)
{
    Onsets o;
    o.times.reserve (sortedNotes.size());
    o.weights.reserve (sortedNotes.size());

    for (const auto& n : sortedNotes)
    {
        o.times.push_back (n.start);
        o.weights.push_back (onsetWeight (n.duration));
    }
    return o;
}

int64_t onsetFrame (double seconds) { return std::llround (seconds * framesPerSecond); }

void addKernel (std::vector<double>& envelope, int64_t frame, double weight)
{
    const auto size = static_cast<int64_t> (envelope.size());

    for (int j = -kernelReach; j <= kernelReach; ++j)
    {
        const int64_t at = frame + j;
        // The part of a kernel beyond either end is dropped: an onset at frame 2 loses its first
        // four values.
        if (at >= 0 && at < size)
            envelope[static_cast<size_t> (at)] += kernel (j) * weight;
    }
}

double medianOf (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    // The vector is taken by value because nth_element reorders it. An even count gives the upper
    // of the two middle values, not their mean.
    const auto mid = values.begin() + static_cast<std::ptrdiff_t> (values.size() / 2);
    std::nth_element (values.begin(), mid, values.end());
    return *mid;
}

// The grid time of the period moved back by whole periods to at or before
// the first onset, so the metre fit starts from a beat before the music.
double anchorBefore (const std::vector<Note>& sorted, const Onsets& o, double period)
{
    // Needs at least one onset. bestPhase answers within [0, period), which can lie after the
    // first onset: phase 0.4, first onset 0.1 and period 0.5 move back one period to -0.1. A phase
    // already before the first onset stays, even many beats earlier.
    double phase = bestPhase (sorted, o.times, o.weights, period);
    const double first = o.times.front();

    if (phase > first)
        phase -= std::ceil ((phase - first) / period) * period;

    // Catches the case where rounding in the step above leaves the phase just after the first
    // onset.
    while (phase > first)
        phase -= period;

    return phase;
}

TakeTempo tempoFrom (double bpm, const MeterFit& fit)
{
    TakeTempo t;
    t.bpm = bpm;
    t.beatsPerBar = fit.beatsPerBar;
    t.beatUnit = 4;
    t.downbeat = fit.downbeat;
    t.valid = true;
    return t;
}
} // namespace

//==============================================================================
OnsetCoherence onsetCoherence (std::span<const double> onsets, std::span<const double> weights, double period)
{
    // Each onset becomes a vector whose angle is its place within the period. Onsets at 0.1, 0.6
    // and 1.1 s share one angle for a period of 0.5 s, so the strength is 1 and the phase 0.1;
    // equal onsets at 0.1 and 0.35 s point opposite ways and cancel to 0. The period must be
    // positive, and surplus entries in the longer span are ignored.
    double c = 0.0, s = 0.0, w = 0.0;
    const size_t n = std::min (onsets.size(), weights.size());

    for (size_t i = 0; i < n; ++i)
    {
        const double angle = twoPi * onsets[i] / period;
        c += weights[i] * std::cos (angle);
        s += weights[i] * std::sin (angle);
        w += weights[i];
    }

    // Without any weight there is no direction to measure, and the division below would be by
    // zero.
    if (w <= 0.0)
        return {};

    return { std::sqrt (c * c + s * s) / w, wrapInto (std::atan2 (s, c) / twoPi * period, period) };
}

double bestPhase (const std::vector<Note>& sortedNotes, std::span<const double> onsets,
                  std::span<const double> weights, double period)
{
    // The half period finds the grid up to which of its two halves is the beat;
    // the notes' lengths then decide between the two.
    const double c = onsetCoherence (onsets, weights, period / 2.0).phase;
    const double candidates[] = { c, c + period / 2.0 };
    double best = candidates[0];
    double bestSum = -std::numeric_limits<double>::infinity();

    for (const double e : candidates)
    {
        double sum = 0.0;
        // The cosine is 1 on the candidate grid and -1 halfway between its beats. With a period of
        // 0.5 s, 0.1 s notes at 0 and 0.5 and 0.2 s notes at 0.25 and 0.75, the grid at 0 sums to
        // -0.2 and the one at 0.25 to 0.2, so the longer notes get the beat. A tie keeps the first
        // candidate.
        for (const auto& n : sortedNotes)
            sum += std::cos (twoPi * (n.start - e) / period) * std::max (n.duration, 0.05);

        if (sum > bestSum)
        {
            bestSum = sum;
            best = e;
        }
    }

    return wrapInto (best, period);
}

// Numbers the notes by their nearest beat counted from the anchor, then tries each pattern at each
// rotation against their weights. Without notes, or with fewer than three near a beat, it answers
// four beats with the anchor as downbeat. The period must be positive and the notes in start
// order, since rests are read between neighbours.
MeterFit fitMeter (const std::vector<Note>& sortedNotes, double anchor, double period)
{
    const auto& notes = sortedNotes;
    const size_t n = notes.size();
    const double b = period;

    if (n == 0)
        return { 4, anchor };

    // Phrase starts: the first note and every note after a rest of 0.6 beats.
    std::vector<char> flagged (n, 0);
    // The test for i == 0 must come first, as it keeps the first note from reading a predecessor.
    // At a beat of 0.5 s the rest has to last 0.3 s.
    for (size_t i = 0; i < n; ++i)
        flagged[i] = i == 0 || (notes[i].start - (notes[i - 1].start + notes[i - 1].duration)) / b >= 0.6;

    // A short note just before a longer one is a pickup: the phrase starts on the longer one.
    for (size_t j = 0; j + 1 < n; ++j)
    {
        // The loop runs forward, so a flag moved to the next note can move on again: touching
        // notes of 0.1, 0.2 and 0.4 s at a beat of 0.5 s pass it from the first to the third.
        if (flagged[j] && b * 1.05 >= notes[j + 1].start - notes[j].start && notes[j].duration <= 1.05 * b
            && notes[j + 1].duration >= 1.5 * notes[j].duration)
        {
            flagged[j] = 0;
            flagged[j + 1] = 1;
        }
    }

    struct OnBeat
    {
        int64_t beat;
        double weight;
    };

    std::vector<OnBeat> onBeat;
    double total = 0.0;

    for (size_t i = 0; i < n; ++i)
    {
        const double f = (notes[i].start - anchor) / b;
        const double g = std::floor (f + 0.5);
        // Notes more than a quarter beat off the grid say nothing about accents and are left out.
        // With the anchor at 0.1 and a beat of 0.5 s, a start at 1.15 lies at 2.1 and counts for
        // beat 2, but one at 1.3 lies at 2.4 and is skipped.
        if (std::abs (f - g) > 0.25)
            continue;

        // Velocity 30 and below maps to 0 and 127 to 1, so a loud note gains up to 40 percent,
        // less than the 60 percent of a phrase start.
        const double v = std::clamp ((notes[i].velocity - 30) / 97.0, 0.0, 1.0);
        const double w = onsetWeight (notes[i].duration) * (flagged[i] ? 1.6 : 1.0) * (1.0 + 0.4 * v);
        onBeat.push_back ({ static_cast<int64_t> (g), w });
        total += w;
    }

    if (onBeat.size() < 3 || total <= 0.0)
        return { 4, anchor };

    int32_t chosenBeats = 0;
    int chosenRotation = 0;
    double chosenScore = 0.0;

    for (const auto& pattern : meterPatterns)
    {
        const int m = pattern.beatsPerBar;
        double bestE = -std::numeric_limits<double>::infinity();
        int bestK = 0;

        for (int k = 0; k < m; ++k)
        {
            double e = 0.0;
            // Rotation k makes beat -k a downbeat. The second modulo is needed because notes
            // before the anchor have negative beats: beat -1 with k = 0 in a metre of four gives
            // -1, then 3, the last accent of the bar.
            for (const auto& ob : onBeat)
                e += pattern.accents[static_cast<size_t> (((ob.beat + k) % m + m) % m)] * ob.weight;

            // The small margin makes ties that differ only by rounding keep the lower rotation.
            if (e > bestE + 1e-9)
            {
                bestE = e;
                bestK = k;
            }
        }

        double accentSum = 0.0;
        for (const double a : pattern.accents)
            accentSum += a;

        // Dividing by the mean accent makes metres comparable: weight spread evenly over the bar
        // scores 1 in any pattern, and more means that heavy notes fall on strong beats.
        const double score = bestE / (accentSum / m * total);

        // A later metre must beat the present choice by more than 15 percent: if four beats score
        // 1.2, three need over 1.38.
        if (chosenBeats == 0 || score > 1.15 * chosenScore)
        {
            chosenBeats = m;
            chosenRotation = bestK;
            chosenScore = score;
        }
    }

    // Finds the last downbeat at or before the first note, then prefers the next one if it is at
    // most about a beat away, because the first note is then a pickup. With a beat of 0.5, a bar
    // of 2, the anchor at 0 and rotation 1, a first note at 1.0 lies between downbeats -0.5 and
    // 1.5, and 1.5 is returned.
    const double d0 = anchor - chosenRotation * b;
    const double bar = chosenBeats * b;
    const double c = notes.front().start;
    const double before = std::floor ((c - d0) / bar) * bar + d0;
    const double after = before + bar;
    const double pickup = after - c;

    return { chosenBeats, (pickup > 0.0 && pickup <= 1.05 * b) ? after : before };
}

//==============================================================================
TakeTempo estimateTempo (const std::vector<Note>& notes)
{
    if (notes.size() < 8)
        return {};

    const auto sorted = sortedByStart (notes);
    const auto o = onsetsOf (sorted);

    // The extra second and 8 frames leave room for the whole kernel of the last onset.
    const double lengthFrames = std::floor ((o.times.back() + 1.0) * framesPerSecond) + 8.0;
    if (lengthFrames < 1.0)
        return {};

    const auto length = static_cast<int64_t> (lengthFrames);
    std::vector<double> env (static_cast<size_t> (length), 0.0);

    for (size_t i = 0; i < o.times.size(); ++i)
        addKernel (env, onsetFrame (o.times[i]), o.weights[i]);

    // Removing the mean makes the autocorrelation measure repetition instead of overall level. A
    // flat envelope then has no energy at lag 0 and is turned away before the division by it.
    double mean = 0.0;
    for (const double v : env)
        mean += v;
    mean /= static_cast<double> (length);
    for (auto& v : env)
        v -= mean;

    // The search below reads twice its longest lag, 300. Lags the take is too short for stay 0.
    constexpr int maxLag = 301;
    std::vector<double> ac (maxLag + 1, 0.0);

    for (int lag = 0; lag <= maxLag && lag < length; ++lag)
    {
        double sum = 0.0;
        for (int64_t j = 0; j + lag < length; ++j)
            sum += env[static_cast<size_t> (j + lag)] * env[static_cast<size_t> (j)];
        // Divided by the number of summed pairs, so long lags are not marked down for overlapping
        // less.
        ac[static_cast<size_t> (lag)] = sum / static_cast<double> (length - lag);
    }

    if (ac[0] <= 0.0)
        return {};

    // Coarse tempo from whole-frame lags, 240 down to 40 bpm.
    double coarse = 0.0;
    double bestScore = -std::numeric_limits<double>::infinity();

    for (int lag = 25; lag <= 150; ++lag)
    {
        const double bpm = 6000.0 / lag;
        // A true beat also repeats after two beats, so the doubled lag backs up the candidate at
        // half weight.
        const double score = tempoPrior (bpm) * (ac[static_cast<size_t> (lag)] + 0.5 * ac[static_cast<size_t> (2 * lag)]) / ac[0];
        if (score > bestScore)
        {
            bestScore = score;
            coarse = bpm;
        }
    }

    // Refinement in 0.01 bpm steps within 3 % of the coarse tempo.
    double refined = coarse;
    double strength = -1.0;
    // Whole lags are coarse steps: lags 50 and 51 are 120 and 117.6 bpm. Three percent either way
    // covers the gap between neighbours, and the onset times themselves, not the 10 ms frames,
    // settle the rest.
    const double from = 0.97 * coarse, to = 1.03 * coarse;

    for (int step = 0;; ++step)
    {
        const double bpm = from + 0.01 * step;
        if (bpm >= to)
            break;

        const double s = onsetCoherence (o.times, o.weights, 60.0 / bpm).strength;
        if (s > strength)
        {
            strength = s;
            refined = bpm;
        }
    }

    // The typical coherence over all tempos, to tell a real period from noise.
    std::vector<double> reference;
    reference.reserve (400);
    for (int u = 0; u < 400; ++u)
        reference.push_back (onsetCoherence (o.times, o.weights, 60.0 / (40.0 + 0.5 * u)).strength);

    const double median = medianOf (std::move (reference));
    // Two tests must hold: an absolute floor and 4.5 times the typical coherence. A median of 0.1
    // demands 0.45, while with a median of 0.02 the floor of 0.12 decides.
    if (strength < 0.12 || 4.5 * median > strength)
        return {};

    const double period = 60.0 / refined;
    return tempoFrom (refined, fitMeter (sorted, anchorBefore (sorted, o, period), period));
}

// Searches 50 to 200 bpm directly by coherence, without an envelope or a comparison with other
// tempos. It accepts five notes where estimateTempo wants eight, and relies on the fixed strength
// limit to reject loose timing.
TakeTempo estimateTempoSimple (const std::vector<Note>& notes)
{
    if (notes.size() <= 4)
        return {};

    const auto sorted = sortedByStart (notes);
    const auto o = onsetsOf (sorted);

    double best = 50.0;
    double strength = -std::numeric_limits<double>::infinity();

    for (int i = 0; i <= 600; ++i)
    {
        const double bpm = 50.0 + 0.25 * i;
        const double s = onsetCoherence (o.times, o.weights, 60.0 / bpm).strength;
        if (s > strength)
        {
            strength = s;
            best = bpm;
        }
    }

    if (strength < 0.35)
        return {};

    // Fold into a moderate octave where that is possible.
    double folded = best;
    // The search range guarantees that one step is enough: 60 becomes 120 and 180 becomes 90.
    while (folded < 70.0 && 2.0 * folded <= 200.0)
        folded *= 2.0;
    while (folded > 150.0 && folded / 2.0 >= 50.0)
        folded /= 2.0;
    if (folded >= 70.0 && folded <= 150.0)
        best = folded;

    // The grid and metre are fitted with the unrounded tempo; only the reported bpm is rounded to
    // a whole number.
    const double period = 60.0 / best;
    const auto fit = fitMeter (sorted, anchorBefore (sorted, o, period), period);
    return tempoFrom (std::max (std::min (std::floor (best + 0.5), 260.0), 30.0), fit);
}

//==============================================================================
double beatPeriod (const std::vector<Note>& sortedNotes, double& confidence)
{
    // Scores tempos from 40 to 239.5 bpm by their mean coherence over the windows. Confidence is
    // the winner's score relative to the median one, so 1 means it does not stand out. Without
    // notes the answer is 110 bpm with confidence 0.
    confidence = 0.0;
    const auto o = onsetsOf (sortedNotes);
    if (o.times.empty())
        return 60.0 / 110.0;

    struct Window
    {
        size_t from, count;
    };

    // Windows of 20 s every 10 s, so a tempo that drifts still lines up inside each.
    std::vector<Window> windows;
    const double first = o.times.front(), last = o.times.back();
    // At least one window starts even in a very short take. With onsets from 0 to 25 s the limit
    // is 15, giving windows at 0 and 10 s.
    const double stop = std::max (last - 10.0, first + 1.0);

    for (double s = first; s < stop; s += 10.0)
    {
        const auto lo = std::lower_bound (o.times.begin(), o.times.end(), s);
        const auto hi = std::lower_bound (lo, o.times.end(), s + 20.0);
        const auto count = static_cast<size_t> (hi - lo);
        if (count >= 8)
            windows.push_back ({ static_cast<size_t> (lo - o.times.begin()), count });
    }

    // Sparse takes, where no window holds 8 onsets, are measured as a whole.
    if (windows.empty())
        windows.push_back ({ 0, o.times.size() });

    auto strengthAt = [&o] (const Window& w, double period)
    {
        return onsetCoherence (std::span (o.times).subspan (w.from, w.count),
                               std::span (o.weights).subspan (w.from, w.count), period).strength;
    };

    std::vector<double> raw (400);
    double bestG = 110.0, bestScore = -1.0, bestRaw = 0.0;

    for (int i = 0; i < 400; ++i)
    {
        const double g = 40.0 + 0.5 * i;
        const double t = 60.0 / g;
        double sum = 0.0;

        // Notes that also fit half the period support it as a beat that is subdivided; the double
        // period adds less.
        for (const auto& w : windows)
            sum += strengthAt (w, t) + strengthAt (w, t / 2.0) + 0.5 * strengthAt (w, 2.0 * t);

        raw[static_cast<size_t> (i)] = sum / static_cast<double> (windows.size());
        const double score = raw[static_cast<size_t> (i)] * tempoPrior (g);

        if (score > bestScore)
        {
            bestScore = score;
            bestG = g;
            bestRaw = raw[static_cast<size_t> (i)];
        }
    }

    const double median = medianOf (std::move (raw));
    // The ratio uses the scores before tempoPrior, so a moderate pace alone cannot raise the
    // confidence.
    confidence = median > 0.0 ? bestRaw / median : 0.0;
    return 60.0 / bestG;
}

// The length follows the latest note end, since an early long note may outlast the last one. The
// result is divided by its deviation but keeps its mean, so it is never negative and silence stays
// at 0. This scale is what the link penalty in trackBeats is weighed against.
std::vector<double> onsetEnvelope (const std::vector<Note>& sortedNotes)
{
    double end = 0.0;
    for (const auto& n : sortedNotes)
        end = std::max (end, n.start + n.duration);

    std::vector<double> env (static_cast<size_t> (std::floor ((end + 1.0) * framesPerSecond) + 8.0), 0.0);

    for (const auto& n : sortedNotes)
        addKernel (env, onsetFrame (n.start), onsetWeight (n.duration));

    double mean = 0.0;
    for (const double v : env)
        mean += v;
    mean /= static_cast<double> (env.size());

    double variance = 0.0;
    for (const double v : env)
        variance += (v - mean) * (v - mean);
    variance /= static_cast<double> (env.size());

    const double scale = 1.0 / (std::sqrt (variance) + 1e-9);
    for (auto& v : env)
        v *= scale;

    return env;
}

// Gives the autocorrelation at fractional lags by interpolating between whole ones: lag 50.25 is
// three quarters of lag 50 and one quarter of lag 51. Values are relative to the energy of the
// stretch, whose small starting value keeps a constant input from dividing by zero.
std::vector<double> autocorrelationAt (const double* values, int64_t count, const std::vector<double>& lags)
{
    std::vector<double> q (static_cast<size_t> (std::max<int64_t> (count, 0)));
    double mean = 0.0;
    for (int64_t i = 0; i < count; ++i)
        mean += values[i];
    if (count > 0)
        mean /= static_cast<double> (count);

    double energy = 1e-9;
    for (int64_t i = 0; i < count; ++i)
    {
        q[static_cast<size_t> (i)] = values[i] - mean;
        energy += q[static_cast<size_t> (i)] * q[static_cast<size_t> (i)];
    }

    // Each whole lag is summed at most once, however many fractional lags use it.
    std::vector<double> cache (q.size() + 1, std::numeric_limits<double>::quiet_NaN());

    auto r = [&] (int64_t k)
    {
        // Lags outside 1 to count - 2 read as 0, which also keeps the cache index and the sums in
        // bounds.
        if (k < 1 || k > count - 2)
            return 0.0;

        auto& slot = cache[static_cast<size_t> (k)];
        if (std::isnan (slot))
        {
            double sum = 0.0;
            const double* a = q.data();
            const double* b = q.data() + k;
            for (int64_t l = 0, n = count - k; l < n; ++l)
                sum += b[l] * a[l];
            slot = sum / energy;
        }
        return slot;
    };

    std::vector<double> out;
    out.reserve (lags.size());

    for (const double lag : lags)
    {
        const double whole = std::floor (lag);
        // Must come before the cast, because converting a non-finite or far too large double to an
        // integer is undefined.
        if (! std::isfinite (whole) || whole < -1.0 || whole > static_cast<double> (count))
        {
            out.push_back (0.0);
            continue;
        }

        const auto k = static_cast<int64_t> (whole);
        const double low = r (k);
        out.push_back (low + (lag - whole) * (r (k + 1) - low));
    }

    return out;
}

// Chooses one period per 12 s window, a new window every 0.5 s, and interpolates between them to
// give a period in frames for each envelope frame. The candidates lie 0.005 octaves apart between
// 25 and 150 frames, or 240 and 40 bpm, and within 1.2 octaves of the given period; if none
// remain, that period is used throughout.
std::vector<double> tempoPath (const std::vector<double>& envelope, double periodFrames)
{
    constexpr int64_t windowFrames = 1200, windowStep = 50;
    const auto frames = static_cast<int64_t> (envelope.size());

    std::vector<double> periods;
    const double top = std::log2 (150.0);
    for (int i = 0;; ++i)
    {
        const double o = std::log2 (25.0) + 0.005 * i;
        if (o >= top)
            break;

        const double p = std::exp2 (o);
        if (std::abs (std::log2 (p / periodFrames)) <= 1.2)
            periods.push_back (p);
    }

    if (periods.empty() || frames == 0)
        return std::vector<double> (envelope.size(), periodFrames);

    const auto k = static_cast<int64_t> (periods.size());

    std::vector<int64_t> starts;
    if (frames >= windowFrames)
        for (int64_t s = 0; s + windowFrames <= frames; s += windowStep)
            starts.push_back (s);
    else
        starts.push_back (0);

    const auto windows = static_cast<int64_t> (starts.size());

    std::vector<double> prior (periods.size()), logPeriod (periods.size());
    for (size_t c = 0; c < periods.size(); ++c)
    {
        // The deviation is 0.2 octaves, so a candidate half an octave off keeps only about 0.04 of
        // its fit. This holds the path near the typical tempo and away from its double and half.
        const double octaves = std::log2 (periods[c] / periodFrames) / 0.2;
        prior[c] = std::exp (-0.5 * octaves * octaves);
        logPeriod[c] = std::log2 (periods[c]);
    }

    // One observation row per window: how well each period fits there.
    std::vector<double> observation (static_cast<size_t> (windows * k));
    std::vector<double> lags (periods.size() * 2);

    for (int64_t w = 0; w < windows; ++w)
    {
        const int64_t s = starts[static_cast<size_t> (w)];
        const int64_t n = std::min (frames - s, windowFrames);
        double* row = observation.data() + w * k;

        if (2.2 * periods.back() > static_cast<double> (n))
        {
            std::fill (row, row + k, std::log (0.001001));
            continue;
        }

        // Both lag sets in one call, so each whole lag is summed once for the window.
        for (size_t c = 0; c < periods.size(); ++c)
        {
            lags[c] = periods[c];
            // The cap leaves room for the next whole lag, n - 2, the last one autocorrelationAt
            // measures.
            lags[periods.size() + c] = std::min (2.0 * periods[c], static_cast<double> (n - 3));
        }

        const auto a = autocorrelationAt (envelope.data() + s, n, lags);
        // Negative correlations are raised to 0.001 and the sum kept above zero, so the logarithm
        // stays finite.
        for (size_t c = 0; c < periods.size(); ++c)
            row[c] = std::log (std::max (a[c] + 0.5 * a[periods.size() + c], 0.001) * prior[c] + 1e-6);
    }

    // Viterbi over the windows; the tempo may move only gradually between windows.
    constexpr int64_t reach = 30;
    std::vector<double> score (observation.begin(), observation.begin() + k), next (periods.size());
    std::vector<int32_t> back (static_cast<size_t> (windows * k), -1);

    for (int64_t w = 1; w < windows; ++w)
    {
        for (int64_t c = 0; c < k; ++c)
        {
            double best = -std::numeric_limits<double>::infinity();
            int64_t from = std::max<int64_t> (c - reach, 0);
            int64_t bestJ = from;

            for (int64_t j = from, last = std::min (c + reach, k - 1); j <= last; ++j)
            {
                const double d = logPeriod[static_cast<size_t> (c)] - logPeriod[static_cast<size_t> (j)];
                // Ten steps, 0.05 octaves, cost 5 and thirty cost 45, so a large jump needs strong
                // evidence in the windows that follow.
                const double v = score[static_cast<size_t> (j)] - 2000.0 * d * d;
                if (v > best)
                {
                    best = v;
                    bestJ = j;
                }
            }

            next[static_cast<size_t> (c)] = best + observation[static_cast<size_t> (w * k + c)];
            back[static_cast<size_t> (w * k + c)] = static_cast<int32_t> (bestJ);
        }
        score.swap (next);
    }

    std::vector<int64_t> state (static_cast<size_t> (windows));
    // The best final state fixes the path; the stored links then give each earlier window its
    // state, last to first.
    state.back() = std::max_element (score.begin(), score.end()) - score.begin();
    for (int64_t w = windows - 1; w > 0; --w)
        state[static_cast<size_t> (w - 1)] = back[static_cast<size_t> (w * k + state[static_cast<size_t> (w)])];

    auto periodOf = [&] (int64_t w) { return periods[static_cast<size_t> (state[static_cast<size_t> (w)])]; };

    std::vector<double> path (envelope.size());
    for (int64_t t = 0; t < frames; ++t)
    {
        // Window i is taken to sit at its centre, frame 50 i + 600.
        const double pos = (static_cast<double> (t) - 600.0) / 50.0;
        // Frame 625 has position 0.5 and mixes windows 0 and 1 equally. Before the first centre
        // and after the last, the clamps hold the period of the nearest window.
        const auto i0 = std::clamp (static_cast<int64_t> (std::floor (pos)), int64_t { 0 }, windows - 1);
        const double f = std::clamp (pos - static_cast<double> (i0), 0.0, 1.0);
        path[static_cast<size_t> (t)] = (1.0 - f) * periodOf (i0) + f * periodOf (std::min (i0 + 1, windows - 1));
    }

    return path;
}

// Finds the chain of frames with the highest sum of envelope values minus penalties for spacing
// that strays from the local period. Each score is the best chain ending at that frame, so frames
// must be visited in order. Periods must be positive, and the returned times are in seconds,
// ascending.
std::vector<double> trackBeats (const std::vector<double>& envelope, const std::vector<double>& periodPerFrame)
{
    const auto frames = static_cast<int64_t> (std::min (envelope.size(), periodPerFrame.size()));
    if (frames == 0)
        return {};

    std::vector<double> score (envelope.begin(), envelope.begin() + frames);
    std::vector<int64_t> back (static_cast<size_t> (frames), -1);

    // ln of whole frame distances, so the inner loop needs no logarithm.
    std::vector<double> logOf (static_cast<size_t> (frames) + 1, 0.0);
    for (size_t d = 1; d < logOf.size(); ++d)
        logOf[d] = std::log (static_cast<double> (d));

    for (int64_t i = 0; i < frames; ++i)
    {
        const double p = periodPerFrame[static_cast<size_t> (i)];
        // A link reaches back from half a period to two: with p = 50, frame 200 looks at 100 to
        // 175. The minimum of 1 keeps a frame from linking to itself.
        const int64_t lo = i - std::max<int64_t> (std::llround (p / 2.0), 1);
        if (lo < 0)
            continue;

        const double logP = std::log (p);
        const int64_t from = std::max<int64_t> (i - std::llround (2.0 * p), 0);
        double best = -std::numeric_limits<double>::infinity();
        int64_t bestJ = -1;

        for (int64_t j = from; j <= lo; ++j)
        {
            const double d = logOf[static_cast<size_t> (i - j)] - logP;
            // The penalty depends on the ratio to the period: 55 frames instead of 50 cost about
            // 2.3, and a doubled distance about 120.
            const double v = score[static_cast<size_t> (j)] - 250.0 * d * d;
            if (v > best)
            {
                best = v;
                bestJ = j;
            }
        }

        // A chain starts here when every link back only loses: without this,
        // the first onset would have to link to a frame at the very start of
        // the take, and the penalty of that link pulls the first beats off
        // their onsets.
        if (bestJ >= 0 && best > 0.0)
        {
            score[static_cast<size_t> (i)] = best + envelope[static_cast<size_t> (i)];
            back[static_cast<size_t> (i)] = bestJ;
        }
    }

    // The last beat is sought only within the final period, so the chain runs to the end of the
    // take: with 1000 frames and a period of 50, among frames 950 to 999.
    const int64_t tail = std::min (std::max<int64_t> (std::llround (periodPerFrame[static_cast<size_t> (frames - 1)]), 1), frames);
    int64_t beat = frames - tail;
    for (int64_t i = frames - tail + 1; i < frames; ++i)
        if (score[static_cast<size_t> (i)] > score[static_cast<size_t> (beat)])
            beat = i;

    std::vector<double> beats;
    // Follows the links until the -1 of a chain's first frame, hence latest beat first and the
    // reversal below.
    for (int64_t b = beat; b >= 0; b = back[static_cast<size_t> (b)])
        beats.push_back (static_cast<double> (b) / framesPerSecond);

    std::reverse (beats.begin(), beats.end());
    return beats;
}

// Returns an empty list for fewer than 16 notes, a period that hardly stands out or fewer than 4
// beats, and in those cases leaves tempo unwritten. A null tempo skips the metre fit.
std::vector<double> estimateBeats (const std::vector<Note>& notes, TakeTempo* tempo)
{
    if (notes.size() < 16)
        return {};

    const auto sorted = sortedByStart (notes);
    double confidence = 0.0;
    const double period = beatPeriod (sorted, confidence);
    if (confidence < 1.2)
        return {};

    const auto envelope = onsetEnvelope (sorted);
    const auto beats = trackBeats (envelope, tempoPath (envelope, period * framesPerSecond));
    if (beats.size() < 4)
        return {};

    if (tempo != nullptr)
    {
        std::vector<double> intervals;
        intervals.reserve (beats.size() - 1);
        for (size_t i = 1; i < beats.size(); ++i)
            intervals.push_back (beats[i] - beats[i - 1]);

        // The median ignores a few stretched beats. It is above zero because each link spans at
        // least one frame.
        const double interval = medianOf (std::move (intervals));
        const auto fit = fitMeter (sorted, beats.front(), interval);

        double downbeat = beats.front();
        // fitMeter assumes an even grid, which the tracked beats may drift away from, so its
        // downbeat is moved to the nearest tracked beat: 1.00 with beats at 0.52 and 1.03 becomes
        // 1.03.
        for (const double b : beats)
            if (std::abs (b - fit.downbeat) < std::abs (downbeat - fit.downbeat))
                downbeat = b;

        *tempo = tempoFrom (60.0 / interval, { fit.beatsPerBar, downbeat });
    }

    return beats;
}
