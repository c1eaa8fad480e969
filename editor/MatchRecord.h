#pragma once

#include "editor/HistoryEntry.h"
#include "retune/NoteEdit.h"

#include <juce_core/juce_core.h>

#include <memory>

struct AnalysisResult;
class VelmoraVocalProcessor;

/*  The state of one row of the Match step ("Tighten timing" or "Follow
    pitch movement"): the track and lead it was begun for, the notes and
    edits every run of the row starts from, and what the last run left, so
    that moving the row again starts from the same point and the editor
    can tell whether the track still shows that run
    (VelmoraVocalEditor::matchStillCurrent). Empty until the row is used.
    Message thread. */
struct MatchRecord
{
    explicit MatchRecord (juce::String rowName) : name (std::move (rowName)) {}

    juce::String name;
    VelmoraVocalProcessor* track = nullptr; // the track shown when the record was begun
    VelmoraVocalProcessor* lead = nullptr;  // the lead track then
    HistoryEntry before;                    // what every run starts from
    std::shared_ptr<AnalysisResult> appliedAnalysis; // current right after the last run
    EditMap appliedEdits;                   // the note view's edits right after the last run
    HistoryEntry after;                     // what the last timing run made
    double amount = 0.0;                    // the row value of the last call, 0 ... 1
    double lastRunMs = 0.0;                 // high-resolution clock of the last run
};
