#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

/*  The 10 ms frame grid of the retune engine: frame j stands for j x 0.01 s.
    Times become frame indices by rounding half away from zero; a value that
    does not fit a 32-bit int (or is NaN) gives kNoFrame, which lies inside
    no list. */

constexpr double kFrameSeconds = 0.01;
constexpr int64_t kNoFrame = std::numeric_limits<int64_t>::min();

/** x rounded half away from zero, or kNoFrame outside the 32-bit range. */
inline int64_t roundedFrame (double x) noexcept
{
    const double r = std::round (x);
    if (! (r >= (double) std::numeric_limits<int32_t>::min() && r <= (double) std::numeric_limits<int32_t>::max()))
        return kNoFrame;
    return (int64_t) r;
}

/** True when index lies in 0 ... size - 1. */
inline bool inside (int64_t index, size_t size) noexcept { return index >= 0 && (uint64_t) index < size; }
