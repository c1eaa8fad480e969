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
    const auto middle = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    return 0.5 * (*middle + *std::max_element (values.begin(), middle));
}
