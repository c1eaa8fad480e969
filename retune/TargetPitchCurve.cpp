#include "retune/TargetPitchCurve.h"
#include "retune/FrameGrid.h"
#include "retune/Median.h"
#include "retune/ScaleCodes.h"
#include "retune/VibratoTools.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = std::numbers::pi;

constexpr int kShortestEdgedRun = 15;   // voiced runs shorter than this have no attack or release
constexpr int kLongestEdge = 15;        // frames of an attack or a release at most
constexpr int kLevelLeadIn = 8;         // voiced frames before a note that take its level
constexpr int kFadeTail = 30;           // frames a fade-out may reach past the note
constexpr int kLongestCrossfadeSide = 7;
constexpr int kFormantReach = 15;       // frames a formant shift spreads beyond its notes
constexpr int kFormantRampGap = 30;     // owned frames further apart hold instead of ramping
constexpr double kHysteresis = 0.2;     // semitones a new hard-tune note must win by
constexpr double kKeptVibratoRate = 5.5; // Hz of the vibrato whose share a retune leaves standing

double finiteOr (double v, double substitute) { return std::isfinite (v) ? v : substitute; }
double limited (double v, double substitute, double low, double high)
{
    return std::clamp (finiteOr (v, substitute), low, high);
}

void infiniteToNaN (std::vector<double>& line)
{
    for (auto& v : line)
        if (std::isinf (v))
            v = kNaN;
}

double midiOf (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }
double hzOf (double midi) { return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0); }

// The first frame at or after a time: ceil(t / 0.01 - 1e-9), limited to 0 ... n.
int64_t frameAtOrAfter (double seconds, int64_t n)
{
    return (int64_t) std::clamp (std::ceil (seconds / kFrameSeconds - 1.0e-9), 0.0, (double) n);
}

// 20 log10 of a raised-cosine ramp at position x (0 ... 1), at least -60 dB.
double rampDb (double x) { return 20.0 * std::log10 (std::max (0.5 - 0.5 * std::cos (kPi * std::clamp (x, 0.0, 1.0)), 0.001)); }

bool changesPitch (const NotePlan& r)
{
    return ! (juce::exactlyEqual (r.cents, 0.0) && juce::exactlyEqual (r.vibrato, 1.0) && juce::exactlyEqual (r.drift, 1.0) && juce::exactlyEqual (r.formant, 0.0)
              && juce::exactlyEqual (r.addVibrato, 0.0) && r.penLine.empty() && ! r.hard);
}

// The retune speed of a frame: the drawn line's value where it has one.
double speedAt (const NotePlan& r, int64_t j)
{
    const int64_t index = j - r.speedFirstFrame;
    if (inside (index, r.speedLine.size()) && ! std::isnan (r.speedLine[(size_t) index]))
        return r.speedLine[(size_t) index];
    return r.speed;
}

// The time constant in s of a retune at this speed; held notes glide slower with humanize.
double retuneSeconds (const NotePlan& r, double speed)
{
    const double held = std::clamp ((r.end - r.start - 0.2) / 0.8, 0.0, 1.0);
    return (1.0 + 3.0 * std::clamp (r.humanize, 0.0, 1.0) * held) * speed / 3000.0;
}

// Calls body (first, end) for every maximal run of frames in [from, to) where test holds.
template <typename Test, typename Body>
void forEachRun (int64_t from, int64_t to, Test test, Body body)
{
    for (int64_t g = from; g < to;)
    {
        if (! test (g))
        {
            ++g;
            continue;
        }
        int64_t k = g + 1;
        while (k < to && test (k))
            ++k;
        body (g, k);
        g = k;
    }
}

// Calls body (first, end) for every maximal stretch of [from, to) whose frames share one key.
template <typename Key, typename Body>
void forEachStretch (int64_t from, int64_t to, Key key, Body body)
{
    for (int64_t s = from; s < to;)
    {
        int64_t e = s + 1;
        while (e < to && key (e) == key (s))
            ++e;
        body (s, e);
        s = e;
    }
}

bool voicedHz (double hz) { return hz > 0.0 && std::isfinite (hz); }

// The frames of a record's span on a grid of n frames: [0, 0) for a span
// that is not finite or runs backwards, as planLimits makes it.
std::pair<int64_t, int64_t> framesOf (const NotePlan& r, int64_t n)
{
    if (! std::isfinite (r.start) || ! std::isfinite (r.end) || r.start > r.end)
        return { 0, 0 };
    return { frameAtOrAfter (r.start, n), frameAtOrAfter (r.end, n) };
}

