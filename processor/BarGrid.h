#pragma once

#include <cstdint>
#include <vector>

struct AnalysisResult;
struct TempoPoint;
class VelmoraVocalProcessor;

/*  Where the bars and beats of a track fall on its timeline.

    The ruler, the note view's snapping, the status line's bar readout and
    the MIDI export all ask the same question: where do bars start? A track
    answers from one of three sources, chosen by its bars-from mode
    (VelmoraVocalProcessor::tempoMode):
    - 0, the DAW's tempo: the tempo map the audio thread learnt from the
      host's playhead, laid out as explicit bars; without a recorded map the
      host's last reported tempo and metre as a steady grid. The standalone
      program has no DAW, so there this mode reads the singing.
    - 1, the singing: the analysis' tempo, with bars that follow the sung
      beat times when the analysis kept at least four of them.
    - 2, a fixed tempo: the user's tempo from the take's downbeat (or its
      first note).
    A source with nothing to offer falls back to the singing, and the
    singing without a tempo gives no grid.

    Laying bars over the DAW's tempo map walks every recorded point and up
    to twelve minutes past the take, so the caller keeps a BarGridCache: the
    grid is laid again only when the map records new points or the needed
    horizon passes what the cache holds. The steady grids are cheap and are
    made at every call.

    Message thread only (the functions read the published analysis and the
    tempo map's points, which allocate). */

/** One bar on the timeline. */
struct BarMark
{
    double start = 0.0;      // seconds on the timeline
    double length = 0.0;     // seconds, up to the next bar's start
    int32_t number = 0;      // 1 = the song's first bar; earlier bars count 0, -1, ...
    int32_t beatsPerBar = 4;

    bool operator== (const BarMark&) const = default;
};

/** A track's bars: steady (origin, beat length, beats a bar) when `bars` is
    empty, else the explicit bar list. */
struct BarGrid
{
    bool on = false;         // false: no grid, the ruler shows no bars
    double origin = 0.0;     // seconds on the timeline of a bar start (bar 1 of a steady grid)
    double beatLength = 0.5; // seconds
    int32_t beatsPerBar = 4;
    std::vector<BarMark> bars;

    /** The most bars barsIn hands out. */
    static constexpr size_t mostBarsIn = 100000;

    /** The bars that cover a ... b (at most mostBarsIn). A steady grid lays
        them from the bar before a's to the bar after b's; an explicit list
        gives its bars from two before the last one starting at or before a
        up to the first one starting after b. Pure; the message thread
        calls it for the ruler and for snapping. */
    std::vector<BarMark> barsIn (double a, double b) const;

    bool operator== (const BarGrid&) const = default;
};

/** What the DAW-map grid was last laid for. The editor keeps one per shown
    track; clearing tempoMapCountSeen makes the next barGrid lay it again. */
struct BarGridCache
{
    BarGrid grid;
    int32_t tempoMapCountSeen = 0; // the tempo map's change count the grid was laid for
    double gridValidUntil = 0.0;   // seconds on the timeline the grid's bars reach
};

/** The bars of the singing: bar 1 begins at the beat time nearest the
    analysed downbeat, bars are beatsPerBar beats long (<= 0: the analysed
    beats a bar), beat times continue before the first and after the last
    at the spacing of the nearest two. Empty unless the result found a tempo
    and holds at least four beat times. */
std::vector<BarMark> barsFromSinging (const AnalysisResult& result, int32_t beatsPerBar);

/** The explicit bars of the DAW's tempo points (in time order) up to limit
    seconds, with the steady values of the first bar; off when no bar falls
    before the limit. Points with a tempo of 0 or less, a beat unit below 1
    or no beats to a bar are skipped. */
BarGrid barsFromTempoPoints (const std::vector<TempoPoint>& points, double limit);

/** The bar grid of the track, laying the DAW-map bars again into cache when
    they are stale. */
BarGrid barGrid (VelmoraVocalProcessor& track, BarGridCache& cache);

/** The bar grid of the track without a kept cache (the exports). */
BarGrid barGrid (VelmoraVocalProcessor& track);
