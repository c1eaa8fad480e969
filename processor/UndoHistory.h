#pragma once

#include "processor/HistoryEntry.h"

#include <optional>
#include <utility>
#include <vector>

/*  A track's undo steps, oldest first (processor/HistoryEntry.h has the
    step).

    Design notes
    - Of a step's edit map the history keeps only what differs from its
      neighbours: one whole map, that of the step last read (the cursor),
      and between each two neighbouring steps the entries in which they
      differ, those of the side the cursor is not on (none where that side
      has no edit). Moving the cursor over a change swaps its entries with
      the map's, so the change then holds the side just left, and the map
      is the neighbour's exactly as recorded.
    - Everything else of a step is kept whole: the analysis and syllables
      (shared pointers), the selection, the harmony voices and the scale.
    - Reading a step walks the cursor to it: one change per step between.
    - Message thread only, like the processor's history members. */
class UndoHistory
{
public:
    size_t size() const noexcept { return steps.size(); }
    bool empty() const noexcept { return steps.empty(); }
    void clear();

    /** Step i as it was recorded, with its whole edit map. i < size(). */
    HistoryEntry operator[] (size_t i) const { return at (i); }
    HistoryEntry front() const { return at (0); }
    HistoryEntry back() const { return at (steps.size() - 1); }

    /** Step i with its whole edit map, valid until the history is next read
        or changed. i < size(). */
    const HistoryEntry& at (size_t i) const;

    /** Appends a step after the last. */
    void push_back (HistoryEntry step);
    /** Drops the steps from index first on. */
    void eraseFrom (size_t first);
    /** Drops the oldest step. */
    void eraseFront();

    /** Gives step i other notes (the note set it shows, made again). */
    void setNotes (size_t i, std::shared_ptr<AnalysisResult> analysis, std::shared_ptr<Syllables> words);

private:
    using Change = std::vector<std::pair<int, std::optional<NoteEdit>>>;

    /** Moves the cursor to step i, carrying the whole map there. */
    void moveTo (size_t i) const;
    /** Swaps the change's entries with the map's. */
    static void cross (EditMap& map, Change& change);

    // steps[cursor].edits is the whole map; the other steps' maps are empty.
    mutable std::vector<HistoryEntry> steps;
    // changes[i] lies between steps i and i + 1.
    mutable std::vector<Change> changes;
    mutable size_t cursor = 0;
};
