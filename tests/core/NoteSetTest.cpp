#include "core/NoteSet.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
/** The selection carried as a search from the front of `to` for each selected note finds it. */
std::vector<int> searchedSelection (const std::vector<Note>& from, const std::vector<Note>& to, const std::vector<int>& selection)
{
    std::vector<int> out;
    for (const int i : selection)
    {
        if (i < 0 || i >= (int) from.size())
            continue;
        for (size_t j = 0; j < to.size(); ++j)
            if (std::abs (to[j].start - from[(size_t) i].start) < 0.0001 && std::abs (to[j].duration - from[(size_t) i].duration) < 0.0001)
            {
                out.push_back ((int) j);
                break;
            }
    }
    return out;
}

Note at (double start, double duration) { return { start, duration, 60, 90, 60.0, 1 }; }
} // namespace

TEST (NoteSet, TheCarriedSelectionIsWhatASearchOfTheNewNotesFinds)
{
    // Touching notes, a run of short ones and a long one.
    const std::vector<Note> notes { at (0.0, 0.5), at (0.5, 0.5), at (1.0, 0.1), at (1.1, 0.1), at (1.2, 0.1), at (1.3, 2.0), at (3.3, 0.4) };
    auto shifted = notes;
    shifted[3].start += 0.05; // now overlapping its neighbour, still in start order
    auto split = notes;
    split[5].duration = 1.0;
    split.insert (split.begin() + 6, at (2.3, 1.0));
    auto removed = notes;
    removed.erase (removed.begin() + 1);
    auto twins = notes;
    twins.insert (twins.begin() + 2, at (1.0, 0.1)); // the first of equal notes is the one found
    auto withinMargin = notes;
    withinMargin[4].start += 0.00009;
    withinMargin[6].duration -= 0.0002;
    auto unsorted = notes;
    std::swap (unsorted[0], unsorted[6]);

    struct Case
    {
        const char* what;
        const std::vector<Note>& to;
    };
    const Case cases[] = { { "shift", shifted },    { "split", split },          { "removal", removed },
                           { "equal notes", twins }, { "margin", withinMargin }, { "not in start order", unsorted } };
    const std::vector<std::vector<int>> selections { { 0, 1, 2, 3, 4, 5, 6 }, { 6, 3, 0, 5 }, { 3 }, { 2, 2, -1, 9, 4 }, {} };
    for (const auto& c : cases)
        for (const auto& selection : selections)
            EXPECT_EQ (carriedSelection (notes, c.to, selection), searchedSelection (notes, c.to, selection)) << c.what;

    EXPECT_EQ (carriedSelection (notes, shifted, { 0, 1, 2, 3, 4, 5, 6 }), (std::vector<int> { 0, 1, 2, 4, 5, 6 }));
    EXPECT_EQ (carriedSelection (notes, split, { 4, 5, 6 }), (std::vector<int> { 4, 7 }));
}