/*  The level and fades of record r (limited) over its frames [a, b) of the
    take's sungHz, written into gain, which holds the frames first ...
    first + gain.size() - 1; frames outside it are not written. The level
    reaches at most kLevelLeadIn frames before a and kFadeTail after b. */
void layLevel (const NotePlan& r, int64_t a, int64_t b, const std::vector<double>& sungHz, int64_t first, std::vector<double>& gain)
{
    const auto n = (int64_t) sungHz.size();
    const auto isVoiced = [&] (int64_t j) { return voicedHz (sungHz[(size_t) j]); };

    // The lead-in stays out of the note before, when that one is sung legato into this one.
    const int64_t earliest = std::min (frameAtOrAfter (r.previousEnd, n), a);
    int64_t s0 = a;
    for (int steps = 0; steps < kLevelLeadIn && s0 > earliest && isVoiced (s0 - 1); ++steps)
        --s0;

    int64_t e0 = b;
    if (r.fadeOutMs > 0.0)
    {
        if (r.nextStart >= 0.0)
        {
            const double next = std::floor (r.nextStart / kFrameSeconds - 1.0e-9);
            e0 = std::max ((int64_t) std::min ({ (double) n, (double) (b + kFadeTail), next }), b);
        }
        else
        {
            const int64_t limit = std::min (b + kFadeTail, n);
            while (e0 < limit && isVoiced (e0))
                ++e0;
            while (e0 < limit && ! isVoiced (e0))
                ++e0;
        }
        if (r.nextStart >= 0.0 || (e0 < n && isVoiced (e0)))
            for (int steps = 0; steps < kLevelLeadIn && e0 > b && ! isVoiced (e0 - 1); ++steps)
                --e0;
    }

    const int64_t end = first + (int64_t) gain.size();
    for (int64_t j = std::max (s0, first); j < std::min (e0, end); ++j)
    {
        const double t = (double) j * kFrameSeconds;
        double value = r.levelDb;
        if (r.fadeInMs > 0.0)
            value += rampDb ((t - (double) s0 * kFrameSeconds) / (r.fadeInMs / 1000.0));
        if (r.fadeOutMs > 0.0)
        {
            value += rampDb ((r.end - t) / (r.fadeOutMs / 1000.0));
            if (j >= b && j >= e0 - 3)
                value = std::max (value, rampDb (0.25 * (double) (j - e0 + 4)));
        }
        gain[(size_t) (j - first)] = value;
    }
}

bool hasLevel (const NotePlan& r) { return ! juce::exactlyEqual (r.levelDb, 0.0) || r.fadeInMs > 0.0 || r.fadeOutMs > 0.0; }

/*  The working state of one call: the per-frame lists of the frames
    [lo, hi) of the take and the steps that fill them, in order. The whole
    take is [0, n); a part of it must be closed: no voiced run and no
    record's span of the plan crosses lo or hi, and the plan holds every
    record whose span meets the part. Every list, the outputs included,
    holds frame j at j - lo. */
class CurveBuilder
{
public:
    CurveBuilder (const std::vector<double>& sungHzIn, std::vector<NotePlan> limitedPlan, int64_t first, int64_t end,
                  std::vector<char>& changedOut, std::vector<double>& keepOut, std::vector<double>& formantOut,
                  std::vector<double>& gainOut)
        : plan (std::move (limitedPlan)), sungHz (sungHzIn), n ((int64_t) sungHzIn.size()), lo (first), hi (end),
          changed (changedOut), vibratoKeep (keepOut), formantShift (formantOut), gainDb (gainOut)
    {
        const auto m = (size_t) (hi - lo);
        voiced.resize (m);
        sung.resize (m);
        for (size_t i = 0; i < m; ++i)
        {
            const double hz = sungHz[(size_t) lo + i];
            voiced[i] = voicedHz (hz);
            sung[i] = voiced[i] ? midiOf (hz) : 0.0;
        }
        target = sung;
        owner.assign (m, -1);
        added.assign (m, 0.0);
        drawn.assign (m, kNaN);
        hardTuned.assign (m, 0);
    }

    void run (std::vector<double>& targetHz)
    {
        for (size_t r = 0; r < plan.size(); ++r)
            notePass ((int) r);
        markNotesAsSung();
        retuneSpeed();
        bridgeVoicedRuns();
        if (std::any_of (plan.begin(), plan.end(), [] (const NotePlan& r) { return r.hard; }))
            hardTune();
        if (std::any_of (drawn.begin(), drawn.end(), [] (double v) { return ! std::isnan (v); }))
            drawnPitch();
        const auto final = smoothJunctions();
        spreadFormant();
        for (size_t i = 0; i < voiced.size(); ++i)
            if (voiced[i] && changed[i] != 0)
                targetHz[i] = hzOf (final[i]);
    }

private:
    // The list index of frame j.
    size_t at (int64_t j) const { return (size_t) (j - lo); }
    bool inPart (int64_t j) const { return j >= lo && j < hi; }
    // Any frame of the take, also outside the part.
    bool isVoiced (int64_t j) const { return voicedHz (sungHz[(size_t) j]); }

