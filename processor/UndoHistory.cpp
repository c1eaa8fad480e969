/*
 * Walks a chain of undo steps in which only the step under the cursor has its edit map filled in.
 * Reading, appending and trimming share one walk, which carries that map along and exchanges
 * entries with the stored differences it passes. Even a const read therefore rearranges the
 * storage, and trimming first brings the cursor onto a step that stays.
 */
#include "processor/UndoHistory.h"

#include <cassert>

void UndoHistory::clear()
{
    steps.clear();
    changes.clear();
    cursor = 0;
}

const HistoryEntry& UndoHistory::at (size_t i) const
{
    assert (i < steps.size());
    moveTo (i);
    return steps[i];
}

// Its own inverse, so one routine serves both directions. Map {1: A, 2: B} crossed with change {1:
// X, 2: none} leaves map {1: X} and change {1: A, 2: B}; crossing again restores both.
void UndoHistory::cross (EditMap& map, Change& change)
{
    for (auto& [note, edit] : change)
    {
        const auto found = map.find (note);
        if (edit.has_value())
        {
            if (found != map.end())
            {
                std::swap (found->second, *edit);
            }
            else
            {
                map.emplace (note, std::move (*edit));
                edit.reset();
            }
        }
        else if (found != map.end())
        {
            edit = std::move (found->second);
            map.erase (found);
        }
    }
}

void UndoHistory::moveTo (size_t i) const
{
    while (cursor < i)
    {
        auto map = std::move (steps[cursor].edits);
        steps[cursor].edits = {};
        cross (map, changes[cursor]);
        steps[++cursor].edits = std::move (map);
    }
    while (cursor > i)
    {
        auto map = std::move (steps[cursor].edits);
        steps[cursor].edits = {};
        cross (map, changes[--cursor]);
        steps[cursor].edits = std::move (map);
    }
}

void UndoHistory::push_back (HistoryEntry step)
{
    if (steps.empty())
    {
        steps.push_back (std::move (step));
        cursor = 0;
        return;
    }

    moveTo (steps.size() - 1);
    // The change to the new step holds the last step's side of each entry in which they differ.
    auto& before = steps[cursor].edits;
    const auto& after = step.edits;
    Change change;
    auto b = before.begin();
    auto a = after.begin();
    // Merges both maps in ascending note order: from {1: A, 2: B} to {2: C, 3: D} the change gets
    // 1: A, 2: B and 3: none.
    while (b != before.end() || a != after.end())
    {
        if (a == after.end() || (b != before.end() && b->first < a->first))
        {
            change.emplace_back (b->first, std::move (b->second));
            ++b;
        }
        else if (b == before.end() || a->first < b->first)
        {
            change.emplace_back (a->first, std::nullopt);
            ++a;
        }
        else
        {
            if (! (b->second == a->second))
                change.emplace_back (b->first, std::move (b->second));
            ++a;
            ++b;
        }
    }
    before.clear();
    change.shrink_to_fit();
    changes.push_back (std::move (change));
    steps.push_back (std::move (step));
    cursor = steps.size() - 1;
}

void UndoHistory::eraseFrom (size_t first)
{
    if (first >= steps.size())
        return;
    if (first == 0)
    {
        clear();
        return;
    }
    // Resizing first could destroy the only whole map. With 5 steps, cursor 4 and first 3, the
    // cursor goes to 2, and 3 steps with 2 changes remain.
    moveTo (std::min (cursor, first - 1));
    steps.resize (first);
    changes.resize (first - 1);
}

void UndoHistory::eraseFront()
{
    if (steps.size() <= 1)
    {
        clear();
        return;
    }
    // Carries the whole map off the step about to go; a cursor of at least 1 also keeps the
    // decrement below from wrapping.
    moveTo (std::max<size_t> (cursor, 1));
    steps.erase (steps.begin());
    changes.erase (changes.begin());
    --cursor;
}

void UndoHistory::setNotes (size_t i, std::shared_ptr<AnalysisResult> analysis, std::shared_ptr<Syllables> words)
{
    assert (i < steps.size());
    steps[i].analysis = std::move (analysis);
    steps[i].words = std::move (words);
}
