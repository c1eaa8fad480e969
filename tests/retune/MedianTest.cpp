#include "retune/Median.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

TEST (Median, SideByCountingAgreesWithTheMiddleValues)
{
    // Odd and even counts, ties across the middle, bounds on, between and
    // beside the middle values: the side is given exactly when both middle
    // values lie beyond a bound, and then the median lies there too.
    std::mt19937 random (3);
    std::uniform_int_distribution<int> level (0, 6); // few levels: many ties
    for (size_t count = 0; count <= 12; ++count)
        for (int trial = 0; trial < 40; ++trial)
        {
            std::vector<double> values (count);
            for (auto& v : values)
                v = 0.5 * level (random);
            auto sorted = values;
            std::sort (sorted.begin(), sorted.end());
            const double median = medianOf (values);
            for (const double low : { -1.0, 0.0, 0.5, 1.25, 1.5, 2.0, 3.0, 4.0 })
                for (const double width : { 0.0, 0.5 })
                {
                    const double high = low + width;
                    const int side = medianSide (values.data(), count, low, high);
                    int expected = 0;
                    if (count > 0 && sorted[count / 2] < low)
                        expected = -1;
                    else if (count > 0 && sorted[(count - 1) / 2] > high)
                        expected = 1;
                    ASSERT_EQ (side, expected) << count << " values, bounds " << low << " " << high;
                    if (side < 0)
                        EXPECT_LT (median, low);
                    if (side > 0)
                        EXPECT_GT (median, high);
                }
        }
}
