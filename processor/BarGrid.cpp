/*
 * Lays out the bars of a track's timeline from the DAW's tempo, a fixed tempo or the singing.
 * barGrid picks the source by the track's mode; a DAW source with nothing to give leaves the
 * switch and ends at singingGrid. Recorded tempo points become an explicit bar list, kept in the
 * caller's cache, and sung beats become one through barsFromSinging, while the other sources give
 * just an origin and a beat length. BarGrid::barsIn then answers for a stretch of time from either
 * form.
 */
#include "processor/BarGrid.h"

#include "processor/VelmoraVocalProcessor.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
constexpr double kHorizonSeconds = 120.0; // bars needed past the later of the take's end and the playhead
constexpr double kCacheSeconds = 600.0;   // laid beyond that, so the cache lasts

/** A tempo the grid can divide by. */
bool foundTempo (const AnalysisResult& r) noexcept
{
    // NaN already fails the > 0 test; isfinite is there to refuse infinity, which would give beats
    // of no length.
    return r.tempo.valid && r.tempo.bpm > 0.0 && std::isfinite (r.tempo.bpm);
}

/** The steady grid of the singing, with its bars when the beats allow. */
BarGrid singingGrid (const AnalysisResult* r, int32_t userBeats)
{
    if (r == nullptr || ! foundTempo (*r) || r->notes.empty())
        return {};

    const auto beats = userBeats >= 1 ? userBeats : std::max (1, r->tempo.beatsPerBar);
    // The tempo counts quarters, so 120 bpm with a beat unit of 8 gives beats of 0.25 s. With too
    // few beat times barsFromSinging returns no bars and the grid stays steady.
    return { true, r->startTime + r->tempo.downbeat, (60.0 / r->tempo.bpm) * 4.0 / std::max (1, r->tempo.beatUnit),
             beats, barsFromSinging (*r, beats) };
}

// The steady grid of a tempo the user set: the bar list stays empty, so sung beats never bend it.
// The take supplies only the origin, and the beats a bar when the user gave none.
BarGrid fixedGrid (const AnalysisResult* r, double fixedBpm, int32_t userBeats)
{
    if (r == nullptr || r->notes.empty())
        return {};

    const bool found = r->tempo.valid;
    const auto beats = userBeats >= 1 ? userBeats : (found ? std::max (1, r->tempo.beatsPerBar) : 4);
    const auto origin = r->startTime + (found ? r->tempo.downbeat : r->notes.front().start);
    // Finiteness is checked first because clamp would pass NaN through.
    return { true, origin, 60.0 / (std::isfinite (fixedBpm) ? std::clamp (fixedBpm, 20.0, 400.0) : 120.0), beats, {} };
}

// In quarters, the unit of ppq: 6/8 gives 3 and 7/8 gives 3.5.
double barLength (const TempoPoint& p) noexcept { return p.numerator * 4.0 / p.denominator; }

/** A tempo above 0, a beat unit of at least 1 and at least one beat a bar. */
bool usableTempoPoint (const TempoPoint& p) noexcept
{
    return p.bpm > 0.0 && std::isfinite (p.bpm) && p.denominator >= 1 && p.numerator >= 1;
}
} // namespace

std::vector<BarMark> barsFromSinging (const AnalysisResult& result, int32_t beatsPerBar)
{
    const auto& b = result.beats;
    const auto n = (int64_t) b.size();
    if (! result.tempo.valid || n < 4)
        return {};

    const int64_t a = beatsPerBar > 0 ? beatsPerBar : std::max (1, result.tempo.beatsPerBar);

    // Bars may begin before the first beat and end after the last, so indices outside the list
    // continue at the spacing of the nearest two beats. The size check above keeps b[1] and b[n -
    // 2] in range.
    const auto beatAt = [&] (int64_t i)
    {
        if (i < 0)
            return b[0] + (double) i * (b[1] - b[0]);
        if (i < n)
            return b[(size_t) i];
        return b[(size_t) n - 1] + (double) (i - n + 1) * (b[(size_t) n - 1] - b[(size_t) n - 2]);
    };

    int64_t c = 0;
    // The strict comparison keeps the earlier of two beats equally near the downbeat.
    for (int64_t i = 1; i < n; ++i)
        if (std::abs (b[(size_t) i] - result.tempo.downbeat) < std::abs (b[(size_t) c] - result.tempo.downbeat))
            c = i;

    std::vector<BarMark> bars;
    bars.reserve ((size_t) (n / a + 2));
    // Steps back by enough whole bars to reach beat 0 or before. With c = 5 and a = 4, d starts at
    // -2 and the bars begin at beats -3, 1 and 5, numbered -1, 0 and 1.
    int64_t d = -((c + a - 1) / a);
    for (int64_t e = c + d * a; e < n; e = c + d * a)
    {
        // Raised before use, d is both this bar's number and the step to the next one.
        ++d;
        bars.push_back ({ beatAt (e) + result.startTime, beatAt (e + a) - beatAt (e), (int32_t) d, (int32_t) a });
    }
    return bars;
}