    // Attack and release lengths of a voiced run p of h frames.
    static std::pair<int, int> edgesOf (const double* p, int h, std::vector<double>& scratch)
    {
        if (h < kShortestEdgedRun)
            return { 0, 0 };
        const int quarter = h / 4;
        const int middle = h - 2 * quarter;
        scratch.assign (p + quarter, p + quarter + middle);
        const double m = medianOf (scratch);
        const auto smooth = smoothSeries (p + quarter, middle, 9.0);
        double squares = 0.0;
        for (int i = 0; i < middle; ++i)
            squares += (p[quarter + i] - smooth[(size_t) i]) * (p[quarter + i] - smooth[(size_t) i]);
        const double threshold = std::max (1.7 * std::sqrt (squares / middle), 1.0);
        const int edge = std::min (h / 3, kLongestEdge);

        int la = 0, lr = 0;
        while (la < edge && std::abs (p[la] - m) > threshold)
            ++la;
        while (lr < edge && std::abs (p[h - 1 - lr] - m) > threshold)
            ++lr;
        return { la, lr };
    }

    // Centre, vibrato part, jitter and weight of the voiced run [g, k) of
    // record range [a, b), from the run's current target values.
    void splitRun (int64_t a, int64_t g, int64_t k)
    {
        const int h = (int) (k - g);
        const double* p = target.data() + at (g);
        const auto [la, lr] = edgesOf (p, h, scratch);
        const int middle = h - la - lr;
        std::vector<double> sinusoid;
        const auto line = separateVibrato (p + la, middle, &sinusoid);

        const auto in = [&] (int i) { return (size_t) (g - a + i); };
        for (int i = 0; i < h; ++i)
        {
            if (i < la || i >= h - lr)
            {
                centre[in (i)] = p[i];
                weight[in (i)] = 1.0;
                continue;
            }
            centre[in (i)] = line[(size_t) (i - la)];
            vibratoPart[in (i)] = p[i] - centre[in (i)];
            const int d = std::min (la > 0 ? i - la + 1 : 99, lr > 0 ? h - lr - i : 99);
            weight[in (i)] = d < 4 ? 1.0 - 0.25 * d : 0.0;
        }

        if (middle >= 3)
        {
            // What the sinusoid leaves: its slow part stays with the vibrato, the fast part is jitter.
            std::vector<double> rest ((size_t) middle);
            for (int i = 0; i < middle; ++i)
                rest[(size_t) i] = vibratoPart[in (la + i)] - sinusoid[(size_t) i];
            const auto slow = smoothSeries (rest.data(), middle, 1.0);
            for (int i = 0; i < middle; ++i)
            {
                jitter[in (la + i)] = rest[(size_t) i] - slow[(size_t) i];
                vibratoPart[in (la + i)] = sinusoid[(size_t) i] + slow[(size_t) i];
            }
        }
    }

    void notePass (int index)
    {
        const auto& r = plan[(size_t) index];
        const int64_t a = frameAtOrAfter (r.start, n);
        const int64_t b = frameAtOrAfter (r.end, n);
        if (a >= b)
            return;

        const auto span = (size_t) (b - a);
        centre.assign (span, 0.0);
        vibratoPart.assign (span, 0.0);
        jitter.assign (span, 0.0);
        weight.assign (span, 0.0);
        forEachRun (a, b, [&] (int64_t j) { return isVoiced (j); }, [&] (int64_t g, int64_t k) { splitRun (a, g, k); });

        scratch.clear();
        for (int64_t j = a; j < b; ++j)
            if (isVoiced (j))
                scratch.push_back (centre[(size_t) (j - a)]);
        if (scratch.empty())
            return; // nothing sung here: the record changes nothing
        const double c = medianOf (scratch);

        if (hasLevel (r))
            layLevel (r, a, b, sungHz, lo, gainDb);

        const bool moves = changesPitch (r);
        for (int64_t j = a; j < b; ++j)
        {
            if (! isVoiced (j))
                continue;
            const auto f = at (j);
            const auto i = (size_t) (j - a);
            owner[f] = index;
            if (! moves)
                continue;
            changed[f] = 1;
            vibratoKeep[f] = r.vibrato;
            formantShift[f] = r.formant;
            if (! juce::exactlyEqual (r.addVibrato, 0.0))
            {
                const double t = (double) j * kFrameSeconds;
                const double tau = t - r.start - r.vibratoDelay;
                added[f] = std::sin (2.0 * kPi * r.vibratoRate * std::max (tau, 0.0)) * r.addVibrato / 100.0
                         * std::clamp (tau / 0.15, 0.0, 1.0) * std::clamp ((r.end - t) / 0.06, 0.0, 1.0);
            }
            const double shaped = c + r.cents / 100.0 + r.drift * (centre[i] - c) + r.vibrato * vibratoPart[i] + jitter[i];
            target[f] = (1.0 - weight[i]) * shaped + weight[i] * (sung[f] + r.cents / 100.0);
            const int64_t pen = j - r.penFirstFrame;
            if (j >= r.penFirstFrame && inside (pen, r.penLine.size()))
                drawn[f] = r.penLine[(size_t) pen];
        }
    }

