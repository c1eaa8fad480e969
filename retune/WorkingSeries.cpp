/*
 * Lends vectors of doubles from a pool kept per thread, so repeated work reuses memory instead of
 * allocating. A WorkingSeries borrows on construction and hands its vector back on destruction.
 * While a WorkingSeriesScope is open on the thread the pool may grow freely; it is trimmed when
 * the outermost scope closes, or at each return outside a scope.
 */
#include "retune/WorkingSeries.h"

#include <algorithm>

namespace voice::retune
{
namespace
{
struct SeriesPool
{
    std::vector<std::vector<double>> idle;
    int scopes = 0;

    ~SeriesPool();

    void trim()
    {
        // Largest first, and the first series that would exceed keptBytes ends the keeping, even
        // if a smaller one would still fit.
        std::sort (idle.begin(), idle.end(), [] (const auto& a, const auto& b) { return a.capacity() > b.capacity(); });
        size_t kept = 0, count = 0;
        while (count < idle.size() && kept + idle[count].capacity() * sizeof (double) <= WorkingSeries::keptBytes)
            kept += idle[count++].capacity() * sizeof (double);
        idle.resize (count);
    }
};

// Trivially destructible, so still readable while and after the pool goes.
thread_local bool poolGone = false;

SeriesPool::~SeriesPool()
{
    poolGone = true;
}

SeriesPool* threadPool()
{
    // Series destroyed late in thread exit land here; they are then allocated and freed without
    // the pool.
    if (poolGone)
        return nullptr;
    thread_local SeriesPool pool;
    return &pool;
}

// A new series has room beyond its size, so that the series of a span and
// those one value longer (running sums) serve each other.
std::vector<double> madeFor (size_t size)
{
    std::vector<double> values;
    values.reserve (size + WorkingSeries::spareValues);
    values.resize (size);
    return values;
}

std::vector<double> borrow (size_t size)
{
    auto* pool = threadPool();
    if (pool == nullptr)
        return std::vector<double> (size);
    auto& idle = pool->idle;
    size_t best = idle.size();
    // Picks the smallest idle series that is big enough, leaving larger ones for larger requests.
    for (size_t i = 0; i < idle.size(); ++i)
        if (idle[i].capacity() >= size && (best == idle.size() || idle[i].capacity() < idle[best].capacity()))
            best = i;
    if (best == idle.size())
        return madeFor (size);
    auto values = std::move (idle[best]);
    idle[best] = std::move (idle.back());
    idle.pop_back();
    // Never reallocates, as the capacity suffices. Old values remain, so a series made without a
    // fill must be written before it is read.
    values.resize (size);
    return values;
}
} // namespace

size_t WorkingSeries::idleBytesOnThisThread() noexcept
{
    size_t bytes = 0;
    if (auto* pool = threadPool())
        for (const auto& values : pool->idle)
            bytes += values.capacity() * sizeof (double);
    return bytes;
}

WorkingSeries::WorkingSeries (size_t size) : values (borrow (size)) {}

WorkingSeries::WorkingSeries (size_t size, double fill) : values (borrow (size))
{
    std::fill (values.begin(), values.end(), fill);
}

WorkingSeries::~WorkingSeries()
{
    auto* pool = threadPool();
    if (pool == nullptr || values.capacity() == 0)
        return;
    try
    {
        pool->idle.push_back (std::move (values));
    }
    catch (...)
    {
        return; // no room to keep it: it is freed
    }
    if (pool->scopes == 0)
        pool->trim();
}

WorkingSeriesScope::WorkingSeriesScope() noexcept
{
    if (auto* pool = threadPool())
        ++pool->scopes;
}

WorkingSeriesScope::~WorkingSeriesScope()
{
    if (auto* pool = threadPool(); pool != nullptr && --pool->scopes == 0)
        pool->trim();
}
} // namespace voice::retune
