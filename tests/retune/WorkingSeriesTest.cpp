#include "retune/WorkingSeries.h"

#include <gtest/gtest.h>

#include <thread>

using voice::retune::WorkingSeries;
using voice::retune::WorkingSeriesScope;

TEST (WorkingSeries, ReusesWhatARenderGaveBackAndKeepsTheBoundAfterIt)
{
    // On a thread of its own, so that the pool starts empty and goes with it.
    std::thread ([]
    {
        // Three of these exceed the bound; two fit, with their spare room.
        const size_t half = WorkingSeries::keptBytes / 2 / sizeof (double) - WorkingSeries::spareValues;
        const size_t halfBytes = (half + WorkingSeries::spareValues) * sizeof (double);
        {
            const WorkingSeriesScope render;
            {
                WorkingSeries a (half, 1.0), b (half, 2.0);
                EXPECT_NE (a.data(), b.data());
                EXPECT_EQ ((*b)[half - 1], 2.0);
                const WorkingSeriesScope nested;
                WorkingSeries inner (half);
                EXPECT_NE (inner.data(), a.data());
                EXPECT_NE (inner.data(), b.data());
            }
            EXPECT_EQ (WorkingSeries::idleBytesOnThisThread(), 3 * halfBytes); // all kept inside the render

            WorkingSeries shorter (half / 2, 0.0); // from the pool, zeroed on request
            EXPECT_EQ (WorkingSeries::idleBytesOnThisThread(), 2 * halfBytes);
            EXPECT_EQ (shorter.size(), half / 2);
            EXPECT_EQ ((*shorter)[half / 2 - 1], 0.0);
        }
        EXPECT_EQ (WorkingSeries::idleBytesOnThisThread(), 2 * halfBytes); // trimmed to the bound

        {
            WorkingSeries a (half), b (half), c (half);
        }
        EXPECT_LE (WorkingSeries::idleBytesOnThisThread(), WorkingSeries::keptBytes); // outside a render: after every return
    }).join();
}

TEST (WorkingSeries, ASeriesOneValueLongerReusesASpansSeries)
{
    // Running sums of a span hold one value more than its series: inside a
    // render they take a vector the render gave back, not a new one.
    std::thread ([]
    {
        const WorkingSeriesScope render;
        const double* given = nullptr;
        {
            WorkingSeries span (100000);
            given = span.data();
        }
        WorkingSeries sums (100001);
        EXPECT_EQ (sums.data(), given);
        EXPECT_EQ (WorkingSeries::idleBytesOnThisThread(), 0u);
    }).join();
}
