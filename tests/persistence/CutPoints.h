#pragma once

#include <cstddef>
#include <vector>

/** Where a truncation test cuts a stream of size bytes (each cut keeps the
    bytes before it): every offset from 0 to size - 1 when the stream is
    small; otherwise every offset of its first and last 4 KiB and a spread
    between, so that a large stream costs no more than a few thousand reads. */
inline std::vector<size_t> cutPoints (size_t size)
{
    constexpr size_t everyOffsetUpTo = 16384, edge = 4096, spread = 61;
    std::vector<size_t> cuts;
    for (size_t at = 0; at < size; at += size <= everyOffsetUpTo || at < edge || at + edge >= size ? 1 : spread)
        cuts.push_back (at);
    return cuts;
}
