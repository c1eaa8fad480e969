#pragma once

#include <cstddef>
#include <vector>

/*  The long per-sample series of a render (a few MB each for a span of
    seconds) come from a pool kept per thread, so that a render writes into
    memory it has written before: freshly mapped pages cost a fault each,
    more than many of the passes over them.

    Design notes
    - A WorkingSeries moves a vector out of its thread's pool (the smallest
      one large enough, else a new one with room for a few values more, so
      that a span's series and its running sums one value longer share the
      pool's vectors) and moves it back when it goes.
      Nested renders on one thread borrow other vectors.
    - Its values are whatever the last borrower left, unless a fill value is
      given: the borrower writes every value it reads.
    - While a WorkingSeriesScope lives on a thread, everything given back
      stays in the pool for reuse; when the outermost scope ends, the pool
      keeps at most keptBytes of capacity (the largest vectors). Without a
      scope the bound holds after every return. The pool goes with its
      thread.

    Threads: any thread but the audio thread (allocates); each thread
    touches only its own pool, and a WorkingSeries is destroyed on the
    thread that made it. */
namespace voice::retune
{
class WorkingSeries
{
public:
    /** Capacity a thread keeps between renders: 64 MiB, the series of a
        20 s span at 48 kHz. */
    static constexpr size_t keptBytes = size_t { 64 } << 20;

    /** Values a new series has room for beyond its size. */
    static constexpr size_t spareValues = 16;

    /** Capacity in bytes the calling thread's pool holds now, not lent. */
    static size_t idleBytesOnThisThread() noexcept;

    explicit WorkingSeries (size_t size);
    WorkingSeries (size_t size, double fill);
    ~WorkingSeries();

    WorkingSeries (const WorkingSeries&) = delete;
    WorkingSeries& operator= (const WorkingSeries&) = delete;

    std::vector<double>& operator*() noexcept { return values; }
    const std::vector<double>& operator*() const noexcept { return values; }
    std::vector<double>* operator->() noexcept { return &values; }
    double* data() noexcept { return values.data(); }
    size_t size() const noexcept { return values.size(); }

private:
    std::vector<double> values;
};

/** Marks a render on the calling thread; see WorkingSeries. */
class WorkingSeriesScope
{
public:
    WorkingSeriesScope() noexcept;
    ~WorkingSeriesScope();

    WorkingSeriesScope (const WorkingSeriesScope&) = delete;
    WorkingSeriesScope& operator= (const WorkingSeriesScope&) = delete;
};
} // namespace voice::retune
