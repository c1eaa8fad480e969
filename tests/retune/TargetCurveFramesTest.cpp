/*
 * Compares curves computed for a range of frames with the same frames cut from the curves of the
 * whole take, and checks how far a changed record may reach. Both tests turn each edit case into a
 * plan over one shared take and use its whole curves as the reference. The first asks for ranges
 * of many lengths and positions. The second alters one record at a time and expects the same bits
 * in the frames that the reported reach leaves out.
 */
#include "retune/NotePlan.h"
#include "retune/TargetPitchCurve.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

/*  The curve of a few frames against the curve of the whole take, and the
    frames a changed record reaches, on legato material: touching notes in
    one voiced run with vibrato, a long unowned stretch bridged between two
    notes, overlapping spans, drawn lines, hard tune, formant and levels. */

using namespace retune_fixtures;

namespace
{
// At 10 ms a frame the take lasts 6.2 s. The last voiced run ends at frame 600, so the take closes
// with twenty unvoiced frames.
constexpr int frames = 620;

// Voiced runs [10, 150) (three touching notes), [170, 330) (three touching
// notes), [350, 560) (a note, 80 voiced frames of no note, a note) and
// [575, 600) (a short note alone); each note with vibrato and a scoop.
struct Take
{
    AnalysisResult result;
    std::vector<double> sungHz;
};

// Built on the first call and shared by both tests. The returned reference stays valid, and every
// curve is computed from the very same samples, which a comparison of bits depends on.
const Take& legatoTake()
{
    static const Take take = [] {
        Take t;
        t.result.duration = frames * 0.01;
        const std::pair<int, int> notes[] = { { 10, 50 }, { 50, 110 }, { 110, 150 }, { 170, 220 }, { 220, 260 },
                                              { 260, 330 }, { 350, 400 }, { 480, 560 }, { 575, 600 } };
        const std::pair<int, int> runs[] = { { 10, 150 }, { 170, 330 }, { 350, 560 }, { 575, 600 } };
        t.sungHz.assign (frames, 0.0);
        for (size_t i = 0; i < std::size (notes); ++i)
        {
            const auto [a, b] = notes[i];
            // The step of 5 modulo 9 gives the nine notes nine different pitches: 57, 62, 58, 63,
            // 59, 64, 60, 65, 61. Neighbours therefore lie 4 or 5 semitones apart, and an error at
            // a junction shows clearly.
            const double pitch = 57.0 + (double) ((i * 5) % 9);
            t.result.notes.push_back (noteAt (a * 0.01, (b - a) * 0.01, pitch));
            // A note is sung only where it overlaps a voiced run; for the other runs the inner
            // loop is empty. Vibrato and scoop count from the note's own start: the first frame
            // lies 2.4 semitones low, the sixth 0.4, and from the seventh on the scoop is gone.
            for (const auto& [g, k] : runs)
                for (int j = std::max (a, g); j < std::min (b, k); ++j)
                    t.sungHz[(size_t) j] = hzOf (pitch + 0.35 * std::sin (2.0 * std::numbers::pi * 5.5 * 0.01 * (j - a))
                                                 - (j - a < 6 ? 0.4 * (6 - (j - a)) : 0.0));
        }
        // These frames lie inside the run [350, 560), but the loop above fills only frames owned
        // by a note. Left at 0 Hz they would split the run, and no unowned stretch would remain to
        // be bridged.
        for (int j = 400; j < 480; ++j) // voiced but no note
            t.sungHz[(size_t) j] = hzOf (60.0 + 0.2 * std::sin (0.11 * j));
        return t;
    }();
    return take;
}

struct Curves
{
    std::vector<double> hz, keep, formant, gain;
    std::vector<char> changed;
};

Curves wholeCurves (const std::vector<NotePlan>& plan)
{
    Curves c;
    targetPitchCurve (legatoTake().sungHz, plan, c.hz, c.changed, c.keep, c.formant, c.gain);
    return c;
}

// Compares the representation, not the value: 0.0 and -0.0 count as different, and a NaN equals a
// NaN with the same bits. A tolerance would hide a partial computation that sums in another order.
bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

// Takes an index for each side because a partial curve starts at its own frame 0. Frame j of the
// take is element j - from of the part.
bool sameFrame (const Curves& a, size_t i, const Curves& b, size_t j)
{
    return sameBits (a.hz[i], b.hz[j]) && a.changed[i] == b.changed[j] && sameBits (a.keep[i], b.keep[j])
        && sameBits (a.formant[i], b.formant[j]) && sameBits (a.gain[i], b.gain[j]);
}

NoteEdit cents (double c)
{
    NoteEdit e;
    e.cents = c;
    return e;
}

struct Case
{
    const char* name;
    EditMap edits;
};

// The keys are indexes into the notes of legatoTake, in the order they are listed there.
std::vector<Case> cases()
{
    std::vector<Case> out;
    out.push_back ({ "one note moved in a legato run", { { 1, cents (150) } } });
    {
        EditMap m { { 0, cents (-80) }, { 2, cents (220) }, { 4, cents (100) } };
        // Note 4 keeps its 100 cents and gets the vibrato and drift factors as well. Note 5 has no
        // entry yet, so the access below creates one that differs from the defaults in added
        // vibrato alone.
        m[4].vibrato = 0.0;
        m[4].drift = 0.3;
        m[5].addVibrato = 60.0;
        out.push_back ({ "a selection with vibrato, drift and added vibrato", m });
    }
    out.push_back ({ "the long unowned stretch bridged between two notes", { { 6, cents (200) }, { 7, cents (-300) } } });
    {
        EditMap m;
        for (int n = 3; n <= 5; ++n)
        {
            auto& e = m[n];
            // All three notes carry the same line over frames 200 to 299, so it starts inside note
            // 3 and ends inside note 5. The NaN points leave holes at 230 to 239 and 270 to 279,
            // one in note 4 and one in note 5.
            e.penFirstFrame = 200;
            for (int j = 200; j < 300; ++j)
                e.penLine.push_back (j % 40 < 30 ? (float) (62.0 + 0.02 * (j - 200)) : std::nanf (""));
        }
        out.push_back ({ "a pen line across three notes", m });
    }
    {
        EditMap m { { 6, {} }, { 7, {} } };
        m[6].hardTune = true;
        m[6].scale = 0;
        m[6].speedMs = 20.0;
        m[7].hardTune = true;
        // Forty points from frame 500 cover 500 to 539, strictly inside note 7 (480 to 560), so
        // the speed changes twice within that note.
        m[7].speedLine.assign (40, 60.0f);
        m[7].speedFirstFrame = 500;
        m[8].formant = 3.0;
        out.push_back ({ "hard tune with a speed line beside a formant shift", m });
    }
    {
        EditMap m;
        m[0].formant = 2.0;
        m[2].formant = -4.0;
        m[3].levelDb = -6.0;
        m[3].fadeInMs = 80.0;
        m[5].fadeOutMs = 120.0;
        m[8].levelDb = 4.0;
        m[8].fadeOutMs = 400.0;
        out.push_back ({ "formant spreads, levels and fades", m });
    }
    {
        EditMap m { { 1, cents (100) }, { 2, cents (-100) }, { 4, cents (50) } };
        // Notes 1 and 2 touch at frame 110; here each is extended past that boundary into the
        // other.
        m[1].extendAfter = 0.3;
        m[2].extendBefore = 0.25;
        m[4].extendBefore = 0.6; // over the gap into the run before
        out.push_back ({ "overlapping spans, one across a gap", m });
    }
    return out;
}
} // namespace

