/*
 * Turns a scale code into two 12-bit masks and pulls a pitch onto them by testing the whole notes
 * around it. snapToScale answers negative codes by plain rounding and sends the others through
 * scaleMasks to snapToMasks, which also takes ready-made masks.
 */
#include "retune/ScaleCodes.h"

#include <array>
#include <cmath>

namespace
{
constexpr std::array<int, 7> kMajorDegrees { 0, 2, 4, 5, 7, 9, 11 };
constexpr std::array<int, 7> kMinorDegrees { 0, 2, 3, 5, 7, 8, 10 };

bool hasClass (int mask, int64_t note) noexcept { return (mask >> pitchClassOf (note)) & 1; }
} // namespace

void scaleMasks (int code, int& inScale, int& leftAsSung) noexcept
{
    leftAsSung = 0;
    if (code < 0)
    {
        inScale = kChromaticMask;
        return;
    }
    if ((code & kScaleMaskBit) != 0)
    {
        inScale = code & 0xFFF;
        leftAsSung = (code >> 12) & 0xFFF;
        return;
    }
    // Code 14 gives tonic 2 and the minor degrees, so the classes are 2, 4, 5, 7, 9, 10 and 0; the
    // modulo wraps the last one.
    const int tonic = code % 12;
    const auto& degrees = code < 12 ? kMajorDegrees : kMinorDegrees;
    inScale = 0;
    for (const int d : degrees)
        inScale |= 1 << ((tonic + d) % 12);
}

double snapToMasks (double pitch, int inScale, int leftAsSung) noexcept
{
    // The bound keeps the cast to int64_t defined.
    if (! std::isfinite (pitch) || std::abs (pitch) > 1.0e15)
        return pitch;
    const auto nearest = (int64_t) std::round (pitch);
    if (hasClass (leftAsSung, nearest))
        return pitch;

    double kept = pitch;
    double keptDistance = HUGE_VAL;
    for (int64_t candidate = nearest - 6; candidate <= nearest + 6; ++candidate)
    {
        // A class set in both masks is no target.
        if (! hasClass (inScale, candidate) || hasClass (leftAsSung, candidate))
            continue;
        const double distance = std::abs ((double) candidate - pitch);
        if (distance < keptDistance)
        {
            kept = (double) candidate;
            keptDistance = distance;
        }
    }
    return kept;
}

double snapToScale (double pitch, int code) noexcept
{
    if (! std::isfinite (pitch) || std::abs (pitch) > 1.0e15)
        return pitch;
    if (code < 0)
        return std::round (pitch);
    int inScale = 0, leftAsSung = 0;
    scaleMasks (code, inScale, leftAsSung);
    return snapToMasks (pitch, inScale, leftAsSung);
}
