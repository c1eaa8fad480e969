/*
 * Covers the path from per-frame curves to rendered pieces that are kept between jobs.
 * plannedSpans finds the frame ranges that need rendering, planPieces cuts the curves to them, and
 * PieceCache hands back earlier renders whose inputs are unchanged. pieceKey hashes a piece's
 * samples, which lets the cache recognise the same audio in a new buffer. A job has to call reuse,
 * render the entries left null, store their keys and then call replace. Curves builds the inputs,
 * and ReuseFixture runs that sequence with a counter in place of a real renderer.
 */
#include "retune/FormantCurve.h"
#include "retune/PiecePlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace
{
using Spans = std::vector<std::pair<size_t, size_t>>;

// A job's per-frame curves: everything as sung and unchanged until a test
// marks frames.
struct Curves
{
    // moved stays empty here, which the planner takes as no moved frames.
    explicit Curves (size_t outFrames, double hz = 220.0)
        : sungHz (outFrames, hz), targetHz (outFrames, hz), changed (outFrames, 0), vibratoKeep (outFrames, 1.0),
          formantShift (outFrames, 0.0), gainDb (outFrames, 0.0)
    {
    }

    // A sung pitch of 0 is what makes a frame unvoiced.
    Curves& unvoiced (size_t from, size_t to) { return fill (sungHz, from, to, 0.0); }
    // Clears the whole curve first, so a second call replaces the voiced range instead of adding
    // to it.
    Curves& voicedOnly (size_t from, size_t to)
    {
        fill (sungHz, 0, sungHz.size(), 0.0);
        return fill (sungHz, from, to, 220.0);
    }
    Curves& change (size_t from, size_t to)
    {
        for (auto i = from; i < to; ++i)
            changed[i] = 1;
        return *this;
    }
    Curves& move (size_t from, size_t to)
    {
        // Grows the vector just as far as needed and never shrinks it, so earlier marks survive.
        // It may end up shorter than the other curves; the planner has to treat the frames beyond
        // it as not moved.
        moved.resize (std::max (moved.size(), to), 0);
        for (auto i = from; i < to; ++i)
            moved[i] = 1;
        return *this;
    }

    Curves& fill (std::vector<double>& v, size_t from, size_t to, double value)
    {
        std::fill (v.begin() + (std::ptrdiff_t) from, v.begin() + (std::ptrdiff_t) to, value);
        return *this;
    }

    // The values are matched by position, and several curves share a type, so two in the wrong
    // order would still compile.
    PlanInputs inputs() const { return { sungHz, targetHz, changed, vibratoKeep, formantShift, gainDb, moved }; }

    std::vector<double> sungHz, targetHz;
    std::vector<char> changed;
    std::vector<double> vibratoKeep, formantShift, gainDb;
    std::vector<uint8_t> moved;
};
} // namespace

TEST (PiecePlan, KeyConstantsOfTheHash)
{
    const std::vector<float> one { 1.0f }, empty;
    // Fixed values, so a change to the hash shows up here even if the keys still agree among
    // themselves. An empty list and a list with one empty channel have different keys.
    EXPECT_EQ (pieceKey ({ &one }, 0, 1), 0xdf95263f691f1ee4ull);
    EXPECT_EQ (pieceKey ({}, 0, 1), 0x14650fb0739d0383ull);
    EXPECT_EQ (pieceKey ({ &empty }, 0, 1), 0xe19e2760d22dcbe2ull);

    // Each channel is limited to its own length; the range to [0, length).
    const std::vector<float> longer { 1.0f, 2.0f, 3.0f };
    // -5 is raised to 0, so both calls hash the one sample 1.0.
    EXPECT_EQ (pieceKey ({ &longer }, -5, 1), pieceKey ({ &one }, 0, 1));
    // On the left the range ends at 1, on the right each channel ends after its single sample, so
    // both hash 1.0 twice.
    EXPECT_EQ (pieceKey ({ &one, &longer }, 0, 1), pieceKey ({ &one, &one }, 0, 9));
    EXPECT_NE (pieceKey ({ &one, &one }, 0, 1), pieceKey ({ &one }, 0, 1));          // a channel counts ...
    // The null entry must not end the list: the channel behind it still changes the key.
    EXPECT_NE (pieceKey ({ &one, nullptr, &one }, 0, 1), pieceKey ({ &one }, 0, 1)); // ... wherever it is
    const std::vector<float> negativeZero { -0.0f }, zero { 0.0f };
    EXPECT_NE (pieceKey ({ &negativeZero }, 0, 1), pieceKey ({ &zero }, 0, 1));       // the bits, not the value
}

