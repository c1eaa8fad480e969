/*
 * Builds the tempo and metre events of an exported file together with a function that maps
 * timeline seconds to ticks on the same grid. midiTimeBase picks the source and hands over to one
 * of three builders. Each builder first settles where tick 0 lies, using the reference time, then
 * derives both events and converter from that one origin; changing it for only one of them would
 * shift the notes against the bars. Times before tick 0 land on tick 0.
 */
#include "persistence/MidiTimeBase.h"

#include "core/Settings.h"
#include "processor/BarGrid.h"
#include "processor/VelmoraVocalProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kTicks = kMidiTicksPerQuarter;

/** A tempo event; three bytes carry at most 0xFFFFFF microseconds, so a
    slower tempo is written as the slowest the event can say. */
juce::MidiMessage tempoAt (double tick, long microsecondsPerQuarter)
{
    // The upper limit is about 3.58 bpm.
    const auto micros = (int) std::clamp (microsecondsPerQuarter, 1L, 0xFFFFFFL);
    return juce::MidiMessage (juce::MidiMessage::tempoMetaEvent (micros), tick);
}

juce::MidiMessage metreAt (double tick, int numerator, int denominator)
{
    return juce::MidiMessage (juce::MidiMessage::timeSignatureMetaEvent (numerator, denominator), tick);
}

bool hasValue (double t) noexcept { return ! std::isnan (t); }

/** t - from over a span, 0 for a span that is not positive. */
double shareOf (double t, double from, double span) noexcept { return span > 0.0 ? (t - from) / span : 0.0; }

/** The index of the last point at or before t, 0 when none is (the points
    are in time order). */
size_t pointAt (const std::vector<TempoPoint>& points, double t) noexcept
{
    // Of several points at the same time the last one wins.
    const auto after = std::upper_bound (points.begin(), points.end(), t,
                                         [] (double time, const TempoPoint& p) { return time < p.time; });
    return after == points.begin() ? 0 : (size_t) (after - points.begin() - 1);
}

/** TempoMap::beatsAt over time-ordered points, found by bisection. */
double quarterAt (const std::vector<TempoPoint>& points, double t) noexcept
{
    // Before the first point its tempo is carried backwards. With a point at 10 s, quarter 20 and
    // 120 bpm, 11 s gives quarter 22. The points must not be empty.
    const auto& p = points[pointAt (points, t)];
    return (t - p.time) * p.bpm / 60.0 + p.ppq;
}
} // namespace

MidiTimeBase dawTimeBase (std::vector<TempoPoint> points, const std::vector<TempoPoint>& segments, double reference)
{
    jassert (! points.empty() && ! segments.empty());

    // Whole bars (of the first segment's metre) by which tick 0 moves before
    // the DAW's quarter 0, so that the first note is not before it.
    double shift = 0.0;
    if (hasValue (reference))
    {
        // In 4/4 a first note at quarter -5 moves the shift to -4, then to -8, and the note lands
        // 3 quarters in, at tick 2880. The loop stops at 1000 bars, so a far-off reference cannot
        // keep it running.
        const auto k = quarterAt (points, reference);
        const auto bar = segments.front().numerator * 4.0 / segments.front().denominator;
        if (k < -1e-6)
            while (shift > -1000.0 * bar)
            {
                shift -= bar;
                if (! (shift - 1e-6 > k))
                    break;
            }
    }

    const auto ticksOf = [shift] (double quarters) { return std::max (0.0, std::round ((quarters - shift) * kTicks)); };

    MidiTimeBase base;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        // The first segment always goes to tick 0 with both a tempo and a metre, whatever its own
        // position, so the file has both from its start.
        const auto& s = segments[i];
        double tick = 0.0;
        bool metreChanged = i == 0;
        if (i > 0)
        {
            tick = ticksOf (s.ppq);
            metreChanged = segments[i - 1].differsInMetre (s);
            if (metreChanged)
            {
                // A new metre counts from its bar start when that lies after
                // the point recorded before the segment.
                const auto at = std::lower_bound (points.begin(), points.end(), s.time,
                                                  [] (const TempoPoint& p, double time) { return p.time < time; });
                // If the point before lies at quarter 15.9 and the segment starts at 16.02 in a
                // bar from 16, the event goes to 16, tick 15360 without a shift. With no earlier
                // point, the bar start is taken. A tempo change in the same segment moves along.
                const auto before = at == points.begin() ? -1e300 : std::prev (at)->ppq;
                if (s.barStartPpq > before)
                    tick = ticksOf (s.barStartPpq);
            }
        }

        if (i == 0 || std::abs (s.bpm - segments[i - 1].bpm) > 1e-6)
            base.events.push_back (tempoAt (tick, std::lround (60000000.0 / s.bpm)));
        if (metreChanged)
            base.events.push_back (metreAt (tick, s.numerator, s.denominator));
    }

    // The points are moved only here, after the loop has searched them for the last time.
    base.toTicks = [points = std::move (points), ticksOf] (double t) { return ticksOf (quarterAt (points, t)); };
    return base;
}

