#include "retune/Retuned.h"

#include <algorithm>

void Retuned::seek (int64_t index, size_t& cursor) const noexcept
{
    const auto count = pieces.size();
    auto c = cursor;

    const bool jump = c > count
                   || (c > 0 && pieces[c - 1]->end() > index)
                   || (c == 0 && pieces[0]->end() <= index);

    if (jump)
    {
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

        if (piece.start <= index)
            return piece.left[(size_t) (index - piece.start)];
    }

    return 0.0f;
}

void Retuned::sampleAt (int64_t index, size_t& cursor, float& leftOut, float& rightOut) const noexcept
{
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
