#pragma once

#include <cstddef>
#include <vector>

/** The median of the values: 0 when empty; the middle value of an odd
    count; the mean of the two middle values of an even count. Any thread. */
double medianOf (std::vector<double> values);

/** The same median, reordering the values in place instead of copying
    them (for hot loops that own a scratch list). Any thread. */
double medianInPlace (std::vector<double>& values);

/** Where the median of count values lies against low <= high, found by
    counting alone (nothing is copied or reordered): -1 when the upper
    middle value (the middle one of an odd count) is below low, so the
    median is too; +1 when the lower middle value is above high, so the
    median is too; 0 otherwise, and for no values: then only medianInPlace
    tells. For tests that compare a median with a bound and seldom find it
    close. Any thread. */
int medianSide (const double* values, size_t count, double low, double high);
