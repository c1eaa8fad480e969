#pragma once

#include "retune/NoteEdit.h"

#include <utility>

/** The entry of note in edits, made (default) when missing, and whether it
    was made. from is where a walk over ascending notes stands: the entry
    after the last one it visited (begin at the start), so that ascending
    notes walk the map once; a note below one visited before is looked up.
    Any thread, on a map no other thread touches. */
inline std::pair<EditMap::iterator, bool> editOfNote (EditMap& edits, EditMap::iterator from, int note)
{
    if (from != edits.begin() && std::prev (from)->first >= note)
        from = edits.lower_bound (note);
    while (from != edits.end() && from->first < note)
        ++from;
    if (from != edits.end() && from->first == note)
        return { from, false };
    return { edits.emplace_hint (from, note, NoteEdit {}), true };
}