BarGrid barsFromTempoPoints (const std::vector<TempoPoint>& recorded, double limit)
{
    // A point whose tempo, beat unit or beats a bar the arithmetic below
    // would divide by zero with is no bar line to go by.
    std::vector<TempoPoint> points;
    points.reserve (recorded.size());
    std::copy_if (recorded.begin(), recorded.end(), std::back_inserter (points), usableTempoPoint);

    BarGrid grid;
    if (points.empty())
        return grid;

    // The first quarter position each point's bars start from: a point that
    // keeps the metre and bar phase of the one before continues its bars,
    // any other starts a new run no earlier than the previous one's.
    std::vector<double> first (points.size());
    // Reaches back to time 0 when the first point was recorded later, so the bars before it are
    // laid too.
    first[0] = std::min (TempoMap::beatsAt (points, 0.0), points[0].ppq);
    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto& p = points[i];
        const auto& before = points[i - 1];
        const bool continues = p.numerator == before.numerator && p.denominator == before.denominator
                               && sameBarPhase (p.barStartPpq, before.barStartPpq, barLength (p));
        // A new run starts from its own bar line when that lies before the point: a change to 3/4
        // seen at 16.3 with its bar at 16 takes over from 16. The max keeps these starts from
        // running backwards.
        first[i] = continues ? p.ppq : std::max (first[i - 1], std::min (p.ppq, p.barStartPpq));
    }

    auto& bars = grid.bars;
    double lastLaid = -1e300;
    bool pastLimit = false;
    for (size_t i = 0; i < points.size() && ! pastLimit; ++i)
    {
        const auto& p = points[i];
        const auto length = barLength (p);
        // The last span goes one bar past the limit, so that a bar beyond it turns up to close the
        // length of the last one kept.
        const auto spanEnd = i + 1 < points.size() ? first[i + 1] : TempoMap::beatsAt (points, limit) + length;

        // The first bar line at or after the span's start; the small tolerance keeps a line that
        // rounding puts just above a whole number. From 17.5 with a bar at 16 and length 4, k is 1
        // and the line is 20.
        for (auto k = std::ceil ((first[i] - p.barStartPpq) / length - 1e-9);; k += 1.0)
        {
            const auto q = p.barStartPpq + k * length;
            if (! (q < spanEnd - 1e-9))
                break;
            // A line that two neighbouring points both claim is laid once.
            if (q - lastLaid < 1e-6)
                continue;

            // Measured from the point at its own tempo: a point at quarter 17.5 and 10 s at 120
            // bpm puts quarter 20 at 11.25 s.
            const auto t = (q - p.ppq) * 60.0 / p.bpm + p.time;
            // Only the first bar is numbered by position (quarter 16 in 4/4 is bar 5). Later ones
            // count on, so a change of metre never makes the numbers jump.
            const auto number = bars.empty() ? (int32_t) std::round (q / length) + 1 : bars.back().number + 1;
            // The length first stored assumes one tempo; the true gap replaces it, since the tempo
            // may change inside the bar. This must come before the limit check, or the last bar
            // would keep its estimate.
            if (! bars.empty())
                bars.back().length = t - bars.back().start;
            if (t > limit)
            {
                pastLimit = true;
                break;
            }

            bars.push_back ({ t, length * 60.0 / p.bpm, number, p.numerator });
            lastLaid = q;
        }
    }

    if (bars.empty())
        return grid;

    const auto& bar1 = bars.front();
    grid.on = true;
    grid.beatsPerBar = bar1.beatsPerBar;
    grid.beatLength = bar1.length / std::max (1, bar1.beatsPerBar);
    // Steps back to where bar 1 would start: bar 5 at 8 s with bars of 2 s gives 0.
    grid.origin = bar1.start - (bar1.number - 1) * bar1.length;
    return grid;
}

