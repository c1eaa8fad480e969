#pragma once

#include "processor/HistoryEntry.h"
#include "retune/NoteEdit.h"

#include <memory>

struct AnalysisResult;
class VelmoraVocalProcessor;

/*  The state of one row of the Match step ("Tighten timing" or "Follow
    pitch movement"). Every run of the row starts from `before`, the track
    as it was when the record was begun, so moving the row back and forth
    lands on the same notes for the same value. The record stays current
    while the track shown, the lead, the published result and the edit map
    are the ones its last run left (VelmoraVocalEditor::matchStillCurrent);
    otherwise the next run begins it again. Empty until the row is used.
    Message thread. */
struct MatchRecord
{
    VelmoraVocalProcessor* track = nullptr; // the track shown when the record was begun
    VelmoraVocalProcessor* lead = nullptr;  // the lead track then
    HistoryEntry before;                    // what every run starts from (no voices, scale -1)
    std::shared_ptr<AnalysisResult> appliedAnalysis; // the published result right after the last run
    EditMap appliedEdits;                   // the note view's edits right after the last run
    HistoryEntry after;                     // what the last timing run made; empty for the pitch row
    double amount = 0.0;                    // the row value of the last call, 0 ... 1
    double lastRunMs = 0.0;                 // high-resolution milliseconds of the last run
};
