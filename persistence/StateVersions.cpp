/*
 * Turns a retune speed stored by a blob older than version 32 into milliseconds, by interpolating
 * between the rows of a fixed table.
 */
#include "persistence/StateVersions.h"

#include <array>
#include <cstddef>
#include <utility>

double stateversions::speedMsFromOldUnit (double old) noexcept
{
    static constexpr std::array<std::pair<double, double>, 12> table { {
        { 0.0, 0.0 }, { 46.0, 5.0 }, { 72.0, 10.0 }, { 122.0, 20.0 }, { 184.0, 35.0 }, { 222.0, 50.0 },
        { 300.0, 75.0 }, { 368.0, 100.0 }, { 510.0, 150.0 }, { 614.0, 200.0 }, { 1000.0, 300.0 }, { 1343.0, 400.0 },
    } };

    if (! (old > 0.0))
        return old;
    // The slope of the last two rows carries on: 1686 gives 343 * 100 / 343 + 400 = 500.
    if (old > table.back().first)
        return (old - table.back().first) * 100.0 / 343.0 + table.back().second;
    for (std::size_t i = 1; i < table.size(); ++i)
    {
        const auto [x1, y1] = table[i];
        if (old <= x1)
        {
            // 97 lies between 72 and 122, so it gives 10 + 25 * 10 / 50 = 15.
            const auto [x0, y0] = table[i - 1];
            return y0 + (old - x0) * (y1 - y0) / (x1 - x0);
        }
    }
    return table.back().second;
}
