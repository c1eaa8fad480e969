#pragma once

#include "noteeditor/NoteOps.h"
#include "processor/HistoryEntry.h"
#include "retune/NoteEdit.h"

#include <memory>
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
    - Finding the warp is the heavy part (two timbre feature sets and a
      banded alignment: about 0.1 s for a 10-minute take), and it depends
      only on the two results, which never change once published. So the
      editor keeps the warp of the last pair (MatchWarpCache): every run of
      a drag and the timing row's estimate reuse it, and only a new note
      set on either track computes it again.
    - Pure functions of their arguments (results are immutable shared
      objects); message thread. */

/** The warp of one track's result to one lead's result, kept while both
    are the same objects. Message thread. */
class MatchWarpCache
{
public:
    /** The warp of track to lead (retune/MatchWarp.h), computed only when
        either differs from the pair of the last call. */
    const std::vector<double>& warpOf (const std::shared_ptr<AnalysisResult>& track, const std::shared_ptr<AnalysisResult>& lead);

private:
    std::weak_ptr<const AnalysisResult> trackSeen, leadSeen;
    std::vector<double> warp;
    bool valid = false;
};

/** Each value replaced by the median of the positive values within 8
    frames either side (the element at count / 2 in ascending order), 0
    where there are none. */
std::vector<double> runningMedian (const std::vector<double>& values);

/** The timing kind: before's notes (with the words that belong to them,
    its edits and selection) moved from their sung times towards the lead's
    matching times (warp, of before's result to the lead's) by amount;
    unchanged when the warp is empty. The new result is marked edited. */
noteops::Applied matchTiming (const HistoryEntry& before, const std::vector<double>& warp, double amount);

/** The pitch kind on a copy of edits: each note of rendered (the track's
    notes as its Retuner renders them) with at least 5 frames where both it
    and the lead sing gets a drawn line that follows the lead at the note's
    whole-semitone interval to it, fully at amount 1, blended into its own
    slow course below. lead is the lead's published result and warp that
    of the track's published result to it; leadRender, when not null, is
    the lead's render of its current notes, whose targets the lead's line
    then takes. False when no note got a line or the warp is empty. */
bool matchPitch (EditMap& edits, const AnalysisResult& lead, const std::vector<double>& warp, const AnalysisResult& rendered,
                 const Retuned* leadRender, double amount);

/** How far the track's notes already sit towards the lead's matching times:
    the median of (start − sung start) ÷ (lead time − sung start) over the
    notes that sit 20 ms or more from the lead, clamped to 0 ... 1; −1 when
    the warp (of track to the lead) is empty or no note counts. */
double timingEstimateOf (const AnalysisResult& track, const std::vector<double>& warp);