    void retuneSpeed()
    {
        double y = 0.0;
        for (int64_t j = lo; j < hi; ++j)
        {
            const auto f = at (j);
            if (changed[f] == 0 || owner[f] < 0)
            {
                y = 0.0;
                continue;
            }
            const auto& r = plan[(size_t) owner[f]];
            const double want = target[f] - sung[f];
            const double speed = speedAt (r, j);
            if (speed <= 0.0)
                y = want;
            else
                y += (1.0 - std::exp (-kFrameSeconds / retuneSeconds (r, speed))) * (want - y);
            target[f] = sung[f] + y + added[f];
        }
    }

    /*  The unowned voiced frames that belong to a note without an edit. In
        an unowned stretch of a voiced run, the frames up to the start of the
        note after the owned record before it are that record's tail or gap,
        and the frames from the end of the note before the owned record after
        it are that record's scoop or gap; what lies between the two is sung
        by unedited notes, which stay as sung. */
    void markNotesAsSung()
    {
        asSung.assign (voiced.size(), 0);
        forEachRun (lo, hi, [&] (int64_t j) { return voiced[at (j)] != 0; }, [&] (int64_t g, int64_t k) {
            forEachStretch (g, k, [&] (int64_t j) { return owner[at (j)]; }, [&] (int64_t s, int64_t e) {
                const int before = s > g ? owner[at (s - 1)] : -1;
                const int after = e < k ? owner[at (e)] : -1;
                if (owner[at (s)] >= 0 || (before < 0 && after < 0))
                    return;
                const int64_t from = before >= 0 ? std::clamp (frameAtOrAfter (plan[(size_t) before].followingStart, n), s, e) : s;
                const int64_t to = after >= 0 ? std::clamp (frameAtOrAfter (plan[(size_t) after].previousEnd, n), s, e) : e;
                for (int64_t q = from; q < to; ++q)
                    asSung[at (q)] = 1;
            });
        });
    }

    // The stretch a frame's correction follows: its record, a stretch that
    // moves with its neighbours (-1), or a note sung as it was (-2).
    int stretchOf (int64_t j) const
    {
        const int r = owner[at (j)];
        return r >= 0 ? r : asSung[at (j)] != 0 ? -2 : -1;
    }

