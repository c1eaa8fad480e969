#include "retune/ScaleCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (ScaleCodes, MasksOfEveryKindOfCode)
{
    struct Case
    {
        int code, inScale, leftAsSung;
    };
    const Case cases[] = {
        { -1, 0xFFF, 0 },
        { -300, 0xFFF, 0 },
        { 0, 0b101010110101, 0 },           // C major: C D E F G A B
        { 7, 0b101011010101, 0 },          // G major: F# for F
        { 9 + 12, 0b101010110101, 0 }, // A minor: the classes of C major
        { 12, 0b010110101101, 0 },          // C minor: C D Eb F G Ab Bb
        { kScaleMaskBit | 0x0A5, 0x0A5, 0 },
        { kScaleMaskBit | (0x010 << 12) | 0x0FF, 0x0FF, 0x010 },
        { kScaleMaskBit, 0, 0 },
    };
    for (const auto& c : cases)
    {
        int in = -1, left = -1;
        scaleMasks (c.code, in, left);
        EXPECT_EQ (in, c.inScale) << "code " << c.code;
        EXPECT_EQ (left, c.leftAsSung) << "code " << c.code;
    }
}

TEST (ScaleCodes, SnapPicksTheNearestClassInScaleAndTheLowerOnATie)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const int leavesE = kScaleMaskBit | (1 << (12 + 4)) | 0xFFF;
    const int leavesAll = kScaleMaskBit | (0xFFF << 12) | 0xFFF;
    struct Case
    {
        double pitch;
        int code;
        double wanted;
    };
    const Case cases[] = {
        { 60.5, 0, 60.0 },            // C# is out: C and D, C nearer
        { 64.5, 0, 64.0 },            // E and F both 0.5 away: the lower
        { 60.5, -1, 61.0 },           // chromatic rounds half away from zero
        { -60.5, -1, -61.0 },
        { 61.0, 0, 60.0 },            // C# tie between C and D: C
        { 66.4, 12, 67.0 },           // C minor: F# is out, G nearer than F
        { -3.2, 0, -3.0 },            // pitch class of -3 is 9 (A), in scale
        { 63.8, leavesE, 63.8 },      // nearest note is E, left as sung
        { 62.2, leavesE, 62.0 },
        { 62.2, kScaleMaskBit, 62.2 }, // nothing in scale
        { 62.2, leavesAll, 62.2 },
        { 62.2, kScaleMaskBit | 0x001, 60.0 }, // only C, within half an octave
        { 66.2, kScaleMaskBit | 0x001, 72.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (snapToScale (c.pitch, c.code), c.wanted) << c.pitch << " in " << c.code;

    EXPECT_TRUE (std::isnan (snapToScale (nan, 0)));
    EXPECT_TRUE (std::isnan (snapToScale (nan, -1)));
    EXPECT_EQ (snapToScale (std::numeric_limits<double>::infinity(), 3), std::numeric_limits<double>::infinity());
}
