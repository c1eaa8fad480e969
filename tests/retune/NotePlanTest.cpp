/*
 * Follows edits into the records notesAsEdited makes for the renderer. Each edit is clamped,
 * dropped if nothing is left of it, then joined with its note's times, its neighbour's start and,
 * when frame levels are given, a level correction. mapSpeed turns milliseconds into the renderer's
 * speed values, both for the single speed and for the points of a speed line. The tests compare
 * records with numbers worked out from the note times.
 */
#include "retune/NotePlan.h"
#include "retune/ScaleCodes.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace retune_fixtures;

namespace
{
NoteEdit centsEdit (double cents)
{
    NoteEdit e;
    e.cents = cents;
    return e;
}
} // namespace

TEST (NotePlan, EntriesThatCarryNothingOrNameNoNoteMakeNoRecord)
{
    const auto r = resultWithNotes ({ { 1.0, 0.5, 60.3 }, { 2.0, 0.5 } });
    NoteEdit extendOnly, scaleOnly, nanCents;
    extendOnly.extendBefore = 0.2;
    extendOnly.penFirstFrame = 40;
    scaleOnly.scale = 4;
    nanCents.cents = std::nan (""); // clamped to 0: nothing left
    // Neutrality is judged after clamping; the raw NaN in nanCents would otherwise count as a
    // change and leave a record without effect.
    for (const auto& edit : { extendOnly, scaleOnly, nanCents })
        EXPECT_TRUE (notesAsEdited (r, { { 0, edit } }, nullptr).empty());

    // With two notes the valid keys are 0 and 1, so both entries are skipped.
    EXPECT_TRUE (notesAsEdited (r, { { -1, centsEdit (100) }, { 2, centsEdit (100) } }, nullptr).empty());
    EXPECT_TRUE (notesAsEdited (r, {}, nullptr).empty());

    const auto plan = notesAsEdited (r, { { -4, centsEdit (5) }, { 1, centsEdit (-30) }, { 0, centsEdit (7) } }, nullptr);
    ASSERT_EQ (plan.size(), 2u);
    EXPECT_EQ (plan[0].cents, 7.0); // key order
    EXPECT_EQ (plan[1].cents, -30.0);
}

TEST (NotePlan, RecordsCarryTheClampedEditWithItsSpanAndNeighbour)
{
    const auto r = resultWithNotes ({ { 1.0, 0.5, 60.3 }, { 2.0, 0.5 } });
    NoteEdit e;
    e.correction = 0.5;
    e.scale = 0;
    e.vibrato = 7.0; // clamped to 4
    e.drift = 0.5;
    e.formant = -2.0;
    e.levelDb = -6.0;
    e.fadeInMs = 30.0;
    e.fadeOutMs = 40.0;
    e.humanize = 0.3;
    e.addVibrato = 25.0;
    e.vibratoRate = 6.0;
    e.extendBefore = 0.1;
    e.extendAfter = 0.9; // clamped to 0.5
    e.speedMs = 20.0;
    e.speedLine = { 5.0f, std::nanf (""), 400.0f };
    e.speedFirstFrame = 98;
    e.penLine = { 61.5f, 150.0f };
    e.penFirstFrame = 100;
    e.hardTune = true; // no effect beside a pen line

    const auto plan = notesAsEdited (r, { { 0, e }, { 1, centsEdit (1) } }, nullptr);
    ASSERT_EQ (plan.size(), 2u);
    const auto& p = plan[0];
    // The span is the note's 1.0 to 1.5 s, widened by the clamped extensions: 1.0 - 0.1 and 1.5 +
    // 0.5.
    EXPECT_DOUBLE_EQ (p.start, 0.9);
    EXPECT_DOUBLE_EQ (p.end, 2.0);
    // Half the way from 60.3 to C at 60: 0.5 * -0.3 * 100.
    EXPECT_NEAR (p.cents, -15.0, 1e-9);
    EXPECT_EQ (p.vibrato, 4.0);
    EXPECT_EQ (p.drift, 0.5);
    EXPECT_EQ (p.formant, -2.0);
    EXPECT_EQ (p.levelDb, -6.0);
    EXPECT_EQ (p.fadeInMs, 30.0);
    EXPECT_EQ (p.fadeOutMs, 40.0);
    EXPECT_EQ (p.nextStart, 2.0);
    // mapSpeed (20); the line's points go through the same mapping, so 5 gives 46 and 400 gives
    // 1343, while NaN stays NaN.
    EXPECT_EQ (p.speed, 122.0);
    EXPECT_EQ (p.humanize, 0.3);
    ASSERT_EQ (p.speedLine.size(), 3u);
    EXPECT_EQ (p.speedLine[0], 46.0);
    EXPECT_TRUE (std::isnan (p.speedLine[1]));
    EXPECT_EQ (p.speedLine[2], 1343.0);
    EXPECT_EQ (p.speedFirstFrame, 98);
    EXPECT_EQ (p.addVibrato, 25.0);
    EXPECT_EQ (p.vibratoRate, 6.0);
    EXPECT_EQ (p.vibratoDelay, 0.15);
    ASSERT_EQ (p.penLine.size(), 2u);
    EXPECT_EQ (p.penLine[0], 61.5);
    // 150 is above the pen line's limit of 140, so clamping has made it a gap.
    EXPECT_TRUE (std::isnan (p.penLine[1]));
    EXPECT_EQ (p.penFirstFrame, 100);
    EXPECT_FALSE (p.hard);
    // All twelve semitone bits, although the edit names scale 0: a record that is not hard does
    // not carry the scale.
    EXPECT_EQ (p.inScale, 4095);
    EXPECT_EQ (p.leftAsSung, 0);

    EXPECT_DOUBLE_EQ (plan[1].nextStart, 2.8); // the last note: its end plus 0.3 s
}

