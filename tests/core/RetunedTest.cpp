#include "retune/Retuned.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{
// A render index's own value in a piece, so every lookup can be checked.
float leftValue (int64_t index) { return 100.0f + (float) index; }
float rightValue (int64_t index) { return -100.0f - (float) index; }

Retuned::PiecePtr makePiece (int64_t start, int64_t length, int64_t rightLength)
{
    auto piece = std::make_shared<Retuned::Piece>();
    piece->start = start;

    for (int64_t i = 0; i < length; ++i)
        piece->left.push_back (leftValue (start + i));

    for (int64_t i = 0; i < rightLength; ++i)
        piece->right.push_back (rightValue (start + i));

    return piece;
}

// Pieces [10, 15) stereo, [20, 23) mono, [23, 25) with a right channel of
// one sample (touching the previous piece), [40, 41) stereo.
std::shared_ptr<Retuned> makeRender()
{
    auto r = makeRetuned();
    r->pieces = { makePiece (10, 5, 5), makePiece (20, 3, 0), makePiece (23, 2, 1), makePiece (40, 1, 1) };
    return r;
}

float expectedLeft (const Retuned& r, int64_t index)
{
    for (const auto& p : r.pieces)
        if (p->start <= index && index < p->end())
            return p->left[(size_t) (index - p->start)];

    return 0.0f;
}
} // namespace

TEST (Retuned, PieceAtAnswersAtEdgesAndGapsAndPlacesTheCursor)
{
    const auto r = makeRender();

    struct Case
    {
        int64_t index;
        float value;
        size_t cursor;
    };

    const Case cases[] = {
        { -5, 0.0f, 0 },               // before every piece
        { 9, 0.0f, 0 },
        { 10, leftValue (10), 0 },     // first sample of a piece
        { 14, leftValue (14), 0 },     // last sample
        { 15, 0.0f, 1 },               // exactly at its end: the gap, cursor on the next piece
        { 19, 0.0f, 1 },
        { 22, leftValue (22), 1 },
        { 23, leftValue (23), 2 },     // a piece starting where the last ends
        { 25, 0.0f, 3 },
        { 41, 0.0f, 4 },               // after the last piece: past the end
        { 1000, 0.0f, 4 },
    };

    for (const auto& c : cases)
    {
        // From a fresh cursor (binary search or first piece) ...
        size_t fresh = 0;
        EXPECT_EQ (r->pieceAt (c.index, fresh), c.value) << "index " << c.index;
        EXPECT_EQ (fresh, c.cursor) << "index " << c.index;

        // ... and from a cursor left far away on either side.
        for (size_t start : { (size_t) 0, (size_t) 3, (size_t) 4, (size_t) 99 })
        {
            size_t cursor = start;
            EXPECT_EQ (r->pieceAt (c.index, cursor), c.value) << "index " << c.index << " from " << start;
            EXPECT_EQ (cursor, c.cursor) << "index " << c.index << " from " << start;
        }
    }
}

TEST (Retuned, ForwardBackwardAndRandomWalksAgreeWithEveryPiece)
{
    const auto r = makeRender();
    size_t cursor = 0;

    for (int64_t x = -3; x < 50; ++x)
        ASSERT_EQ (r->pieceAt (x, cursor), expectedLeft (*r, x)) << "up " << x;

    for (int64_t x = 50; x >= -3; --x)
        ASSERT_EQ (r->pieceAt (x, cursor), expectedLeft (*r, x)) << "down " << x;

    std::mt19937 random (7);
    std::uniform_int_distribution<int64_t> indices (-5, 60);

    for (int i = 0; i < 500; ++i)
    {
        const auto x = indices (random);
        ASSERT_EQ (r->pieceAt (x, cursor), expectedLeft (*r, x)) << "jump " << x;
    }
}

TEST (Retuned, SampleAtGivesBothChannels)
{
    const auto r = makeRender();

    struct Case
    {
        int64_t index;
        float left, right;
    };

    const Case cases[] = {
        { 12, leftValue (12), rightValue (12) }, // stereo piece
        { 21, leftValue (21), leftValue (21) },  // mono piece: both the same
        { 23, leftValue (23), rightValue (23) }, // right channel present ...
        { 24, leftValue (24), leftValue (24) },  // ... but shorter: the left value for the tail
        { 17, 0.0f, 0.0f },                      // gap
        { 45, 0.0f, 0.0f },                      // after the last piece
    };

    size_t cursor = 0;

    for (const auto& c : cases)
    {
        float left = 1.0f, right = 1.0f;
        r->sampleAt (c.index, cursor, left, right);
        EXPECT_EQ (left, c.left) << "index " << c.index;
        EXPECT_EQ (right, c.right) << "index " << c.index;
    }
}

TEST (Retuned, ARenderWithoutPiecesIsSilent)
{
    const auto r = makeRetuned();
    EXPECT_EQ (r->sampleRate, 0.0);
    EXPECT_EQ (r->stretched, nullptr);

    size_t cursor = 0;
    float left = 1.0f, right = 1.0f;
    r->sampleAt (5, cursor, left, right);
    EXPECT_EQ (left, 0.0f);
    EXPECT_EQ (right, 0.0f);
    EXPECT_EQ (r->pieceAt (5, cursor), 0.0f);
    EXPECT_EQ (cursor, 0u);
}

TEST (Retuned, LookupsAllocateNothing)
{
    const auto r = makeRender();
    size_t cursor = 0;
    float sum = 0.0f;

    AllocationCounter::Scope scope;

    for (int64_t x = 0; x < 50; ++x)
    {
        float left = 0.0f, right = 0.0f;
        r->sampleAt (x, cursor, left, right);
        sum += left + right + r->pieceAt (50 - x, cursor);
    }

    EXPECT_EQ (scope.allocations(), 0u);
    EXPECT_NE (sum, 0.0f);
}
