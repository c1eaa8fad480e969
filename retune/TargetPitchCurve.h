#pragma once

#include "retune/NotePlan.h"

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
