/*
 * Pins down the rules of a single NoteEdit: how clamped() repairs values, which edits isNeutral()
 * counts as doing nothing, when two edits are equal, and how correctionCents() combines offset and
 * scale. The tests build edits field by field from a default one and share no state. NaN runs
 * through them with two meanings: in a plain field it is a bad value to be replaced, in a line it
 * marks a point without a value.
 */
#include "retune/NoteEdit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A pointer to member lets one loop test the fields alike; a new double field with limits needs a
// row here to be covered.
struct DoubleField
{
    const char* name;
    double NoteEdit::*field;
    // The substitute answers NaN and both infinities. It need not be a limit: vibratoRate runs
    // from 0.5 to 20 and falls back to 5.5.
    double low, high, substitute;
};

const DoubleField kDoubleFields[] = {
    { "cents", &NoteEdit::cents, -4800, 4800, 0 },          { "vibrato", &NoteEdit::vibrato, 0, 4, 1 },
    { "drift", &NoteEdit::drift, 0, 4, 1 },                 { "correction", &NoteEdit::correction, 0, 1, 0 },
    { "formant", &NoteEdit::formant, -12, 12, 0 },          { "levelDb", &NoteEdit::levelDb, -60, 24, 0 },
    { "speedMs", &NoteEdit::speedMs, 0, 2000, 0 },          { "humanize", &NoteEdit::humanize, 0, 1, 0 },
    { "addVibrato", &NoteEdit::addVibrato, 0, 400, 0 },     { "vibratoRate", &NoteEdit::vibratoRate, 0.5, 20, 5.5 },
    { "levelEven", &NoteEdit::levelEven, 0, 1, 0 },         { "sibilantsDb", &NoteEdit::sibilantsDb, -60, 24, 0 },
    { "breathsDb", &NoteEdit::breathsDb, -60, 24, 0 },      { "fadeInMs", &NoteEdit::fadeInMs, 0, 10000, 0 },
    { "fadeOutMs", &NoteEdit::fadeOutMs, 0, 10000, 0 },     { "extendBefore", &NoteEdit::extendBefore, 0, 0.5, 0 },
    { "extendAfter", &NoteEdit::extendAfter, 0, 0.5, 0 },
};
} // namespace

TEST (NoteEdit, ClampedLimitsEveryDoubleFieldAndReplacesNonFiniteValues)
{
    for (const auto& f : kDoubleFields)
    {
        SCOPED_TRACE (f.name);
        // A quarter of the way into the range, -2400 for cents. It has to come back bit for bit,
        // hence the exact comparison below.
        const double inside = f.low + 0.25 * (f.high - f.low);
        // Finite values outside go to the nearer limit, but infinity gets the substitute: cents of
        // 4801 give 4800, cents of infinity give 0.
        const std::pair<double, double> cases[] = { { inside, inside },       { f.low - 1.0, f.low },
                                                    { f.high + 1.0, f.high }, { kNaN, f.substitute },
                                                    { kInf, f.substitute },   { -kInf, f.substitute } };
        for (const auto& [given, wanted] : cases)
        {
            NoteEdit e;
            e.*f.field = given;
            const auto c = e.clamped();
            EXPECT_EQ (c.*f.field, wanted) << "given " << given;
        }
    }
}

TEST (NoteEdit, ClampedKeepsValidScaleCodesAndLinePointsInRange)
{
    // Negative codes collapse to -1, the chromatic scale. 0x1FFFFFF, with its low 25 bits set, is
    // the largest code kept; one more is beyond the range and also gives -1.
    const std::pair<int32_t, int32_t> scales[] = { { -1, -1 },          { -7, -1 },
                                                   { 0, 0 },            { 23, 23 },
                                                   { 0x1FFFFFF, 0x1FFFFFF }, { 0x2000000, -1 },
                                                   { std::numeric_limits<int32_t>::max(), -1 },
                                                   { std::numeric_limits<int32_t>::min(), -1 } };
    for (const auto& [given, wanted] : scales)
    {
        NoteEdit e;
        e.scale = given;
        EXPECT_EQ (e.clamped().scale, wanted) << "scale " << given;
    }

    NoteEdit e;
    // Points out of range become NaN instead of moving to the limit, and none is removed: a
    // point's frame follows from its index, so dropping one would shift the rest.
    e.penLine = { 140.0f, 141.0f, -1.0f, 60.0f, std::nanf (""), std::numeric_limits<float>::infinity() };
    e.speedLine = { 2000.0f, 2001.0f, 0.0f, -0.5f };
    e.penFirstFrame = -12;
    e.speedFirstFrame = 77;
    e.hardTune = true;
    const auto c = e.clamped();
    ASSERT_EQ (c.penLine.size(), 6u);
    EXPECT_EQ (c.penLine[0], 140.0f);
    EXPECT_TRUE (std::isnan (c.penLine[1]));
    EXPECT_TRUE (std::isnan (c.penLine[2]));
    EXPECT_EQ (c.penLine[3], 60.0f);
    EXPECT_TRUE (std::isnan (c.penLine[4]));
    EXPECT_TRUE (std::isnan (c.penLine[5]));
    EXPECT_EQ (c.speedLine[0], 2000.0f);
    EXPECT_TRUE (std::isnan (c.speedLine[1]));
    EXPECT_EQ (c.speedLine[2], 0.0f);
    EXPECT_TRUE (std::isnan (c.speedLine[3]));
    // First frames pass unchanged, negative ones included.
    EXPECT_EQ (c.penFirstFrame, -12);
    EXPECT_EQ (c.speedFirstFrame, 77);
    EXPECT_TRUE (c.hardTune);
}

