#pragma once

#include "core/AnalysisResult.h"

#include <memory>
#include <vector>

/*  A result's note set: its notes with their sung times and the separation
    they were decoded with. What was measured of the take itself (the pitch
    line, the pictures) is not part of it. Pure functions; any thread. */

/** Whether the two note lists are equal, field by field. */
bool sameNotes (const std::vector<Note>& a, const std::vector<Note>& b) noexcept;

/** Whether b holds a's note set: the same take with the same notes, sung
    times and separation, as a copy republished with pictures does. */
bool sameNoteSet (const AnalysisResult& a, const AnalysisResult& b) noexcept;

/** A copy of base holding from's note set with its notes-edited mark, so
    that what was measured of base's take stays. */
std::shared_ptr<AnalysisResult> withNoteSetOf (const AnalysisResult& base, const AnalysisResult& from);

/** The notes of `to` that the selected notes of `from` (indices, in their
    order) are again: for each, the first note of `to` starting and lasting
    within 0.1 ms of it; one not found (or an index outside `from`) is left
    out. With both lists in start order it walks them together, else it
    searches `to` for each. */
std::vector<int> carriedSelection (const std::vector<Note>& from, const std::vector<Note>& to, const std::vector<int>& selection);
