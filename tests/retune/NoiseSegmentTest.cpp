/*
 * Checks how noteSegments turns one noise class per frame into segments and ties each segment to a
 * note, or to -1 when none is near enough. classesWith supplies the classes and the shared
 * fixtures the notes, so the expected values follow from frame numbers at 10 ms a frame.
 */
#include "retune/NoiseSegment.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

using namespace retune_fixtures;

namespace
{
std::vector<char> classesWith (std::initializer_list<std::tuple<int, int, char>> runs, size_t n = 400)
{
    // Class 0 makes no segment. Runs are half-open: { 0, 3, 2 } sets frames 0, 1 and 2.
    std::vector<char> classes (n, 0);
    for (const auto& [from, to, kind] : runs)
        std::fill (classes.begin() + from, classes.begin() + to, kind);
    return classes;
}
} // namespace

TEST (NoiseSegments, RunsBecomeSegmentsInFrameOrder)
{
    const auto r = resultWithNotes ({});
    // The first two runs touch at frame 3, so the change of class alone has to split them.
    const auto segments = noteSegments (r, classesWith ({ { 0, 3, 2 }, { 3, 5, 1 }, { 10, 11, 1 }, { 398, 400, 2 } }));
    ASSERT_EQ (segments.size(), 4u);
    EXPECT_EQ (segments[0].firstFrame, 0);
    EXPECT_EQ (segments[0].endFrame, 3);
    EXPECT_EQ (segments[0].kind, 2);
    EXPECT_EQ (segments[1].firstFrame, 3);
    EXPECT_EQ (segments[1].kind, 1);
    EXPECT_EQ (segments[3].endFrame, 400);
    for (const auto& s : segments)
        EXPECT_EQ (s.note, -1);
    EXPECT_TRUE (noteSegments (r, {}).empty());
}

TEST (NoiseSegments, StretchesGoToTheFollowingOrThePrecedingNote)
{
    // Notes (by index): 0 ends at 1.0; 1 ends at 1.04; 2 starts at 2.0; 3 starts at 3.0.
    const auto r = resultWithNotes ({ { 0.5, 0.5 }, { 0.8, 0.24 }, { 2.0, 0.5 }, { 3.0, 0.5 } });
    struct Case
    {
        const char* what;
        int from, to;
        char kind;
        int note;
    };
    // Kind 2 is a breath, kind 1 a sibilant. Frames 105 to 180 are 1.05 s to 1.80 s: note 2 is too
    // far ahead for a sibilant, so it goes back to note 1, which ended after note 0.
    const Case cases[] = {
        { "breath ending 0.5 s before a note", 140, 150, 2, 2 },
        { "breath ending 0.61 s before a note", 229, 239, 2, -1 },
        { "breath ending 0.02 s inside a note", 280, 302, 2, 3 },
        { "sibilant right before a note", 185, 195, 1, 2 },
        { "sibilant 0.2 s before a note, after two ended notes", 105, 180, 1, 1 },
        { "sibilant begun 0.02 s before note 1 ended", 102, 110, 1, 1 },
        { "sibilant begun 0.04 s before note 1 ended: only note 0", 100, 110, 1, 0 },
        { "sibilant far from every note", 270, 280, 1, -1 },
    };
    for (const auto& c : cases)
    {
        const auto segments = noteSegments (r, classesWith ({ { c.from, c.to, c.kind } }));
        ASSERT_EQ (segments.size(), 1u) << c.what;
        EXPECT_EQ (segments[0].note, c.note) << c.what;
    }
}