TEST (TargetCurveFrames, AnyFramesComeOutBitForBitAsTheWholeTakeGivesThem)
{
    const auto& take = legatoTake();
    for (const auto& k : cases())
    {
        const auto plan = notesAsEdited (take.result, k.edits, nullptr);
        const auto whole = wholeCurves (plan);

        // Every single frame, and ranges of several lengths starting everywhere.
        for (const int length : { 1, 7, 45, 200, frames })
            for (int first = -3; first < frames; first += length == 1 ? 1 : 13)
            {
                Curves part;
                targetPitchCurveFrames (take.sungHz, plan, { first, first + length }, part.hz, part.changed, part.keep, part.formant, part.gain);
                // The expected range is the requested one clipped to the take. Starting at -3, a
                // length of 1 gives from 0 and to 0, an empty result, while a length of 7 gives
                // frames 0 to 3. At the other end, 608 + 200 is cut to 620 and leaves 12 frames.
                const int from = std::max (first, 0), to = std::max (from, std::min (first + length, frames));
                // Fatal on purpose: the loop below indexes the part by this size.
                ASSERT_EQ (part.hz.size(), (size_t) (to - from)) << k.name;
                for (int j = from; j < to; ++j)
                    ASSERT_TRUE (sameFrame (whole, (size_t) j, part, (size_t) (j - from))) << k.name << ", frames " << first << " + " << length << ", frame " << j;

                std::vector<double> gain;
                // The level has a call of its own that returns the gain alone. It must agree with
                // the gain from the full computation, for the same clipped range.
                targetLevelCurveFrames (take.sungHz, plan, { first, first + length }, gain);
                ASSERT_EQ (gain.size(), (size_t) (to - from));
                for (int j = from; j < to; ++j)
                    ASSERT_TRUE (sameBits (gain[(size_t) (j - from)], whole.gain[(size_t) j])) << k.name << ", level at " << j;
            }
    }
}