    void bridgeVoicedRuns()
    {
        std::vector<double> corr (voiced.size(), 0.0);
        for (size_t i = 0; i < voiced.size(); ++i)
            if (voiced[i] && changed[i] != 0)
                corr[i] = target[i] - sung[i];
        auto work = corr;

        struct SubRun
        {
            int64_t first, end;
            int64_t crossfadeSide() const { return std::min<int64_t> ((end - first) / 4, kLongestCrossfadeSide); }
        };
        std::vector<SubRun> subRuns;
        std::vector<double> before;
        forEachRun (lo, hi, [&] (int64_t j) { return voiced[at (j)] != 0; }, [&] (int64_t g, int64_t k) {
            subRuns.clear();
            bool anyChanged = false;
            forEachStretch (g, k, [&] (int64_t j) { return stretchOf (j); }, [&] (int64_t s, int64_t e) {
                subRuns.push_back ({ s, e });
                anyChanged = anyChanged || changed[at (s)] != 0;
            });
            if (subRuns.size() < 2 || ! anyChanged)
                return;

            // Unowned stretches move with their neighbours; unedited notes keep their pitch.
            for (size_t i = 0; i < subRuns.size(); ++i)
            {
                const auto [s, e] = subRuns[i];
                if (stretchOf (s) != -1)
                    continue;
                const bool hasBefore = i > 0, hasAfter = i + 1 < subRuns.size();
                const double from = hasBefore ? corr[at (s - 1)] : corr[at (e)];
                const double to = hasAfter ? corr[at (e)] : from;
                const double length = (double) (e - s);
                for (int64_t q = s; q < e; ++q)
                    work[at (q)] = from + (to - from) * ((double) (q - s) + 0.5) / length;
            }

            // Raised-cosine crossfades at the boundaries.
            before.assign (work.begin() + (std::ptrdiff_t) at (g), work.begin() + (std::ptrdiff_t) at (k));
            const auto pw = [&] (int64_t q) { return before[(size_t) (q - g)]; };
            for (size_t i = 1; i < subRuns.size(); ++i)
            {
                const int64_t boundary = subRuns[i].first;
                const double x = pw (boundary - 1), z = pw (boundary);
                if (std::abs (x - z) < 1.0e-6)
                    continue;
                const int64_t wa = subRuns[i - 1].crossfadeSide(), wc = subRuns[i].crossfadeSide();
                if (wa + wc < 1)
                    continue;
                for (int64_t q = boundary - wa; q < boundary + wc; ++q)
                {
                    const double position = ((double) (q - (boundary - wa)) + 0.5) / (double) (wa + wc);
                    const double lambda = 0.5 - 0.5 * std::cos (kPi * position);
                    const double left = q < boundary ? pw (q) : x;
                    const double right = q >= boundary ? pw (q) : z;
                    work[at (q)] = (1.0 - lambda) * left + lambda * right;
                }
            }

            for (int64_t q = g; q < k; ++q)
                if (std::abs (work[at (q)] - corr[at (q)]) > 1.0e-9)
                {
                    target[at (q)] = sung[at (q)] + work[at (q)];
                    changed[at (q)] = 1;
                }
        });
    }

    // The hard record that tunes frame j of the voiced run [g, k): its owner,
    // or for an unowned frame the nearer hard owner around it; -1 for none.
    void hardOwners (int64_t g, int64_t k, std::vector<int>& hard) const
    {
        const auto isHard = [&] (int r) { return r >= 0 && plan[(size_t) r].hard; };
        const auto size = (size_t) (k - g);
        std::vector<int64_t> previous (size, -1), next (size, -1);
        // An unedited note between stands in the way: its frames, and those beyond it, are not tuned.
        for (int64_t j = g, last = -1; j < k; ++j)
        {
            previous[(size_t) (j - g)] = last;
            if (owner[at (j)] >= 0)
                last = j;
            else if (asSung[at (j)] != 0)
                last = -1;
        }
        for (int64_t j = k - 1, last = -1; j >= g; --j)
        {
            next[(size_t) (j - g)] = last;
            if (owner[at (j)] >= 0)
                last = j;
            else if (asSung[at (j)] != 0)
                last = -1;
        }
        hard.assign (size, -1);
        for (int64_t j = g; j < k; ++j)
        {
            const auto i = (size_t) (j - g);
            if (owner[at (j)] >= 0)
            {
                hard[i] = owner[at (j)];
                continue;
            }
            if (asSung[at (j)] != 0)
                continue;
            const int before = previous[i] >= 0 ? owner[at (previous[i])] : -1;
            const int after = next[i] >= 0 ? owner[at (next[i])] : -1;
            if (isHard (before) && (! isHard (after) || j - previous[i] <= next[i] - j))
                hard[i] = before;
            else if (isHard (after))
                hard[i] = after;
        }
    }

    void hardTune()
    {
        std::vector<int> hard;
        const double omega = 2.0 * kPi * kKeptVibratoRate;
        forEachRun (lo, hi, [&] (int64_t j) { return voiced[at (j)] != 0; }, [&] (int64_t g, int64_t k) {
            hardOwners (g, k, hard);
            double held = kNaN, y = 0.0;
            for (int64_t j = g; j < k; ++j)
            {
                const int ri = hard[(size_t) (j - g)];
                if (ri < 0 || ! plan[(size_t) ri].hard)
                {
                    held = kNaN;
                    y = 0.0;
                    continue;
                }
                const auto& r = plan[(size_t) ri];
                const auto f = at (j);
                const double left = j > g ? sung[f - 1] : sung[f];
                const double right = j + 1 < k ? sung[f + 1] : sung[f];
                const double v = r.cents / 100.0 + std::max (std::min (left, sung[f]), std::min (std::max (left, sung[f]), right));
                const double x = snapToMasks (v, r.inScale, r.leftAsSung);
                if (std::isnan (held) || juce::exactlyEqual (x, v) || std::abs (v - held) > std::abs (v - x) + kHysteresis)
                    held = x;

                const double speed = speedAt (r, j);
                if (speed <= 0.0)
                {
                    target[f] = held;
                    y = held - sung[f];
                    vibratoKeep[f] = 0.0;
                }
                else
                {
                    const double tau = retuneSeconds (r, speed);
                    y += (1.0 - std::exp (-kFrameSeconds / tau)) * (held - sung[f] - y);
                    target[f] = sung[f] + y;
                    vibratoKeep[f] = omega * tau / std::sqrt (1.0 + (omega * tau) * (omega * tau));
                }
                hardTuned[f] = 1;
                changed[f] = 1;
                formantShift[f] = r.formant;
            }
        });
    }