TEST (NotePlan, HardTuneHoldsOnlyWithoutAPenLine)
{
    const auto r = resultWithNotes ({ { 1.0, 0.5, 60.3 } });
    NoteEdit e;
    e.hardTune = true;
    e.cents = 20.0;
    e.correction = 1.0;
    // A mask scale: bits 0 to 11 are the semitones in the scale and bits 12 to 23 those left as
    // sung. Bit 16 is semitone 16 - 12 = 4, which comes out as 0x010 below.
    e.scale = kScaleMaskBit | (1 << 16) | 0x0F0;

    auto plan = notesAsEdited (r, { { 0, e } }, nullptr);
    ASSERT_EQ (plan.size(), 1u);
    EXPECT_TRUE (plan[0].hard);
    // Only the offset is in cents here; folding the full correction in as well would pull the note
    // twice.
    EXPECT_EQ (plan[0].cents, 20.0); // snapping happens per frame instead
    EXPECT_EQ (plan[0].inScale, 0x0F0);
    EXPECT_EQ (plan[0].leftAsSung, 0x010);

    e.scale = -1;
    plan = notesAsEdited (r, { { 0, e } }, nullptr);
    EXPECT_TRUE (plan[0].hard);
    EXPECT_EQ (plan[0].inScale, 4095);

    e.penLine = { 62.0f };
    plan = notesAsEdited (r, { { 0, e } }, nullptr);
    EXPECT_FALSE (plan[0].hard);
    // 60.3 plus 20 cents is 60.5, which goes up to 61 and adds 50 cents, 70 in all.
    EXPECT_NEAR (plan[0].cents, 20.0 + (61.0 - 60.5) * 100.0, 1e-9); // the correction stays in cents
}

TEST (NotePlan, LevelEvenPullsTowardThePhraseOrTheNotesWithinSixSeconds)
{
    // Phrase A: four notes 0.1 s apart; phrase B: three notes; a lone loud note at 7.5 s.
    auto r = resultWithNotes ({ { 0.0, 0.1 }, { 0.2, 0.1 }, { 0.4, 0.1 }, { 0.6, 0.1 },
                                { 1.5, 0.1 }, { 1.7, 0.1 }, { 1.9, 0.1 }, { 7.5, 0.1 } });
    const double noteLevels[] = { -10, -20, -30, -40, -25, -35, -45, 0 };
    r.f0.write().assign (800, 220.0f);
    // The floor of -120 lies far below the note levels, so frames from outside a note would show
    // up in the results.
    std::vector<double> levels (800, -120.0);
    for (size_t i = 0; i < r.notes.size(); ++i)
    {
        // Rounded because a quotient such as 1.7 / 0.01 may land just below the whole frame
        // number.
        const auto first = (size_t) std::lround (r.notes[i].start / 0.01);
        std::fill (levels.begin() + (long) first, levels.begin() + (long) first + 11, noteLevels[i]); // the end frame may count
    }

    EditMap edits;
    for (int i = 0; i < 8; ++i)
    {
        NoteEdit e;
        e.levelEven = 1.0;
        e.levelDb = 1.0;
        edits[i] = e;
    }
    edits[0].levelEven = 0.5;
    const auto plan = notesAsEdited (r, edits, &levels);
    ASSERT_EQ (plan.size(), 8u);

    // Phrase A's reference is its upper median, -20.
    EXPECT_NEAR (plan[0].levelDb, 1.0 + 0.5 * (-20 - -10), 1e-9);
    EXPECT_NEAR (plan[1].levelDb, 1.0, 1e-9);
    EXPECT_NEAR (plan[3].levelDb, 1.0 + 18.0, 1e-9); // +20 is limited to 18
    // Phrase B has only three notes: the notes within 6 s, the lone note at exactly 6 s included (-25).
    EXPECT_NEAR (plan[4].levelDb, 1.0, 1e-9);
    EXPECT_NEAR (plan[5].levelDb, 1.0 + 10.0, 1e-9);
    EXPECT_NEAR (plan[6].levelDb, 1.0 + 18.0, 1e-9);
    EXPECT_NEAR (plan[7].levelDb, 1.0 - 18.0, 1e-9); // reference -25 from notes 4 ... 7

    // Without levels the edit's level stands alone; unvoiced notes are not measured.
    for (const auto& p : notesAsEdited (r, edits, nullptr))
        EXPECT_EQ (p.levelDb, 1.0);
    // A pitch of 0 marks a frame as unvoiced, so no note has a level to even out.
    r.f0.write().assign (800, 0.0f);
    for (const auto& p : notesAsEdited (r, edits, &levels))
        EXPECT_EQ (p.levelDb, 1.0);
}

TEST (NotePlan, MapSpeedFollowsItsTableAndTheSlopeAboveIt)
{
    // Between table rows the value is linear: 15 ms lies midway between 72 and 122, at 97. Above
    // 400 ms the last slope, 3.43 per ms, goes on: 500 gives 1343 + 343. Negative input comes back
    // unchanged.
    const std::pair<double, double> cases[] = {
        { 0, 0 },         { 5, 46 },       { 10, 72 },        { 20, 122 },  { 35, 184 },   { 50, 222 },
        { 75, 300 },      { 100, 368 },    { 150, 510 },      { 200, 614 }, { 300, 1000 }, { 400, 1343 },
        { 2.5, 23 },      { 15, 97 },      { 350, 1171.5 },   { 500, 1686 }, { 2000, 6831 }, { -3, -3 },
    };
    for (const auto& [ms, value] : cases)
        EXPECT_NEAR (mapSpeed (ms), value, 1e-9) << ms;
    EXPECT_TRUE (std::isnan (mapSpeed (std::nan (""))));
}
