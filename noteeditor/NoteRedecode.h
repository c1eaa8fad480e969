#pragma once

#include "core/AnalysisResult.h"
#include "retune/NoteEdit.h"

#include <memory>

/*  Decoding a take's notes again at another separation: the note model's
    probabilities and the pitch line that the analysis kept give a new note
    set, and the edits of the old notes go to the new notes they mostly
    cover. Pure functions of their arguments: the editor runs the decoding
    in a job of its own and the carrying on the message thread. */
namespace noteops
{
/** The result keeps what a new decoding needs: the note model's
    probabilities and a pitch line. Any thread. */
bool canRedecode (const AnalysisResult& result) noexcept;

/** A copy of result whose notes are decoded again with its decoding
    settings scaled for separation s (their MIDI notes voted from the
    intended notes when the result keeps them), recording s, sitting where
    they were sung and marked edited; null when the result cannot be decoded
    again (the probabilities do not fit the line). Any thread. */
std::shared_ptr<AnalysisResult> redecoded (const AnalysisResult& result, double s);

/** The edits of before's notes carried to after's: new note i takes the
    edit of the old note it overlaps most (the first of equals) when that
    overlap is more than half of its own length. Any thread. */
EditMap carriedEdits (const AnalysisResult& before, const AnalysisResult& after, const EditMap& edits);
} // namespace noteops