    void drawnPitch()
    {
        constexpr double kWeights[] = { 1, 2, 3, 2, 1 };
        std::vector<double> smoothed (voiced.size(), kNaN);
        for (int64_t j = lo; j < hi; ++j)
        {
            if (std::isnan (drawn[at (j)]))
                continue;
            double sum = 0.0, weights = 0.0;
            for (int64_t d = -2; d <= 2; ++d)
                if (inPart (j + d) && ! std::isnan (drawn[at (j + d)]))
                {
                    sum += kWeights[d + 2] * drawn[at (j + d)];
                    weights += kWeights[d + 2];
                }
            smoothed[at (j)] = sum / weights;
        }
        const auto smoothedAt = [&] (int64_t j) { return inPart (j) ? smoothed[at (j)] : kNaN; };

        for (int64_t j = lo; j < hi; ++j)
        {
            const auto f = at (j);
            if (! voiced[f] || changed[f] == 0)
                continue;
            if (! std::isnan (smoothed[f]))
            {
                target[f] = smoothed[f];
                continue;
            }
            for (int m = 1; m <= 5; ++m)
            {
                double pv = smoothedAt (j + m);
                if (std::isnan (pv))
                    pv = smoothedAt (j - m);
                if (! std::isnan (pv))
                {
                    target[f] = (m / 6.0) * target[f] + (1.0 - m / 6.0) * pv;
                    break;
                }
            }
        }
    }

    std::vector<double> smoothJunctions()
    {
        auto final = target;
        // A frame with voiced neighbours has them in the part: no voiced run crosses its ends.
        for (int64_t j = std::max<int64_t> (lo, 1); j < std::min (hi, n - 1); ++j)
        {
            const auto f = at (j);
            if (! isVoiced (j - 1) || ! voiced[f] || ! isVoiced (j + 1) || hardTuned[f] != 0)
                continue;
            if (owner[f] == owner[f - 1] && owner[f] == owner[f + 1])
                continue;
            if (changed[f - 1] == 0 && changed[f] == 0 && changed[f + 1] == 0)
                continue;
            final[f] = (target[f - 1] + target[f] + target[f + 1]) / 3.0;
            changed[f] = 1;
        }
        return final;
    }

    void spreadFormant()
    {
        const auto write = [&] (int64_t q, double value) {
            if (inPart (q) && owner[at (q)] < 0 && asSung[at (q)] == 0 && ! juce::exactlyEqual (value, 0.0))
            {
                formantShift[at (q)] = value;
                changed[at (q)] = 1;
            }
        };
        int64_t previous = -1;
        for (int64_t w = lo; w < hi; ++w)
        {
            if (owner[at (w)] < 0)
                continue;
            const double value = formantShift[at (w)];
            if (previous < 0)
                for (int64_t q = w - kFormantReach; q < w; ++q)
                    write (q, value);
            else if (w > previous + 1)
            {
                const double from = formantShift[at (previous)];
                if (w - previous > kFormantRampGap)
                {
                    for (int64_t q = previous + 1; q <= previous + kFormantReach; ++q)
                        write (q, from);
                    for (int64_t q = w - kFormantReach; q < w; ++q)
                        write (q, value);
                }
                else
                    for (int64_t q = previous + 1; q < w; ++q)
                        write (q, from + (value - from) * (double) (q - previous) / (double) (w - previous));
            }
            previous = w;
        }
        if (previous >= 0)
            for (int64_t q = previous + 1; q <= previous + kFormantReach; ++q)
                write (q, formantShift[at (previous)]);
    }

    const std::vector<NotePlan> plan;
    const std::vector<double>& sungHz;
    const int64_t n, lo, hi;
    std::vector<char>& changed;
    std::vector<double>& vibratoKeep;
    std::vector<double>& formantShift;
    std::vector<double>& gainDb;

