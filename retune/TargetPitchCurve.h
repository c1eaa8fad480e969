#pragma once

#include "retune/NotePlan.h"

#include <cstdint>
#include <vector>

/*  The target pitch curve: frame by frame on the 10 ms grid of edited time,
    what the re-sung take must do, from the sung pitch frames and the render
    plan.

    Design notes
    - Each voiced stretch of a planned note is taken apart into its attack
      and release, a slow centre line, a sinusoidal vibrato and a fast
      jitter; the edit scales or moves the parts. With every scale at 1 and
      no offset the target equals the sung pitch, attack, release, vibrato
      and jitter included.
    - A retune-speed filter, bridging and raised-cosine crossfades at note
      boundaries keep the target continuous; hard tune, drawn pitch lines,
      formant spreading and the level curve are laid on top.
    - Bridging fills only the voiced frames that belong to no note (a scoop,
      a gap, a tail): they move with the edited notes around them. The
      frames of a note without an edit keep their sung pitch, also where it
      is sung legato into an edited one (the records' neighbour times tell
      them apart); the crossfade at the edited note's edge is the glide.
    - Later records of the plan overwrite what earlier ones wrote on shared
      frames.
    - The curve is local: a record reaches its own frames, the voiced runs
      they lie in (bridging, crossfades, hard tune and the retune filter
      work run by run) and 33 frames beyond (the formant spread, the fade
      tail, a drawn line's smoothing). The frames of a part of the take come
      out of the part alone, once the part is closed: grown until no voiced
      run and no record's span crosses its ends, and then made from the
      records that meet it. targetPitchCurveFrames gives the curves of a few
      frames so, bit for bit as the whole take gives them.
    - Pure: the Retuner threads, the audition thread and the message thread
      run it at the same time on their own data. The per-note working lists
      are sized to the note's span, not to the take. */

/** A copy of the plan with every value in the range the curve works in:
    non-finite values take their defaults, infinite line points become NaN,
    a span that is not finite or runs backwards becomes [0, 0). */
std::vector<NotePlan> planLimits (const std::vector<NotePlan>& plan);

/** The five curves of n = sungHz.size() frames (sung f0 in Hz, 0 unvoiced):
    the pitch to sing in Hz, whether the render must change the frame, the
    share of the sung vibrato that stays, the formant shift in semitones and
    the level change in dB. Every output is resized to n and reset. With an
    empty plan the outputs are the sung pitch, 0, 1, 0 and 0. */
void targetPitchCurve (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan,
                       std::vector<double>& targetHz, std::vector<char>& changed, std::vector<double>& vibratoKeep,
                       std::vector<double>& formantShift, std::vector<double>& gainDb);

/** targetPitchCurve without the formant and level curves, for the callers
    that only sing or draw the pitch. */
void targetPitchCurveOf (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan,
                         std::vector<double>& targetHz, std::vector<char>& changed, std::vector<double>& vibratoKeep);

/** A range of frames [first, end) of the 10 ms grid. */
struct FrameRange
{
    int64_t first = 0, end = 0;

    bool empty() const noexcept { return first >= end; }
    bool operator== (const FrameRange&) const = default;
};

/** The ranges sorted, without the empty ones, and those that meet or
    touch joined into one. */
std::vector<FrameRange> joinedRanges (std::vector<FrameRange> ranges);

/** The frames of a record's span on a take of n frames: those the curve
    lays it on; empty for a span that is not finite or runs backwards. */
FrameRange recordFrames (const NotePlan& record, int64_t n);

/** The frames of the take whose curve values records with these spans
    (recordFrames) reach in plan, sorted and apart: the closed part around
    each span and 33 frames either side. Whatever records with these spans
    hold, the curves outside these frames stay as they are when the records
    are put into the plan, taken out or changed: for a change, give the
    spans before it with the plan before it, and those after it with the
    plan after it. */
std::vector<FrameRange> curveReach (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan, std::vector<FrameRange> spans);

/** The five curves of targetPitchCurve at the frames [first, end) (limited
    to 0 ... n), bit for bit as the whole take gives them there, made from
    the records of plan that reach them. Each output is resized to the
    frames' count and holds frame first + i at i. */
void targetPitchCurveFrames (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan, FrameRange frames,
                             std::vector<double>& targetHz, std::vector<char>& changed, std::vector<double>& vibratoKeep,
                             std::vector<double>& formantShift, std::vector<double>& gainDb);

/** The level curve (gainDb of targetPitchCurve) alone at the frames [first,
    end), bit for bit: it needs only the records' spans, levels and fades and
    the voiced frames, none of the pitch work. */
void targetLevelCurveFrames (const std::vector<double>& sungHz, const std::vector<NotePlan>& plan, FrameRange frames,
                             std::vector<double>& gainDb);
