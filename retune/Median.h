#pragma once

#include <vector>

/** The median of the values: 0 when empty; the middle value of an odd
    count; the mean of the two middle values of an even count. Any thread. */
double medianOf (std::vector<double> values);