    std::vector<char> voiced, hardTuned, asSung;
    std::vector<double> sung, target, added, drawn;
    std::vector<int> owner;

    // The note pass's lists, sized to the span of the record at hand.
    std::vector<double> centre, vibratoPart, jitter, weight, scratch;
};

// Frames past the frames asked for whose records and runs a part must
// hold: the formant spread and the fade tail reach 30 frames, a drawn line's
// smoothing 7.
constexpr int64_t kCurveReach = 33;

/*  The smallest part [lo, hi) of the take holding [from, to) (limited to
    0 ... n) that no voiced run and no record's span crosses: within it the
    curve comes out as in the whole take from the records that meet it. */
std::pair<int64_t, int64_t> closedPart (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan, int64_t from, int64_t to)
{
    const auto n = (int64_t) sungHz.size();
    int64_t lo = std::clamp<int64_t> (from, 0, n), hi = std::clamp<int64_t> (to, lo, n);
    if (lo >= hi)
        return { lo, lo };
    const auto voicedAt = [&] (int64_t j) { return voicedHz (sungHz[(size_t) j]); };
    for (bool grew = true; grew;)
    {
        grew = false;
        while (lo > 0 && voicedAt (lo - 1) && voicedAt (lo))
            --lo;
        while (hi < n && voicedAt (hi - 1) && voicedAt (hi))
            ++hi;
        for (const auto& record : plan)
            if (const auto [a, b] = framesOf (record, n); a < b && a < hi && b > lo && (a < lo || b > hi))
            {
                lo = std::min (lo, a);
                hi = std::max (hi, b);
                grew = true;
            }
    }
    return { lo, hi };
}

// The five curves of the frames [from, to) where nothing changes them.
void asSungCurves (const std::vector<double>& sungHz, int64_t from, int64_t to, std::vector<double>& targetHz, std::vector<char>& changed,
                   std::vector<double>& vibratoKeep, std::vector<double>& formantShift, std::vector<double>& gainDb)
{
    const auto m = (size_t) (to - from);
    targetHz.assign (sungHz.begin() + from, sungHz.begin() + to);
    changed.assign (m, 0);
    vibratoKeep.assign (m, 1.0);
    formantShift.assign (m, 0.0);
    gainDb.assign (m, 0.0);
}

void limitRecord (NotePlan& r)
{
    if (! std::isfinite (r.start) || ! std::isfinite (r.end) || r.start > r.end)
        r.start = r.end = 0.0;
    r.cents = limited (r.cents, 0.0, -4800.0, 4800.0);
    r.vibrato = limited (r.vibrato, 1.0, 0.0, 10.0);
    r.drift = limited (r.drift, 1.0, 0.0, 10.0);
    r.formant = limited (r.formant, 0.0, -24.0, 24.0);
    r.levelDb = limited (r.levelDb, 0.0, -120.0, 24.0);
    r.fadeInMs = limited (r.fadeInMs, 0.0, 0.0, 60000.0);
    r.fadeOutMs = limited (r.fadeOutMs, 0.0, 0.0, 60000.0);
    r.nextStart = finiteOr (r.nextStart, -1.0);
    r.previousEnd = std::isnan (r.previousEnd) ? -1.0e9 : r.previousEnd;
    r.followingStart = std::isnan (r.followingStart) ? 1.0e18 : r.followingStart;
    r.speed = limited (r.speed, 0.0, 0.0, 10000.0);
    r.humanize = limited (r.humanize, 0.0, 0.0, 1.0);
    r.addVibrato = limited (r.addVibrato, 0.0, 0.0, 1200.0);
    r.vibratoRate = limited (r.vibratoRate, 5.5, 0.1, 20.0);
    r.vibratoDelay = limited (r.vibratoDelay, 0.15, 0.0, 60.0);
    infiniteToNaN (r.penLine);
    infiniteToNaN (r.speedLine);
}
} // namespace

std::vector<NotePlan> planLimits (const std::vector<NotePlan>& plan)
{
    auto out = plan;
    for (auto& r : out)
        limitRecord (r);
    return out;
}

void targetPitchCurve (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan,
                       std::vector<double>& targetHz, std::vector<char>& changed, std::vector<double>& vibratoKeep,
                       std::vector<double>& formantShift, std::vector<double>& gainDb)
{
    const size_t n = sungHz.size();
    asSungCurves (sungHz, 0, (int64_t) n, targetHz, changed, vibratoKeep, formantShift, gainDb);
    if (plan.empty() || n == 0)
        return;
    CurveBuilder (sungHz, planLimits (plan), 0, (int64_t) n, changed, vibratoKeep, formantShift, gainDb).run (targetHz);
}

