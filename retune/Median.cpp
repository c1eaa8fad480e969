/*
 * Finds medians by partial sorting, or only tells on which side of a range the median lies by
 * counting values.
 */
#include "retune/Median.h"

#include <algorithm>

double medianOf (std::vector<double> values)
{
    return medianInPlace (values);
}

double medianInPlace (std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    // nth_element leaves nothing larger before middle, so the largest value there is the lower
    // middle one: {4, 1, 3, 2} gives 0.5 * (3 + 2) = 2.5.
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    return 0.5 * (*middle + *std::max_element (values.begin(), middle));
}

int medianSide (const double* values, size_t count, double low, double high)
{
    if (count == 0)
        return 0;
    size_t below = 0, above = 0;
    for (size_t i = 0; i < count; ++i)
    {
        below += values[i] < low ? 1 : 0;
        above += values[i] > high ? 1 : 0;
    }
    // The middle values are those of sorted ranks (count - 1) / 2 and count / 2.
    if (below > count / 2)
        return -1;
    if (above >= count - (count - 1) / 2)
        return 1;
    return 0;
}
