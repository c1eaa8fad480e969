/*
 * Compares and orders the regions of a take. Times are compared exactly, without tolerance, so the
 * smallest shift makes a region a different one.
 */
#include "daw/TakeRegion.h"

#include <juce_core/juce_core.h>

#include <algorithm>

bool sameRegion (const TakeRegion& a, const TakeRegion& b) noexcept
{
    return a.source == b.source && juce::exactlyEqual (a.start, b.start) && juce::exactlyEqual (a.end, b.end)
           && juce::exactlyEqual (a.sourceStart, b.sourceStart) && juce::exactlyEqual (a.sourceEnd, b.sourceEnd);
}

bool sameRegions (const std::vector<TakeRegion>& a, const std::vector<TakeRegion>& b) noexcept
{
    // With both ends given, lists of unequal length compare as different.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), sameRegion);
}

void sortByStart (std::vector<TakeRegion>& regions)
{
    const auto earlier = [] (const TakeRegion& a, const TakeRegion& b) { return a.start < b.start; };
    // Starts of 0, 2, 2 and 5 count as sorted, so such a list keeps its order.
    if (! std::is_sorted (regions.begin(), regions.end(), earlier)) // a host's list is mostly in order already
        std::sort (regions.begin(), regions.end(), earlier);
}
