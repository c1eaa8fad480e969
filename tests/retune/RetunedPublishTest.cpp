#include "core/AnalysisResult.h"
#include "retune/PiecePlan.h"
#include "retune/Retuned.h"

#include "core/RetunerTestAccess.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
using Ranges = std::vector<std::pair<int64_t, int64_t>>;

Retuned::PiecePtr piece (int64_t start, int64_t end)
{
    auto p = std::make_shared<Retuned::Piece>();
    p->start = start;
    p->left.assign ((size_t) (end - start), 0.25f);
    return p;
}

PlannedPiece planned (size_t start, size_t end)
{
    PlannedPiece p;
    p.start = start;
    p.end = end;
    return p;
}

Ranges rangesOf (const Retuned& r)
{
    Ranges out;
    for (const auto& p : r.pieces)
        out.emplace_back (p->start, p->end());
    return out;
}

// A job at 10 samples a frame: frames [5, 15) and [30, 40) rendered, [70, 80) not yet.
struct PublishFixture
{
    PublishFixture()
    {
        base.madeFrom = analysis;
        base.edits = { { 2, NoteEdit {} } };
        base.sampleRate = 1000.0;
        base.targetMidi = { 60.0f, 61.0f };
        rendered = { piece (50, 150), piece (300, 400), nullptr };

        last.madeFrom = analysis;
        last.pieces = { piece (0, 100),   // overlaps the new [50, 150): replaced
                        piece (200, 300), // touches the new [300, 400): kept
                        piece (500, 600), // untouched: kept
                        piece (650, 750) }; // overlaps only a pending range: kept until it is rendered
    }

    std::shared_ptr<Retuned> publish (PublishKind kind) const
    {
        return assembleRetuned (kind, base, plan, rendered, 10.0, &last);
    }

    // Not made with make_shared: the object's memory is freed with its last
    // holder even while weak references remain.
    std::shared_ptr<AnalysisResult> analysis { new AnalysisResult() };
    Retuned base, last;
    std::vector<PlannedPiece> plan { planned (5, 15), planned (30, 40), planned (70, 80) };
    std::vector<Retuned::PiecePtr> rendered;
};
} // namespace

TEST (RetunedPublish, PartialResultKeepsEarlierPiecesNoNewPieceOverlaps)
{
    PublishFixture f;
    const auto r = f.publish (PublishKind::partial);
    EXPECT_EQ (rangesOf (*r), (Ranges { { 50, 150 }, { 200, 300 }, { 300, 400 }, { 500, 600 }, { 650, 750 } }));
    EXPECT_EQ (r->pieces[0], f.rendered[0]);
    EXPECT_EQ (r->pieces[1], f.last.pieces[1]);
    EXPECT_EQ (r->pending, (Ranges { { 700, 800 } }));
    EXPECT_TRUE (r->isMadeFrom (f.analysis));
    EXPECT_EQ (r->edits, f.base.edits);
    EXPECT_EQ (r->targetMidi, f.base.targetMidi);
    EXPECT_DOUBLE_EQ (r->sampleRate, 1000.0);
}

TEST (RetunedPublish, FinalResultHoldsExactlyThePlansPieces)
{
    PublishFixture f;
    f.rendered[2] = piece (700, 800);
    f.rendered[1] = nullptr; // a piece that failed to render is missing, not pending
    const auto r = f.publish (PublishKind::final);
    EXPECT_EQ (rangesOf (*r), (Ranges { { 50, 150 }, { 700, 800 } }));
    EXPECT_TRUE (r->pending.empty());
}

TEST (RetunedPublish, ANewAnalysisCarriesNothingOver)
{
    PublishFixture f;
    f.base.madeFrom = std::make_shared<AnalysisResult>();
    const auto r = f.publish (PublishKind::partial);
    EXPECT_EQ (rangesOf (*r), (Ranges { { 50, 150 }, { 300, 400 } }));
    EXPECT_EQ (r->pending, (Ranges { { 700, 800 } }));

    // Nor does one that took a freed analysis' address.
    const auto* address = f.analysis.get();
    f.analysis.reset();
    std::shared_ptr<AnalysisResult> sameAddress;
    for (int i = 0; i < 100 && sameAddress.get() != address; ++i)
        sameAddress.reset (new AnalysisResult());
    f.base.madeFrom = sameAddress;
    EXPECT_FALSE (f.last.isMadeFrom (sameAddress));
    EXPECT_EQ (rangesOf (*f.publish (PublishKind::partial)), (Ranges { { 50, 150 }, { 300, 400 } }));
}

TEST (RetunedPublish, PendingRangesRoundHalvesAwayFromZeroAndOverlapsAreDropped)
{
    Retuned base;
    const std::vector<PlannedPiece> plan { planned (1, 3), planned (3, 5) };
    const auto r = assembleRetuned (PublishKind::partial, base, plan, { nullptr, nullptr }, 2.5, nullptr);
    EXPECT_EQ (r->pending, (Ranges { { 3, 8 }, { 8, 13 } }));

    // Pieces are sorted by start; one starting inside the previous kept piece goes.
    const auto overlapping = assembleRetuned (PublishKind::final, base, plan, { piece (10, 20), piece (5, 12) }, 2.5, nullptr);
    EXPECT_EQ (rangesOf (*overlapping), (Ranges { { 5, 12 } }));
}

TEST (RetunedPublish, RetunerPublishesAndRemembersTheLastResult)
{
    Retuner retuner;
    PublishFixture f;
    RetunerTestAccess::publishPlan (retuner, PublishKind::partial, f.base, f.plan, f.rendered, 10.0);
    const auto first = retuner.newestResult();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (rangesOf (*first), (Ranges { { 50, 150 }, { 300, 400 } }));

    // The next partial publish fills in from the first.
    const std::vector<Retuned::PiecePtr> later { nullptr, nullptr, piece (700, 800) };
    RetunerTestAccess::publishPlan (retuner, PublishKind::partial, f.base, f.plan, later, 10.0);
    EXPECT_EQ (rangesOf (*retuner.newestResult()), (Ranges { { 50, 150 }, { 300, 400 }, { 700, 800 } }));
    EXPECT_TRUE (retuner.newestResult()->pending.size() == 2);
}
