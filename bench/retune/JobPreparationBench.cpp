// The per-take preparation of a render job on ten minutes of generated
// singing at 44.1 kHz: the first job (every per-take step), a job that only
// changes one note's edit (everything cached), and how long the longest
// stretch between two stop checks of a first job lasts (what a closing
// Retuner waits at most for the preparation).

#include "core/AnalysisResult.h"
#include "retune/JobPreparation.h"
#include "retune/Retuned.h"
#include "tests/retune/RetuneFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace
{
constexpr double rate = 44100.0;
constexpr double seconds = 600.0;

// sungtake::singing with the analysis of its notes; optionally a side
// channel and the 100th note moved 50 ms later.
struct TenMinutes
{
    std::shared_ptr<std::vector<float>> audio =
        std::make_shared<std::vector<float>> (sungtake::singing (rate, seconds));
    std::shared_ptr<std::vector<float>> side = std::make_shared<std::vector<float>> (audio->size());
    std::shared_ptr<AnalysisResult> analysis = std::make_shared<AnalysisResult>();
    std::shared_ptr<AnalysisResult> moved;

    TenMinutes()
    {
        for (size_t i = 0; i < side->size(); ++i)
            (*side)[i] = 0.2f * (*audio)[i] * (float) std::sin (0.5 * (double) i / rate);

        *analysis = retune_fixtures::analysisOfSinging (sungtake::singingNotes (seconds), seconds);
        moved = std::make_shared<AnalysisResult> (*analysis);
        retune_fixtures::sungWhereTheyStand (*moved);
        moved->notes[100].start += 0.05;
    }

    JobInput input (bool stereo, bool timing) const
    {
        return { timing ? moved : analysis, audio, stereo ? side : nullptr, rate, nullptr };
    }
};

const TenMinutes& take()
{
    static const TenMinutes t;
    return t;
}

EditMap oneNoteUp (int note, double cents)
{
    EditMap edits;
    edits[note].cents = cents;
    return edits;
}

/** Arguments: side channel, timing change. */
void firstPreparation (benchmark::State& state)
{
    const auto input = take().input (state.range (0) != 0, state.range (1) != 0);
    const auto edits = oneNoteUp (200, 100.0);
    for (auto _ : state)
    {
        TakeCaches caches;
        auto base = makeRetuned();
        benchmark::DoNotOptimize (caches.prepare (input, edits, *base, {}));
    }
    state.counters["realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (firstPreparation)->Args ({ 0, 0 })->Args ({ 1, 1 })->Unit (benchmark::kMillisecond)->UseRealTime();

/** Arguments: side channel, timing change. */
void editOnlyPreparation (benchmark::State& state)
{
    const auto input = take().input (state.range (0) != 0, state.range (1) != 0);
    TakeCaches caches;
    {
        auto base = makeRetuned();
        caches.prepare (input, {}, *base, {});
    }
    double cents = 0.0;
    for (auto _ : state)
    {
        cents += 1.0;
        auto base = makeRetuned();
        benchmark::DoNotOptimize (caches.prepare (input, oneNoteUp (200, cents), *base, {}));
    }
}
BENCHMARK (editOnlyPreparation)->Args ({ 0, 0 })->Args ({ 1, 1 })->Unit (benchmark::kMillisecond)->UseRealTime();

/** The longest time between two stop checks (and from the last one to the
    end) of a first stereo job with a timing change, whichever thread asks. */
void longestGapBetweenStopChecks (benchmark::State& state)
{
    const auto input = take().input (true, true);
    using Clock = std::chrono::steady_clock;
    double longest = 0.0;
    for (auto _ : state)
    {
        TakeCaches caches;
        auto base = makeRetuned();
        auto last = Clock::now();
        std::mutex lock; // the noise classes ask from a thread of their own
        const auto check = [&] {
            const std::lock_guard<std::mutex> hold (lock);
            const auto now = Clock::now();
            longest = std::max (longest, std::chrono::duration<double, std::milli> (now - last).count());
            last = now;
            return false;
        };
        benchmark::DoNotOptimize (caches.prepare (input, {}, *base, check));
        check();
    }
    state.counters["longestGapMs"] = longest;
}
BENCHMARK (longestGapBetweenStopChecks)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (2);
} // namespace