TEST (TargetCurveFrames, AChangedRecordChangesNoFrameOutsideItsReach)
{
    // Each record of each plan changed three ways (moved, taken out, widened
    // over its neighbours): the frames outside the reach before and after
    // keep their bits. The reach is also no larger than it needs to be:
    // a change within the first run leaves the last note's frames alone.
    const auto& take = legatoTake();
    const auto n = (int64_t) take.sungHz.size();
    for (const auto& k : cases())
    {
        const auto plan = notesAsEdited (take.result, k.edits, nullptr);
        const auto whole = wholeCurves (plan);
        for (size_t r = 0; r < plan.size(); ++r)
        {
            const std::vector<std::function<void (std::vector<NotePlan>&)>> changes {
                [&] (std::vector<NotePlan>& p) { p[r].cents += 100.0; },
                [&] (std::vector<NotePlan>& p) { p.erase (p.begin() + (std::ptrdiff_t) r); },
                [&] (std::vector<NotePlan>& p) { p[r].start -= 0.4; p[r].end += 0.4; p[r].levelDb = -3.0; p[r].formant = 1.0; },
            };
            for (size_t c = 0; c < changes.size(); ++c)
            {
                auto changed = plan;
                // Each change starts from a fresh copy of the plan, so changes do not add up.
                changes[c] (changed);
                const auto after = wholeCurves (changed);
                auto reach = curveReach (take.sungHz, plan, { recordFrames (plan[r], n) });
                // A record that moved or widened affects the frames it covered before and those it
                // covers now, so both reaches are joined. After the erasure (change 1), index r
                // names the next record or none at all, and only the reach before counts.
                if (c != 1)
                    for (const auto& range : curveReach (take.sungHz, changed, { recordFrames (changed[r], n) }))
                        reach.push_back (range);
                const auto reached = [&] (int64_t j) {
                    return std::any_of (reach.begin(), reach.end(), [j] (const FrameRange& range) { return j >= range.first && j < range.end; });
                };
                for (int64_t j = 0; j < n; ++j)
                {
                    if (! reached (j))
                    {
                        ASSERT_TRUE (sameFrame (whole, (size_t) j, after, (size_t) j)) << k.name << ", record " << r << ", change " << c << ", frame " << j;
                    }
                }
                // Frame 585 lies in the last note, [575, 600). Without this check a reach that
                // covers the whole take would pass, since the loop above would then compare
                // nothing.
                if (c == 0 && recordFrames (plan[r], n).end <= 150)
                {
                    EXPECT_FALSE (reached (585)) << k.name << ", record " << r;
                }
            }
        }
    }
}
