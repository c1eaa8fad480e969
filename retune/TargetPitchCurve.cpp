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

/*  The working state of one call: the per-frame lists of the take and the
    steps that fill them, in order. */
class CurveBuilder
{
public:
    CurveBuilder (const std::vector<double>& sungHz, std::vector<NotePlan> limitedPlan,
                  std::vector<char>& changedOut, std::vector<double>& keepOut, std::vector<double>& formantOut,
                  std::vector<double>& gainOut)
        : plan (std::move (limitedPlan)), n ((int64_t) sungHz.size()), changed (changedOut), vibratoKeep (keepOut),
          formantShift (formantOut), gainDb (gainOut)
    {
        voiced.resize ((size_t) n);
        sung.resize ((size_t) n);
        for (size_t j = 0; j < sungHz.size(); ++j)
        {
            voiced[j] = sungHz[j] > 0.0 && std::isfinite (sungHz[j]);
            sung[j] = voiced[j] ? midiOf (sungHz[j]) : 0.0;
        }
        target = sung;
        owner.assign ((size_t) n, -1);
        added.assign ((size_t) n, 0.0);
        drawn.assign ((size_t) n, kNaN);
        hardTuned.assign ((size_t) n, 0);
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
        for (size_t j = 0; j < (size_t) n; ++j)
            if (voiced[j] && changed[j] != 0)
                targetHz[j] = hzOf (final[j]);
    }

private:
    bool isVoiced (int64_t j) const { return voiced[(size_t) j] != 0; }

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
        const double* p = target.data() + g;
        const auto [la, lr] = edgesOf (p, h, scratch);
        const int middle = h - la - lr;
        std::vector<double> sinusoid;
        const auto line = separateVibrato (p + la, middle, &sinusoid);

        const auto at = [&] (int i) { return (size_t) (g - a + i); };
        for (int i = 0; i < h; ++i)
        {
            if (i < la || i >= h - lr)
            {
                centre[at (i)] = p[i];
                weight[at (i)] = 1.0;
                continue;
            }
            centre[at (i)] = line[(size_t) (i - la)];
            vibratoPart[at (i)] = p[i] - centre[at (i)];
            const int d = std::min (la > 0 ? i - la + 1 : 99, lr > 0 ? h - lr - i : 99);
            weight[at (i)] = d < 4 ? 1.0 - 0.25 * d : 0.0;
        }