void targetPitchCurveOf (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan,
                         std::vector<double>& targetHz, std::vector<char>& changed, std::vector<double>& vibratoKeep)
{
    std::vector<double> formantShift, gainDb;
    targetPitchCurve (sungHz, plan, targetHz, changed, vibratoKeep, formantShift, gainDb);
}

FrameRange recordFrames (const NotePlan& record, int64_t n)
{
    const auto [a, b] = framesOf (record, n);
    return { a, b };
}

std::vector<FrameRange> joinedRanges (std::vector<FrameRange> ranges)
{
    std::erase_if (ranges, [] (const FrameRange& r) { return r.empty(); });
    std::sort (ranges.begin(), ranges.end(), [] (const FrameRange& a, const FrameRange& b) { return a.first < b.first; });
    std::vector<FrameRange> out;
    for (const auto& r : ranges)
        if (! out.empty() && r.first <= out.back().end)
            out.back().end = std::max (out.back().end, r.end);
        else
            out.push_back (r);
    return out;
}

std::vector<FrameRange> curveReach (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan, std::vector<FrameRange> spans)
{
    const auto n = (int64_t) sungHz.size();
    spans = joinedRanges (std::move (spans));
    std::vector<FrameRange> reach;
    if (spans.empty())
        return reach;

    // Spans that meet grow into one part: the part around both is the part around their union.
    for (const auto& seed : spans)
    {
        const auto [lo, hi] = closedPart (sungHz, plan, seed.first, seed.end);
        reach.push_back ({ std::max<int64_t> (lo - kCurveReach, 0), std::min (hi + kCurveReach, n) });
    }
    // Parts grown from separate spans may meet.
    return joinedRanges (std::move (reach));
}

void targetPitchCurveFrames (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan, FrameRange frames,
                             std::vector<double>& targetHz, std::vector<char>& changed, std::vector<double>& vibratoKeep,
                             std::vector<double>& formantShift, std::vector<double>& gainDb)
{
    const auto n = (int64_t) sungHz.size();
    const int64_t from = std::clamp<int64_t> (frames.first, 0, n), to = std::clamp<int64_t> (frames.end, from, n);
    asSungCurves (sungHz, from, to, targetHz, changed, vibratoKeep, formantShift, gainDb);
    if (plan.empty() || from == to)
        return;

    const auto [lo, hi] = closedPart (sungHz, plan, from - kCurveReach, to + kCurveReach);
    std::vector<NotePlan> part;
    for (const auto& record : plan)
        if (const auto [a, b] = framesOf (record, n); a < b && a < hi && b > lo)
            part.push_back (record);
    if (part.empty())
        return;

    std::vector<double> hz, keep, formant, gain;
    std::vector<char> change;
    asSungCurves (sungHz, lo, hi, hz, change, keep, formant, gain);
    for (auto& record : part)
        limitRecord (record);
    CurveBuilder (sungHz, std::move (part), lo, hi, change, keep, formant, gain).run (hz);

    const auto copy = [&] (const auto& in, auto& out) { std::copy (in.begin() + (from - lo), in.begin() + (to - lo), out.begin()); };
    copy (hz, targetHz);
    copy (change, changed);
    copy (keep, vibratoKeep);
    copy (formant, formantShift);
    copy (gain, gainDb);
}

void targetLevelCurveFrames (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan, FrameRange frames,
                             std::vector<double>& gainDb)
{
    const auto n = (int64_t) sungHz.size();
    const int64_t from = std::clamp<int64_t> (frames.first, 0, n), to = std::clamp<int64_t> (frames.end, from, n);
    gainDb.assign ((size_t) (to - from), 0.0);
    for (const auto& record : plan)
    {
        // Only the fields the level reads, limited as the curve limits them.
        NotePlan r;
        r.start = record.start;
        r.end = record.end;
        r.levelDb = record.levelDb;
        r.fadeInMs = record.fadeInMs;
        r.fadeOutMs = record.fadeOutMs;
        r.nextStart = record.nextStart;
        r.previousEnd = record.previousEnd;
        limitRecord (r);
        if (! hasLevel (r))
            continue;
        const int64_t a = frameAtOrAfter (r.start, n), b = frameAtOrAfter (r.end, n);
        if (a >= b || a - kLevelLeadIn >= to || b + kFadeTail <= from)
            continue;
        bool sung = false;
        for (int64_t j = a; j < b && ! sung; ++j)
            sung = voicedHz (sungHz[(size_t) j]);
        if (sung)
            layLevel (r, a, b, sungHz, from, gainDb);
    }
}