BarGrid barGrid (VelmoraVocalProcessor& track, BarGridCache& cache)
{
    const auto result = track.analysis.result();
    const auto userBeats = track.beatsPerBar.load();

    switch (track.tempoMode.load())
    {
        case 0:
            if (track.standalone)
                break;

            if (const auto count = track.tempoMap.changeCount(); count != 0)
            {
                const auto takeEnd = result != nullptr ? result->startTime + result->duration : 0.0;
                const auto end = std::max (takeEnd, track.playhead.load()) + kHorizonSeconds;
                // With the take ending at 200 s and the playhead before that, end is 320 and the
                // bars are laid to 920, so they last until the playhead passes 800 s or the count
                // changes.
                if (count != cache.tempoMapCountSeen || end > cache.gridValidUntil)
                {
                    // The count stored was read before the points, so a change arriving between
                    // the two reads makes the next call lay the bars again.
                    cache.tempoMapCountSeen = count;
                    cache.gridValidUntil = end + kCacheSeconds;
                    cache.grid = barsFromTempoPoints (track.tempoMap.points(), cache.gridValidUntil);
                }
                if (! cache.grid.bars.empty())
                    return cache.grid;
            }

            if (track.metreKnown.load())
            {
                const auto reported = track.hostBpm.load();
                const auto bpm = reported > 0.0 ? reported : 120.0;
                // The host's tempo counts quarters: 90 bpm in 6/8 gives six beats of 0.333 s.
                return { true, track.barStart.load(), (60.0 / bpm) * 4.0 / std::max (1, track.metreDenominator.load()),
                         std::max (1, track.metreNumerator.load()), {} };
            }
            break;

        case 2:
            return fixedGrid (result.get(), track.manualBpm.load(), userBeats);

        default:
            break;
    }

    return singingGrid (result.get(), userBeats);
}

BarGrid barGrid (VelmoraVocalProcessor& track)
{
    // A fresh cache has seen count 0, so recorded points are laid at each call.
    BarGridCache fresh;
    return barGrid (track, fresh);
}

std::vector<BarMark> BarGrid::barsIn (double a, double b) const
{
    std::vector<BarMark> out;
    // Written as a negation so that NaN is refused along with a reversed range.
    if (! (a <= b))
        return out;

    if (bars.empty())
    {
        const double length = beatsPerBar * beatLength;
        if (! (length > 0.0) || ! std::isfinite (length) || ! std::isfinite (origin))
            return out;
        // With origin 0 and bars of 2 s, the range 5 to 9 gives first = 1 and last = 6: bars 2 to
        // 7, starting at 2 to 12 s.
        const double first = std::floor ((a - origin) / length) - 1.0;
        const double last = std::ceil ((b - origin) / length) + 1.0;
        // Bar numbers are int32: a span whose bars cannot be numbered has none.
        constexpr double numberable = 2147483646.0;
        if (! (std::abs (first) < numberable) || ! (std::abs (last) < numberable))
            return out;
        out.reserve ((size_t) std::min (last - first + 1.0, (double) mostBarsIn));
        for (auto i = (int64_t) first; i <= (int64_t) last && out.size() < mostBarsIn; ++i)
            out.push_back ({ origin + (double) i * length, length, (int32_t) (i + 1), beatsPerBar });
        return out;
    }

    // The bars are in time order.
    const auto startsBy = [] (double t) { return [t] (const BarMark& bar) { return bar.start <= t; }; };
    const auto afterA = std::partition_point (bars.begin(), bars.end(), startsBy (a));
    // afterA is one past the last bar starting by a, so three back is two before that bar. With
    // bars each 2 s from 0 and a = 7, the list starts at the bar at 2 s.
    const auto from = std::distance (bars.begin(), afterA) >= 3 ? afterA - 3 : bars.begin();
    auto to = std::partition_point (afterA, bars.end(), startsBy (b));
    if (to != bars.end())
        ++to;
    // A list that is too long loses its late end; the bars around a are kept.
    if (to - from > (std::ptrdiff_t) mostBarsIn)
        to = from + (std::ptrdiff_t) mostBarsIn;
    out.assign (from, to);
    return out;
}
