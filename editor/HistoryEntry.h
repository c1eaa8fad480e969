#pragma once

#include "retune/NoteEdit.h"

#include <memory>
#include <vector>

struct AnalysisResult;
struct Note;

/*  One undo step of a track, made and used by the editor; the processor
    holds the list. */
struct HistoryEntry
{
    std::shared_ptr<std::vector<float>> take;
    std::shared_ptr<AnalysisResult> analysis;
    EditMap edits;
    std::vector<float> values;
    std::vector<Note> notes;
    int index = 0;
};
