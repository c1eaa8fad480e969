#pragma once

#include "editor/HistoryEntry.h"
#include "noteeditor/NoteOps.h"
#include "retune/NoteEdit.h"

#include <vector>

struct AnalysisResult;
struct Retuned;

/*  The Match step's computations: a track shown tightened to a lead track
    that sings the same part, in time ("Tighten timing") or in the course
    of its pitch ("Follow pitch movement"). The editor's runMatch
    (editor/MatchStep.cpp) keeps the record each row starts from, throttles
    runs while a row is dragged and installs what these make.

    Design notes
    - Both kinds start from the record's `before` state every time, never
      from the previous run, so a row moved back and forth lands on the
      same notes and edits for the same value.
    - The warp (retune/MatchWarp.h) gives, per 10 ms frame of the track's
      take, the time of the lead on the host timeline that sounds the same.
    - Pure functions of their arguments (results are immutable shared
      objects); message thread. */

/** Each value replaced by the median of the positive values within 8
    frames either side (the element at count / 2 in ascending order), 0
    where there are none. */
std::vector<double> runningMedian (const std::vector<double>& values);

/** The warp read at sung time t (seconds from the track's take start):
    linear between frames, t + warp[0] before the first frame, slope 1
    past the last. warp must not be empty. */
double warpAt (const std::vector<double>& warp, double t) noexcept;

/** The timing kind: before's notes (with the words that belong to them,
    its edits and selection) moved from their sung times towards the lead's
    matching times by amount; unchanged when lead is null or no warp is
    found. The new result is marked edited. */
noteops::Applied matchTiming (const HistoryEntry& before, const AnalysisResult* lead, double amount);

/** The pitch kind on a copy of edits: each note of rendered (the track's
    notes as its Retuner renders them) with at least 5 frames where both it
    and the lead sing gets a drawn line that follows the lead at the note's
    whole-semitone interval to it, fully at amount 1, blended into its own
    slow course below. lead is the lead's published result, track the
    track's; leadRender, when not null, is the lead's render of its current
    notes, whose targets the lead's line then takes. False (edits untouched
    in meaning) when no note got a line or no warp was found. */
bool matchPitch (EditMap& edits, const AnalysisResult& lead, const AnalysisResult& track, const AnalysisResult& rendered,
                 const Retuned* leadRender, double amount);

/** How far the track's notes already sit towards the lead's matching times:
    the median of (start − sung start) ÷ (lead time − sung start) over the
    notes that sit 20 ms or more from the lead, clamped to 0 ... 1; −1 when
    no warp is found or no note counts. */
double timingEstimateOf (const AnalysisResult& track, const AnalysisResult& lead);
