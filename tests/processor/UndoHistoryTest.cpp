#include "processor/UndoHistory.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
EditMap mapOf (std::initializer_list<std::pair<int, double>> cents)
{
    EditMap map;
    for (const auto& [note, c] : cents)
        map[note].cents = c;
    return map;
}
} // namespace

TEST (UndoHistory, EveryStepReadsAsTheWholeMapItWasRecordedWith)
{
    EditMap pen = mapOf ({ { 1, 5.0 } });
    pen[3].penLine = { 60.0f, NAN, 61.5f };
    pen[3].penFirstFrame = 40;
    // One note edit, a selection edit, a pen line, edits taken off, every note moved, none left.
    const std::vector<EditMap> maps { {},
                                      mapOf ({ { 1, 5.0 } }),
                                      mapOf ({ { 0, 20.0 }, { 1, 25.0 }, { 2, 20.0 } }),
                                      pen,
                                      mapOf ({ { 3, 1.0 } }),
                                      mapOf ({ { 0, 100.0 }, { 1, 100.0 }, { 2, 100.0 }, { 3, 100.0 }, { 4, 100.0 } }),
                                      mapOf ({ { 0, 100.0 }, { 1, 100.0 }, { 2, 100.0 }, { 3, 100.0 }, { 4, 100.0 } }),
                                      {} };
    UndoHistory history;
    std::vector<HistoryEntry> full; // what a history of whole copies holds
    for (size_t i = 0; i < maps.size(); ++i)
    {
        HistoryEntry step;
        step.edits = maps[i];
        step.selection = { (int) i };
        step.scale = (int32_t) i;
        full.push_back (step);
        history.push_back (std::move (step));
    }

    const auto same = [&] (const char* when) {
        ASSERT_EQ (history.size(), full.size()) << when;
        // Back, forth and jumping, as undo, redo and the readers go.
        for (const size_t i : { full.size() - 1, size_t { 0 }, size_t { 3 }, size_t { 2 }, full.size() - 1, size_t { 1 }, size_t { 4 } })
        {
            if (i >= full.size())
                continue;
            const auto step = history[i];
            EXPECT_EQ (step.edits, full[i].edits) << when << ", step " << i;
            EXPECT_EQ (step.selection, full[i].selection) << when << ", step " << i;
            EXPECT_EQ (step.scale, full[i].scale) << when << ", step " << i;
        }
    };
    same ("recorded");

    // Undo to step 3 and record there: the redo steps go.
    (void) history.at (3);
    history.eraseFrom (4);
    full.erase (full.begin() + 4, full.end());
    HistoryEntry next;
    next.edits = mapOf ({ { 3, 2.0 }, { 7, 1.0 } });
    full.push_back (next);
    history.push_back (next);
    same ("after a new step in the middle");

    // The oldest go past the cap, wherever the history was last read.
    (void) history.at (0);
    history.eraseFront();
    full.erase (full.begin());
    same ("the oldest gone while read there");
    (void) history.at (history.size() - 1);
    history.eraseFront();
    full.erase (full.begin());
    same ("the oldest gone while read at the end");

    history.eraseFrom (0);
    EXPECT_TRUE (history.empty());
}