MidiTimeBase singerTimeBase (const std::vector<BarMark>& bars, int beatsPerBar, double reference)
{
    jassert (! bars.empty());
    const auto o = std::max (1, beatsPerBar);

    // From the song's first bar, or the bar before it when the reference
    // time comes earlier.
    size_t k = 0;
    // There is no break, so the last bar numbered 1 is taken; with none, the first bar in the
    // list.
    for (size_t i = 0; i < bars.size(); ++i)
        if (bars[i].number == 1)
            k = i;
    if (k > 0 && hasValue (reference) && reference < bars[k].start - 1e-6)
        --k;

    std::vector<double> beats;
    beats.reserve ((bars.size() - k) * (size_t) o + 1);
    // A bar from 1.0 s, 2.0 s long with 4 beats, gives 1.0, 1.5, 2.0 and 2.5. The end of the last
    // bar is added after the loop to close its last beat, so there are at least two entries.
    for (size_t i = k; i < bars.size(); ++i)
        for (int n = 0; n < o; ++n)
            beats.push_back (bars[i].start + n * bars[i].length / o);
    beats.push_back (bars.back().start + bars.back().length);

    MidiTimeBase base;
    base.events.reserve (beats.size());
    for (size_t i = 0; i + 1 < beats.size(); ++i)
    {
        // The minimum of 1 ms keeps the division below valid when beats coincide or run backwards.
        const auto d = std::max (beats[i + 1] - beats[i], 0.001);
        base.events.push_back (tempoAt (kTicks * (double) i, std::lround (60000000.0 / (60.0 / d))));
    }
    // The denominator is 4 because each sung beat is written as a quarter note.
    base.events.push_back (metreAt (0.0, o, 4));

    base.toTicks = [beats = std::move (beats)] (double t)
    {
        const auto n = beats.size();
        if (t <= beats[0])
            return 0.0;
        // Past the last beat its length is carried on: with the beats above, 4.0 s is 2 beats
        // after 3.0 s, so beat 6, tick 5760.
        if (t >= beats[n - 1])
            return (shareOf (t, beats[n - 1], beats[n - 1] - beats[n - 2]) + (double) (n - 1)) * kTicks;
        // The two returns above guarantee a beat on both sides of t. 1.75 s is halfway through
        // beat 1 and gives tick 1440.
        const auto j = (size_t) (std::upper_bound (beats.begin(), beats.end(), t) - beats.begin() - 1);
        return ((double) j + shareOf (t, beats[j], beats[j + 1] - beats[j])) * kTicks;
    };
    return base;
}

MidiTimeBase steadyTimeBase (const BarGrid& grid, int denominator, double reference)
{
    const auto m = std::max (denominator, 1);
    // An eighth-note beat of 0.25 s makes a quarter of 0.5 s, thus 120 bpm and 480 ticks a beat.
    const auto quarter = grid.on ? m * grid.beatLength * 0.25 : 0.5;
    const auto bpm = 60.0 / quarter;

    double origin = 0.0;
    if (grid.on)
    {
        origin = grid.origin;
        // The origin moves back by one bar at most; times still before it go to tick 0.
        if (hasValue (reference) && reference < origin - 1e-6)
            origin -= grid.beatsPerBar * grid.beatLength;
    }

    MidiTimeBase base;
    base.events.push_back (tempoAt (0.0, (long) (60000000.0 / bpm)));
    if (grid.on)
        base.events.push_back (metreAt (0.0, grid.beatsPerBar, m));

    base.toTicks = [origin, quarter] (double t) { return std::max (0.0, (t - origin) * kTicks / quarter); };
    return base;
}

MidiTimeBase midiTimeBase (VelmoraVocalProcessor& track, const AnalysisResult& result, double reference)
{
    const auto mode = track.tempoMode.load();
    const bool dawEligible = mode == 0 && ! track.standalone;

    if (dawEligible)
    {
        auto points = track.tempoMap.points();
        const auto segments = track.tempoMap.segments();
        if (! points.empty() && ! segments.empty())
            return dawTimeBase (std::move (points), segments, reference);
    }

    // A DAW metre without a usable tempo map rules out the sung beats and leads to the steady
    // base, which then takes the DAW's denominator.
    const bool dawMetre = dawEligible && track.metreKnown.load();
    if (mode != 2 && ! dawMetre && Settings::instance().getBool ("midiTempoMap"))
    {
        const auto userBeats = track.beatsPerBar.load();
        const auto bars = barsFromSinging (result, userBeats);
        // The beat count passed on follows the same choice as the bars: the user's when set, else
        // the analysed one, at least 1.
        if (! bars.empty())
            return singerTimeBase (bars, userBeats >= 1 ? userBeats : std::max (1, result.tempo.beatsPerBar), reference);
    }

    int denominator = 4;
    if (dawMetre)
        denominator = track.metreDenominator.load();
    else if (result.tempo.valid && mode != 2)
        denominator = result.tempo.beatUnit;
    return steadyTimeBase (barGrid (track), denominator, reference);
}