        if (middle >= 3)
        {
            // What the sinusoid leaves: its slow part stays with the vibrato, the fast part is jitter.
            std::vector<double> rest ((size_t) middle);
            for (int i = 0; i < middle; ++i)
                rest[(size_t) i] = vibratoPart[at (la + i)] - sinusoid[(size_t) i];
            const auto slow = smoothSeries (rest.data(), middle, 1.0);
            for (int i = 0; i < middle; ++i)
            {
                jitter[at (la + i)] = rest[(size_t) i] - slow[(size_t) i];
                vibratoPart[at (la + i)] = sinusoid[(size_t) i] + slow[(size_t) i];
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

        if (! juce::exactlyEqual (r.levelDb, 0.0) || r.fadeInMs > 0.0 || r.fadeOutMs > 0.0)
            levelAndFades (r, a, b);

        const bool moves = changesPitch (r);
        for (int64_t j = a; j < b; ++j)
        {
            if (! isVoiced (j))
                continue;
            const auto f = (size_t) j;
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

    void levelAndFades (const NotePlan& r, int64_t a, int64_t b)
    {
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

        for (int64_t j = s0; j < e0; ++j)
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
            gainDb[(size_t) j] = value;
        }
    }

    void retuneSpeed()
    {
        double y = 0.0;
        for (int64_t j = 0; j < n; ++j)
        {
            const auto f = (size_t) j;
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
        asSung.assign ((size_t) n, 0);
        forEachRun (0, n, [&] (int64_t j) { return isVoiced (j); }, [&] (int64_t g, int64_t k) {
            forEachStretch (g, k, [&] (int64_t j) { return owner[(size_t) j]; }, [&] (int64_t s, int64_t e) {
                const int before = s > g ? owner[(size_t) s - 1] : -1;
                const int after = e < k ? owner[(size_t) e] : -1;
                if (owner[(size_t) s] >= 0 || (before < 0 && after < 0))
                    return;
                const int64_t from = before >= 0 ? std::clamp (frameAtOrAfter (plan[(size_t) before].followingStart, n), s, e) : s;
                const int64_t to = after >= 0 ? std::clamp (frameAtOrAfter (plan[(size_t) after].previousEnd, n), s, e) : e;
                for (int64_t q = from; q < to; ++q)
                    asSung[(size_t) q] = 1;
            });
        });
    }

    // The stretch a frame's correction follows: its record, a stretch that
    // moves with its neighbours (-1), or a note sung as it was (-2).
    int stretchOf (int64_t j) const
    {
        const int r = owner[(size_t) j];
        return r >= 0 ? r : asSung[(size_t) j] != 0 ? -2 : -1;
    }

    void bridgeVoicedRuns()
    {
        std::vector<double> corr ((size_t) n, 0.0);
        for (size_t j = 0; j < (size_t) n; ++j)
            if (voiced[j] && changed[j] != 0)
                corr[j] = target[j] - sung[j];
        auto work = corr;

        struct SubRun
        {
            int64_t first, end;
            int64_t crossfadeSide() const { return std::min<int64_t> ((end - first) / 4, kLongestCrossfadeSide); }
        };
        std::vector<SubRun> subRuns;
        std::vector<double> before;
        forEachRun (0, n, [&] (int64_t j) { return isVoiced (j); }, [&] (int64_t g, int64_t k) {
            subRuns.clear();
            bool anyChanged = false;
            forEachStretch (g, k, [&] (int64_t j) { return stretchOf (j); }, [&] (int64_t s, int64_t e) {
                subRuns.push_back ({ s, e });
                anyChanged = anyChanged || changed[(size_t) s] != 0;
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
                const double from = hasBefore ? corr[(size_t) s - 1] : corr[(size_t) e];
                const double to = hasAfter ? corr[(size_t) e] : from;
                const double length = (double) (e - s);
                for (int64_t q = s; q < e; ++q)
                    work[(size_t) q] = from + (to - from) * ((double) (q - s) + 0.5) / length;
            }

            // Raised-cosine crossfades at the boundaries.
            before.assign (work.begin() + g, work.begin() + k);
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
                    work[(size_t) q] = (1.0 - lambda) * left + lambda * right;
                }
            }

            for (int64_t q = g; q < k; ++q)
                if (std::abs (work[(size_t) q] - corr[(size_t) q]) > 1.0e-9)
                {
                    target[(size_t) q] = sung[(size_t) q] + work[(size_t) q];
                    changed[(size_t) q] = 1;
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
            if (owner[(size_t) j] >= 0)
                last = j;
            else if (asSung[(size_t) j] != 0)
                last = -1;
        }
        for (int64_t j = k - 1, last = -1; j >= g; --j)
        {
            next[(size_t) (j - g)] = last;
            if (owner[(size_t) j] >= 0)
                last = j;
            else if (asSung[(size_t) j] != 0)
                last = -1;
        }
        hard.assign (size, -1);
        for (int64_t j = g; j < k; ++j)
        {
            const auto i = (size_t) (j - g);
            if (owner[(size_t) j] >= 0)
            {
                hard[i] = owner[(size_t) j];
                continue;
            }
            if (asSung[(size_t) j] != 0)
                continue;
            const int before = previous[i] >= 0 ? owner[(size_t) previous[i]] : -1;
            const int after = next[i] >= 0 ? owner[(size_t) next[i]] : -1;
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
        forEachRun (0, n, [&] (int64_t j) { return isVoiced (j); }, [&] (int64_t g, int64_t k) {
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
                const auto f = (size_t) j;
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
        std::vector<double> smoothed ((size_t) n, kNaN);
        for (int64_t j = 0; j < n; ++j)
        {
            if (std::isnan (drawn[(size_t) j]))
                continue;
            double sum = 0.0, weights = 0.0;
            for (int64_t d = -2; d <= 2; ++d)
                if (inside (j + d, drawn.size()) && ! std::isnan (drawn[(size_t) (j + d)]))
                {
                    sum += kWeights[d + 2] * drawn[(size_t) (j + d)];
                    weights += kWeights[d + 2];
                }
            smoothed[(size_t) j] = sum / weights;
        }
        const auto at = [&] (int64_t j) { return inside (j, smoothed.size()) ? smoothed[(size_t) j] : kNaN; };

        for (int64_t j = 0; j < n; ++j)
        {
            const auto f = (size_t) j;
            if (! voiced[f] || changed[f] == 0)
                continue;
            if (! std::isnan (smoothed[f]))
            {
                target[f] = smoothed[f];
                continue;
            }
            for (int m = 1; m <= 5; ++m)
            {
                double pv = at (j + m);
                if (std::isnan (pv))
                    pv = at (j - m);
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
        for (int64_t j = 1; j + 1 < n; ++j)
        {
            const auto f = (size_t) j;
            if (! voiced[f - 1] || ! voiced[f] || ! voiced[f + 1] || hardTuned[f] != 0)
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
            if (inside (q, formantShift.size()) && owner[(size_t) q] < 0 && asSung[(size_t) q] == 0 && ! juce::exactlyEqual (value, 0.0))
            {
                formantShift[(size_t) q] = value;
                changed[(size_t) q] = 1;
            }
        };
        int64_t previous = -1;
        for (int64_t w = 0; w < n; ++w)
        {
            if (owner[(size_t) w] < 0)
                continue;
            const double value = formantShift[(size_t) w];
            if (previous < 0)
                for (int64_t q = w - kFormantReach; q < w; ++q)
                    write (q, value);
            else if (w > previous + 1)
            {
                const double from = formantShift[(size_t) previous];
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
                write (q, formantShift[(size_t) previous]);
    }

    const std::vector<NotePlan> plan;
    const int64_t n;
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
} // namespace

std::vector<NotePlan> planLimits (const std::vector<NotePlan>& plan)
{
    auto out = plan;
    for (auto& r : out)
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
    return out;
}

void targetPitchCurve (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan,
                       std::vector<double>& targetHz, std::vector<char>& changed, std::vector<double>& vibratoKeep,
                       std::vector<double>& formantShift, std::vector<double>& gainDb)
{
    const size_t n = sungHz.size();
    targetHz = sungHz;
    changed.assign (n, 0);
    vibratoKeep.assign (n, 1.0);
    formantShift.assign (n, 0.0);
    gainDb.assign (n, 0.0);
    if (plan.empty() || n == 0)
        return;
    CurveBuilder (sungHz, planLimits (plan), changed, vibratoKeep, formantShift, gainDb).run (targetHz);
}

void targetPitchCurveOf (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan,
                         std::vector<double>& targetHz, std::vector<char>& changed, std::vector<double>& vibratoKeep)
{
    std::vector<double> formantShift, gainDb;
    targetPitchCurve (sungHz, plan, targetHz, changed, vibratoKeep, formantShift, gainDb);
}
