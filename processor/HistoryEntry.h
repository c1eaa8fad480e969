#pragma once

#include "retune/HarmonyVoice.h"
#include "retune/NoteEdit.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AnalysisResult;
struct Syllables;

/*  One undo step of a track.

    Design notes
    - A step holds what the track showed when it was recorded: the notes (as
      the AnalysisResult and its Syllables, shared and never changed), the
      edit map, the selected notes, the harmony voices and the scale id (the
      processor's userKey: -1 for no scale chosen, read as chromatic).
    - The processor keeps the list (`history`, processor/UndoHistory.h, at
      most maxHistorySteps, oldest first) with the index of the step shown
      (`historyIndex`), so the history outlives the window; the editor
      records and steps through it (editor/History.h). The list keeps of
      each step's edit map only the entries that differ from its
      neighbours'. It is emptied when the track's analysis changes to a new
      take and by the state reader.
    - Message thread only, like the processor's history members. */
struct HistoryEntry
{
    std::shared_ptr<AnalysisResult> analysis; // the notes the step shows; may be null
    std::shared_ptr<Syllables> words;         // the syllables of those notes; may be null
    EditMap edits;
    std::vector<int> selection;
    std::vector<HarmonyVoice> harmonies; // filled from the track when the step is recorded
    int32_t scale = -1;                  // the track's scale id, filled the same way
};

/** The most steps a track keeps. */
constexpr size_t maxHistorySteps = 200;
