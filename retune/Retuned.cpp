/*
 * Looks up samples in a finished render and builds new renders from a job's pieces. Lookups move a
 * reader's cursor over pieces that must be sorted and disjoint, and the assembly ends by enforcing
 * exactly that order. A partial assembly also borrows pieces from the last published result where
 * nothing newly rendered overlaps them.
 */
#include "retune/Retuned.h"
#include "retune/PiecePlan.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Expects at least one piece; pieceAt checks that first. The cursor ends at the piece count when
// index lies past the last piece.
void Retuned::seek (int64_t index, size_t& cursor) const noexcept
{
    const auto count = pieces.size();
    auto c = cursor;

    // The cursor cannot be walked forward if it is out of range for this result, if the piece
    // before it still reaches past index, or if it is 0 and the first piece is already over. The
    // range test comes first because the second one reads pieces[c - 1].
    const bool jump = c > count
                   || (c > 0 && pieces[c - 1]->end() > index)
                   || (c == 0 && pieces[0]->end() <= index);

    if (jump)
    {
        // Ends ascend because the pieces are sorted and disjoint. With pieces 0 to 100 and 200 to
        // 300, index 100 finds the second piece, as an end is exclusive.
        auto found = std::upper_bound (pieces.begin(), pieces.end(), index,
                                       [] (int64_t i, const PiecePtr& p) { return i < p->end(); });
        cursor = (size_t) (found - pieces.begin());
        return;
    }

    while (c < count && pieces[c]->end() <= index)
        ++c;

    cursor = c;
}

float Retuned::pieceAt (int64_t index, size_t& cursor) const noexcept
{
    if (pieces.empty())
        return 0.0f;

    seek (index, cursor);

    if (cursor < pieces.size())
    {
        const auto& piece = *pieces[cursor];

        // seek guarantees that the piece ends after index, so only its start needs a test; failing
        // it means index lies in the gap before the piece.
        if (piece.start <= index)
            return piece.left[(size_t) (index - piece.start)];
    }

    return 0.0f;
}

void Retuned::sampleAt (int64_t index, size_t& cursor, float& leftOut, float& rightOut) const noexcept
{
    // Sets both outputs and the cursor, so the early return below already leaves valid values,
    // also for a result without pieces.
    leftOut = rightOut = pieceAt (index, cursor);

    if (cursor >= pieces.size())
        return;

    const auto& piece = *pieces[cursor];

    if (piece.start <= index && index < piece.end())
    {
        const auto offset = (size_t) (index - piece.start);

        if (offset < piece.right.size())
            rightOut = piece.right[offset];
    }
}

std::shared_ptr<Retuned> makeRetuned()
{
    return std::make_shared<Retuned>();
}

namespace
{
using Range = std::pair<int64_t, int64_t>;

/** Pieces of the last result that no range overlaps. ranges: sorted by
    start, then end. */
void keepUncovered (const std::vector<Retuned::PiecePtr>& previous, std::vector<Range>& ranges,
                    std::vector<Retuned::PiecePtr>& pieces)
{
    std::sort (ranges.begin(), ranges.end());
    std::vector<int64_t> largestEnd (ranges.size());
    int64_t largest = std::numeric_limits<int64_t>::min();
    // Running maximum of the ends, needed because sorting by start does not order the ends. With
    // ranges 0 to 50 and 10 to 20, a piece from 30 to 40 clears the later range but is covered by
    // the earlier one.
    for (size_t i = 0; i < ranges.size(); ++i)
        largestEnd[i] = largest = std::max (largest, ranges[i].second);

    for (const auto& piece : previous)
    {
        const auto s = piece->start, e = piece->end();
        const auto startingBefore = (size_t) (std::lower_bound (ranges.begin(), ranges.end(), e,
                                                                [] (const Range& r, int64_t end) { return r.first < end; })
                                              - ranges.begin());
        // Only ranges that start before the piece ends can overlap it; if the largest of their
        // ends is not past its start, none does.
        if (startingBefore == 0 || largestEnd[startingBefore - 1] <= s)
            pieces.push_back (piece);
    }
}
} // namespace

std::shared_ptr<Retuned> assembleRetuned (PublishKind kind, const Retuned& base, const std::vector<PlannedPiece>& plan,
                                          const std::vector<Retuned::PiecePtr>& rendered, double samplesPerFrame,
                                          const Retuned* lastPublished)
{
    auto made = std::make_shared<Retuned>();
    made->madeFrom = base.madeFrom;
    made->edits = base.edits;
    made->stretched = base.stretched;
    made->take = base.take;
    made->takeStart = base.takeStart;
    made->sampleRate = base.sampleRate;
    made->stereo = base.stereo;
    made->targetMidi = base.targetMidi;
    made->editedMask = base.editedMask;
    made->segments = base.segments;
    made->levels = base.levels;

    const bool partial = kind == PublishKind::partial;
    std::vector<Range> renderedRanges;
    for (size_t k = 0; k < plan.size(); ++k)
    {
        if (const auto& piece = k < rendered.size() ? rendered[k] : nullptr)
        {
            made->pieces.push_back (piece);
            renderedRanges.emplace_back (piece->start, piece->end());
        }
        else if (partial)
        {
            // Plan positions are frames: at 441 samples per frame, frames 100 to 150 become
            // samples 44100 to 66150.
            made->pending.emplace_back (std::llround ((double) plan[k].start * samplesPerFrame),
                                        std::llround ((double) plan[k].end * samplesPerFrame));
        }
    }

    if (partial && lastPublished != nullptr && sameOwner (lastPublished->madeFrom, base.madeFrom))
        keepUncovered (lastPublished->pieces, renderedRanges, made->pieces);

    // Rendered pieces were added first, and the stable sort keeps them ahead of borrowed ones with
    // the same start.
    std::stable_sort (made->pieces.begin(), made->pieces.end(),
                      [] (const Retuned::PiecePtr& a, const Retuned::PiecePtr& b) { return a->start < b->start; });
    size_t kept = 0;
    // Compacts in place and drops a piece that starts before the last kept one ends, since seek
    // depends on disjoint pieces. Of 0 to 100, 80 to 120 and 100 to 150, the first and third
    // remain.
    for (size_t i = 0; i < made->pieces.size(); ++i)
        if (kept == 0 || made->pieces[i]->start >= made->pieces[kept - 1]->end())
            made->pieces[kept++] = std::move (made->pieces[i]);
    made->pieces.resize (kept);
    return made;
}
