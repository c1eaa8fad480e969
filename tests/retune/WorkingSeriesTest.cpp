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
        const size_t half = WorkingSeries::keptBytes / 2 / sizeof (double); // three of these exceed the bound
        const size_t halfBytes = half * sizeof (double);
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