TEST (NoteEdit, NeutralityLooksAtWhatTheRenderHears)
{
    // A scale does nothing while correction is 0, and extensions or first frames have nothing to
    // act on without another change.
    const std::pair<const char*, std::function<void (NoteEdit&)>> cases[] = {
        { "default", [] (NoteEdit&) {} },
        { "scale only", [] (NoteEdit& e) { e.scale = 7; } },
        { "span extensions", [] (NoteEdit& e) { e.extendBefore = 0.1; e.extendAfter = 0.2; } },
        { "first frames", [] (NoteEdit& e) { e.penFirstFrame = 5; e.speedFirstFrame = 9; } },
    };
    for (const auto& [name, change] : cases)
    {
        NoteEdit e;
        change (e);
        EXPECT_TRUE (e.isNeutral()) << name;
    }

    // These count even where little would be heard: a rate of 5.0 differs from the default though
    // no vibrato is added, and a pen line of one NaN point is still not empty. A NaN in cents
    // differs from any number, so the edit is not neutral until it is clamped.
    const std::pair<const char*, std::function<void (NoteEdit&)>> audible[] = {
        { "rate 5.0", [] (NoteEdit& e) { e.vibratoRate = 5.0; } },
        { "cents NaN", [] (NoteEdit& e) { e.cents = kNaN; } },
        { "correction", [] (NoteEdit& e) { e.correction = 0.5; } },
        { "sibilants", [] (NoteEdit& e) { e.sibilantsDb = -3; } },
        { "breaths", [] (NoteEdit& e) { e.breathsDb = -3; } },
        { "level even", [] (NoteEdit& e) { e.levelEven = 1; } },
        { "pen line", [] (NoteEdit& e) { e.penLine = { std::nanf ("") }; } },
        { "speed line", [] (NoteEdit& e) { e.speedLine = { 10.0f }; } },
        { "hard tune", [] (NoteEdit& e) { e.hardTune = true; } },
    };
    for (const auto& [name, change] : audible)
    {
        NoteEdit e;
        change (e);
        EXPECT_FALSE (e.isNeutral()) << name;
    }
}

// Plain comparison would make an edit with gaps in its lines differ from its own copy, since NaN
// is unequal to itself.
TEST (NoteEdit, EqualityTreatsNaNAsEqualOnlyInsideTheLines)
{
    NoteEdit a, b;
    a.penLine = { 60.0f, std::nanf (""), 61.0f };
    b.penLine = a.penLine;
    a.speedLine = { std::nanf ("") };
    b.speedLine = a.speedLine;
    EXPECT_TRUE (a == b);

    b.penLine[1] = 60.5f;
    EXPECT_FALSE (a == b);
    b.penLine = { 60.0f, std::nanf ("") };
    EXPECT_FALSE (a == b); // a different length

    NoteEdit c, d;
    c.levelDb = kNaN;
    d.levelDb = kNaN;
    // Outside the lines the ordinary rule holds, so an edit with a NaN field does not equal its
    // twin.
    EXPECT_FALSE (c == d);

    NoteEdit e, f;
    f.extendAfter = 0.1;
    EXPECT_FALSE (e == f);
    f = e;
    f.speedFirstFrame = 1;
    EXPECT_FALSE (e == f);
    f = e;
    EXPECT_TRUE (e == f);

    // The map compares its entries with the same operator, so the NaN points inside a do not make
    // two maps differ.
    const EditMap m1 { { 3, a } }, m2 { { 3, a } };
    EXPECT_TRUE (m1 == m2);
}

// The offset is applied first, then the moved centre is pulled to the nearest scale note: cents +
// correction * (note - moved) * 100. For 60.3 and a correction of 0.5 that is 0.5 * (60 - 60.3) *
// 100 = -15. A centre midway between two notes, such as 62.5, goes up.
TEST (NoteEdit, CorrectionCentsPullsTheMovedCentreOntoTheScale)
{
    struct Case
    {
        double cents, correction;
        int scale;
        double sung, wanted;
    };
    const Case cases[] = {
        { 0, 0.5, 0, 60.3, -15.0 },    // half the way onto C
        { 0, 1.0, 0, 61.2, 80.0 },     // C# is not in C major: onto D, nearer than C
        { 250, 0.0, 0, 60.3, 250.0 },  // no correction: the offset alone
        { 250, 1.0, -1, 60.0, 300.0 }, // chromatic: 62.5 goes to 63
        { 0, 1.0, 0, kNaN, 0.0 },      // no pitch: no move
    };
    for (const auto& c : cases)
    {
        NoteEdit e;
        e.cents = c.cents;
        e.correction = c.correction;
        e.scale = c.scale;
        EXPECT_NEAR (e.correctionCents (c.sung), c.wanted, 1e-9) << "sung " << c.sung;
    }
}
