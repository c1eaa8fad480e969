#pragma once

#include "retune/HarmonyVoice.h"
#include "retune/NoteEdit.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AnalysisResult;
struct Note;
struct Syllables;

/*  One undo step of a track, made and used by the editor; the processor
    holds the list. A step shows a note set (analysis and the words fitted
    to it), its edit map and selection, and the track's harmony voices and
    scale id as they stood when it was recorded. */
struct HistoryEntry
{
    std::shared_ptr<AnalysisResult> analysis;
    std::shared_ptr<Syllables> words;
    EditMap edits;
    std::vector<int> selection;
    std::vector<HarmonyVoice> harmonies;
    int32_t scale = -1;

    std::shared_ptr<std::vector<float>> take;
    std::vector<float> values;
    std::vector<Note> notes;
    int index = 0;
};