TEST (PiecePlan, SpansAreWidenedByTenFramesAndMergedWhereTheyTouch)
{
    struct Case
    {
        const char* what;
        Curves curves;
        Spans expected;
    };
    // A single changed voiced frame selects its whole voiced run: frame 120 takes [100, 150), and
    // ten frames on each side make [90, 160). A changed mark on an unvoiced frame selects nothing.
    const Case cases[] = {
        { "one edited note", Curves (300).voicedOnly (100, 150).change (120, 121), { { 90, 160 } } },
        { "clipped at 0", Curves (300).voicedOnly (3, 50).change (3, 4), { { 0, 60 } } },
        { "clipped at the end", Curves (300).voicedOnly (280, 300).change (299, 300), { { 270, 300 } } },
        { "a voiced run without a changed frame", Curves (300).voicedOnly (100, 150), {} },
        { "a changed frame that is unvoiced", Curves (300).voicedOnly (100, 150).change (160, 161), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (plannedSpans (c.curves.inputs()), c.expected) << c.what;

    // Two notes 20 frames apart: their widened spans touch and merge; 21 apart they do not.
    auto touching = Curves (300);
    // The voiced runs [100, 150) and [170, 200) widen to [90, 160) and [160, 210). They share no
    // frame but meet at 160, which is enough to merge.
    touching.unvoiced (0, 100).unvoiced (150, 170).unvoiced (200, 300).change (100, 101).change (199, 200);
    EXPECT_EQ (plannedSpans (touching.inputs()), (Spans { { 90, 210 } }));
    auto apart = Curves (300);
    // The second run starts one frame later, so frame 160 belongs to neither span and they stay
    // apart.
    apart.unvoiced (0, 100).unvoiced (150, 171).unvoiced (201, 300).change (100, 101).change (200, 201);
    EXPECT_EQ (plannedSpans (apart.inputs()), (Spans { { 90, 160 }, { 161, 211 } }));

    // Level, formant and timing changes make spans of their own, voiced or
    // not; a NaN counts as a change; vibratoKeep never makes one.
    auto others = Curves (400);
    // With no voiced frames left, the spans below can only come from the single frames marked:
    // frame 20 gives [10, 31).
    others.unvoiced (0, 400);
    others.gainDb[20] = 0.1;
    others.gainDb[100] = NAN;
    others.formantShift[200] = -2.0;
    others.vibratoKeep[250] = 0.0;
    others.move (300, 305);
    EXPECT_EQ (plannedSpans (others.inputs()), (Spans { { 10, 31 }, { 90, 111 }, { 190, 211 }, { 290, 315 } }));
}

TEST (PiecePlan, LongSpansWithMovedFramesAreCutAtTheGapNearestTwentySeconds)
{
    // Spans of 3001 frames [0, 3001): frames 10 ... 2990 moved (or level changes).
    const auto moved = [] { return Curves (3100).move (10, 2991); };

    auto gapAtTwenty = moved().unvoiced (1990, 2010);
    // Frames last 10 ms, so 20 s is frame 2000; the cut falls in the middle of the unvoiced run
    // and no voiced sound is split.
    EXPECT_EQ (plannedSpans (gapAtTwenty.inputs()), (Spans { { 0, 2000 }, { 2000, 3001 } }));

    auto notMoved = Curves (3100).unvoiced (1990, 2010);
    std::fill (notMoved.gainDb.begin() + 10, notMoved.gainDb.begin() + 2991, 1.0);
    EXPECT_EQ (plannedSpans (notMoved.inputs()), (Spans { { 0, 3001 } })) << "without moved frames it stays whole";

    struct Case
    {
        const char* what;
        std::vector<std::pair<size_t, size_t>> gaps; // unvoiced runs
        size_t cut;                                  // 0: no cut
    };
    // Cuts are sought from 10 s into the span up to 5 s before its end, here frames 1000 to 2501.
    // Gaps of 20 frames or more go first, however far from frame 2000; gaps of 6 serve only when
    // there are none. For the first case the middles 1510 and 2210 are 490 and 210 frames off, so
    // 2210 wins. In the last case only [1000, 1030) counts, with its middle at 1015.
    const Case cases[] = {
        { "the nearer of two 20-frame gaps", { { 1500, 1520 }, { 2200, 2220 } }, 2210 },
        { "a 20-frame gap before a nearer 6-frame one", { { 1300, 1320 }, { 1997, 2003 } }, 1310 },
        { "a 6-frame gap when there is no 20-frame one", { { 1200, 1205 }, { 2400, 2406 } }, 2403 },
        { "the first of two equally near gaps", { { 1800, 1820 }, { 2180, 2200 } }, 1810 },
        { "no gap of 6 frames", { { 1500, 1505 }, { 2000, 2005 } }, 0 },
        { "a gap before 10 s into the span", { { 900, 990 } }, 0 },
        { "a gap in the last 5 s", { { 2510, 2600 } }, 0 },
        { "a gap reaching into the scan counts from 10 s", { { 990, 1030 } }, 1015 },
    };
    for (const auto& c : cases)
    {
        auto curves = moved();
        for (const auto& [from, to] : c.gaps)
            curves.unvoiced (from, to);
        const auto expected = c.cut != 0 ? Spans { { 0, c.cut }, { c.cut, 3001 } } : Spans { { 0, 3001 } };
        EXPECT_EQ (plannedSpans (curves.inputs()), expected) << c.what;
    }

    // A long span is cut again and again, each time near 20 s into the rest.
    auto longSpan = Curves (10000).move (0, 10000);
    // Gaps of 20 frames have their middles at 510, 1510, 2510 and so on. The first cut takes 1510,
    // 490 frames from 2000, over 2510 at 510 frames. After that the target itself is a middle:
    // 1510 + 2000 = 3510. The last 2490 frames are shorter than the spans above and stay whole.
    for (size_t gap = 500; gap < 10000; gap += 1000)
        longSpan.unvoiced (gap, gap + 20);
    EXPECT_EQ (plannedSpans (longSpan.inputs()),
               (Spans { { 0, 1510 }, { 1510, 3510 }, { 3510, 5510 }, { 5510, 7510 }, { 7510, 10000 } }));
}

TEST (PiecePlan, PiecesCarryTheirSlicesAndTheFormantCurve)
{
    // The voiced run gives [30, 70) and the level change at frame 30 gives [20, 41); they overlap
    // and merge into [20, 70).
    auto curves = Curves (100).voicedOnly (40, 60).change (50, 51);
    // Values that differ from their neighbours make a slice taken from the wrong offset visible.
    curves.targetHz[35] = 300.0;
    curves.gainDb[30] = 1.5;
    const auto curve = voice::retune::makeFormantCurve ({});
    const auto plan = planPieces (curves.inputs(), curve);

    ASSERT_EQ (plan.size(), 1u);
    const auto& p = plan[0];
    EXPECT_EQ (p.start, 20u);
    EXPECT_EQ (p.end, 70u);
    const auto slice = [] (const auto& v) { return std::vector<typename std::decay_t<decltype (v)>::value_type> (v.begin() + 20, v.begin() + 70); };
    EXPECT_EQ (p.targetHz, slice (curves.targetHz));
    EXPECT_EQ (p.gainDb, slice (curves.gainDb));
    EXPECT_EQ (p.sungHz, slice (curves.sungHz));
    EXPECT_EQ (p.vibratoKeep, slice (curves.vibratoKeep));
    EXPECT_EQ (p.formantShift, slice (curves.formantShift));
    EXPECT_EQ (p.changed.size(), 50u);
    // Index 30 in the piece is frame 20 + 30 = 50 of the job.
    EXPECT_EQ (p.changed[30], 1);
    // The plan holds no render and no key yet; both are filled in later, by reuse or by the job.
    EXPECT_EQ (p.piece, nullptr);
    EXPECT_EQ (p.key, 0u);
    EXPECT_TRUE (sameOwner (p.formantCurveId, curve));
}

namespace
{
// Two pieces, frames [10, 60) and [110, 160), of a take at 1 kHz (10
// samples a frame), rendered by "Render" with their keys.
struct ReuseFixture
{
    static constexpr double spf = 10.0;

    ReuseFixture()
    {
        // The voiced runs [20, 50) and [120, 150) with one changed frame each widen to the two
        // pieces. The 50 frames between them keep a change in one from touching the other.
        curves.unvoiced (0, 200).fill (curves.sungHz, 20, 50, 220.0).fill (curves.sungHz, 120, 150, 220.0);
        curves.change (30, 31).change (130, 131);
        stretched = std::make_shared<std::vector<float>> (2000);
        for (size_t i = 0; i < stretched->size(); ++i)
            (*stretched)[i] = std::sin (0.01f * (float) i);
    }

    // The pointers belong to the current buffer, so they must be fetched again after stretched is
    // replaced.
    PieceChannels channels() const { return { stretched.get(), stretched.get() }; }

    // One job: plan, reuse, render what is missing, update the cache.
    std::vector<Retuned::PiecePtr> job (bool stereo = false,
                                        const std::shared_ptr<const voice::retune::FormantCurve>& curve = nullptr)
    {
        auto plan = planPieces (curves.inputs(), curve);
        std::vector<Retuned::PiecePtr> rendered;
        // Leaves one entry per planned piece in rendered, null where a render is needed.
        cache.reuse (plan, rendered, stretched, channels(), stereo, spf);
        for (size_t k = 0; k < plan.size(); ++k)
        {
            if (rendered[k] != nullptr)
                continue;
            // From here on the range is in samples, while the plan's start and end are frames.
            const auto [s, e] = pieceSampleRange (plan[k], spf, stretched->size());
            auto piece = std::make_shared<Retuned::Piece>();
            piece->start = s;
            piece->left.assign ((size_t) (e - s), 0.5f);
            // The key covers the same samples the piece was made from and has to be set before
            // replace; left at 0 it could not match this audio in a new buffer.
            plan[k].key = pieceKey (channels(), s, e);
            rendered[k] = piece;
            // The count is how the tests tell a reused piece from a new one.
            ++renders;
        }
        cache.replace (plan, rendered);
        return rendered;
    }

    Curves curves { 200 };
    std::shared_ptr<std::vector<float>> stretched;
    PieceCache cache;
    int renders = 0;
};
} // namespace

TEST (PiecePlan, UnchangedPiecesKeepTheirRenderAcrossJobs)
{
    ReuseFixture f;
    const auto first = f.job();
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (f.renders, 2);
    EXPECT_EQ (f.cache.pieces().size(), 2u);

    // The same stretched object: the cached keys hold without hashing, so
    // even samples changed behind its back do not make a new render.
    const auto kept = (*f.stretched)[150];
    (*f.stretched)[150] += 1.0f;
    auto again = f.job();
    EXPECT_EQ (f.renders, 2);
    // Compares the pointers, so the pieces have to be the same objects and not merely equal ones.
    EXPECT_EQ (again, first);
    (*f.stretched)[150] = kept;

    // A new object with the same samples is hashed and matches; one whose
    // first piece holds a changed sample renders that piece only.
    f.stretched = std::make_shared<std::vector<float>> (*f.stretched);
    again = f.job();
    EXPECT_EQ (f.renders, 2);
    EXPECT_EQ (again, first);
    f.stretched = std::make_shared<std::vector<float>> (*f.stretched);
    (*f.stretched)[300] += 0.25f;
    // Sample 300 lies in frame 30, inside the first piece [10, 60); the second piece's samples
    // still hash to the old key.
    again = f.job();
    EXPECT_EQ (f.renders, 3);
    EXPECT_NE (again[0], first[0]);
    EXPECT_EQ (again[1], first[1]);

    // 0.1 dB more level in the second piece renders it again.
    const auto before = again;
    // Frame 125 alone widens to [115, 136), which lies within [110, 160). The spans stay as they
    // were, so the differing level slice is what forces the new render.
    f.curves.gainDb[125] = 0.1;
    again = f.job();
    ASSERT_EQ (again.size(), 2u);
    EXPECT_EQ (f.renders, 4);
    EXPECT_EQ (again[0], before[0]);
    EXPECT_NE (again[1], before[1]);
}

TEST (PiecePlan, StereoSwitchesAndFormantCurvesRenderAgain)
{
    ReuseFixture f;
    f.job();
    ASSERT_EQ (f.renders, 2);

    f.job (true); // mono to stereo empties the cache
    EXPECT_EQ (f.renders, 4);
    EXPECT_TRUE (f.cache.isStereo());
    f.job (true);
    EXPECT_EQ (f.renders, 4);
    // The earlier mono pieces are gone since the first switch, so going back renders both again.
    f.job (false);
    EXPECT_EQ (f.renders, 6);

    const auto curve = voice::retune::makeFormantCurve ({});
    // Going from no curve to a curve counts as a change for both pieces.
    f.job (false, curve);
    EXPECT_EQ (f.renders, 8);
    f.job (false, curve);
    EXPECT_EQ (f.renders, 8);
    // Made from the same arguments, yet a different object: curves are told apart by owner, not by
    // content.
    f.job (false, voice::retune::makeFormantCurve ({})); // another curve
    EXPECT_EQ (f.renders, 10);
}

TEST (PiecePlan, ReuseLetsGoOfThePiecesANewJobRendersAgain)
{
    // The second piece's target changes: its old render is held by no one
    // once the new job has taken what it reuses, before the job renders.
    ReuseFixture f;
    // Weak pointers watch the pieces without keeping them alive. The inner scope drops the job's
    // own list, so that the cache is their last owner.
    std::weak_ptr<const Retuned::Piece> first, second;
    {
        const auto rendered = f.job();
        first = rendered[0];
        second = rendered[1];
    }
    f.curves.targetHz[125] += 1.0;
    auto plan = planPieces (f.curves.inputs(), nullptr);
    std::vector<Retuned::PiecePtr> rendered;
    // Called directly instead of through job(), to look at the state between reuse and rendering.
    f.cache.reuse (plan, rendered, f.stretched, f.channels(), false, ReuseFixture::spf);
    ASSERT_EQ (rendered.size(), 2u);
    // The first piece is alive because rendered now holds it; the second has no owner left once
    // the cache lets go.
    EXPECT_EQ (rendered[0], first.lock());
    EXPECT_EQ (rendered[1], nullptr);
    EXPECT_TRUE (second.expired());
}

TEST (PiecePlan, CacheKeepsOnlyPiecesWithAResult)
{
    ReuseFixture f;
    auto plan = planPieces (f.curves.inputs(), nullptr);
    ASSERT_EQ (plan.size(), 2u);
    // Entry k belongs to plan entry k. The null one has to be skipped without shifting the
    // pairing, so the piece that stays is the one starting at frame 110.
    std::vector<Retuned::PiecePtr> rendered { nullptr, std::make_shared<Retuned::Piece>() };
    f.cache.replace (plan, rendered);
    ASSERT_EQ (f.cache.pieces().size(), 1u);
    EXPECT_EQ (f.cache.pieces()[0].start, 110u);
    EXPECT_EQ (f.cache.pieces()[0].piece, rendered[1]);
}
