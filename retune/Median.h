#pragma once

#include <vector>

/** The median of the values: 0 when empty; the middle value of an odd
    count; the mean of the two middle values of an even count. Any thread. */
double medianOf (std::vector<double> values);

/** The same median, reordering the values in place instead of copying
    them (for hot loops that own a scratch list). Any thread. */
double medianInPlace (std::vector<double>& values);
