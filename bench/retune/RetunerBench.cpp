// The Retuner's jobs on ten minutes of generated singing at 44.1 kHz: the
// latency from a one-note edit at the playhead to a published result that
// holds its piece (per-take data cached, the pool's workers), the first job
// of a take (every per-take step and one edited note), how long destroying
// a Retuner during that first job takes (also on a three-hour take of cheap
// noise), and the real-time factor of re-singing every note a semitone up
// with one worker and with c - 1.

#include "core/AnalysisResult.h"
#include "retune/Retuner.h"
#include "retune/ScaleCache.h"
#include "PublishWatch.h"
#include "tests/core/RetunerTestAccess.h"
#include "tests/retune/RetuneFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
using benchretune::PublishWatch;

constexpr double rate = 44100.0;
constexpr double seconds = 600.0;
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point t) { return std::chrono::duration<double, std::milli> (Clock::now() - t).count(); }

struct Take
{
    std::shared_ptr<AnalysisResult> analysis = std::make_shared<AnalysisResult>();
    std::shared_ptr<std::vector<float>> audio;
};

// sungtake::singing with the analysis of its notes, made once per process.
const Take& tenMinutes()
{
    static const Take take = [] {
        Take t;
        t.audio = std::make_shared<std::vector<float>> (sungtake::singing (rate, seconds));
        *t.analysis = retune_fixtures::analysisOfSinging (sungtake::singingNotes (seconds), seconds);
        t.analysis->id = 3;
        return t;
    }();
    return take;
}

// Three hours of quiet noise under notes: only the stop matters. Made once per process.
const Take& threeHours()
{
    static const Take take = [] {
        constexpr double hours = 3.0 * 3600.0;
        Take t;
        t.audio = std::make_shared<std::vector<float>> ((size_t) (hours * rate));
        uint32_t seed = 1;
        for (auto& x : *t.audio)
        {
            seed = seed * 1664525u + 1013904223u;
            x = 0.01f * ((float) (seed >> 8) / 16777216.0f - 0.5f);
        }
        *t.analysis = retune_fixtures::analysisOfSinging (sungtake::singingNotes (hours), hours);
        t.analysis->id = 4;
        return t;
    }();
    return take;
}

EditMap noteMoved (int note, double cents)
{
    EditMap edits;
    edits[note].cents = cents;
    return edits;
}

/** The piece of r that holds sample, or null. */
Retuned::PiecePtr pieceHolding (const Retuned& r, int64_t sample)
{
    for (const auto& p : r.pieces)
        if (p->start <= sample && sample < p->end())
            return p;
    return nullptr;
}

/** Post to a result holding the new piece: a one-note edit at the playhead,
    the per-take data cached. */
void editToAudible (benchmark::State& state)
{
    const auto& take = tenMinutes();
    Retuner retuner;
    PublishWatch watch (retuner);
    watch.expect ([] (const Retuned&, PublishKind kind) { return kind == PublishKind::final; });
    retuner.setAnalysis (take.analysis, take.audio, rate, {});
    watch.wait();

    constexpr int note = 700;
    const auto& sung = take.analysis->notes[(size_t) note];
    const auto middle = (int64_t) ((sung.start + 0.5 * sung.duration) * rate);
    retuner.setPlayhead (sung.start);
    double cents = 0.0;
    for (auto _ : state)
    {
        const auto edits = noteMoved (note, cents += 10.0);
        const auto old = pieceHolding (*retuner.newestResult(), middle);
        watch.expect ([&] (const Retuned& r, PublishKind) {
            const auto now = pieceHolding (r, middle);
            return r.edits == edits && now != nullptr && now != old;
        });
        retuner.post (edits);
        watch.wait();
    }
}
BENCHMARK (editToAudible)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (20);

/** A new take's first job: every per-take step and one edited note, from
    the new take to the final result. */
void firstJob (benchmark::State& state)
{
    const auto& take = tenMinutes();
    const auto edits = noteMoved (700, 100.0);
    const auto& sung = take.analysis->notes[700];
    const auto middle = (int64_t) ((sung.start + 0.5 * sung.duration) * rate);
    for (auto _ : state)
    {
        Retuner retuner;
        PublishWatch watch (retuner);
        watch.expect ([&] (const Retuned& r, PublishKind kind) {
            return kind == PublishKind::final && r.edits == edits && pieceHolding (r, middle) != nullptr;
        });
        const auto t = Clock::now();
        retuner.setAnalysis (take.analysis, take.audio, rate, {});
        retuner.post (edits);
        watch.wait();
        state.SetIterationTime (msSince (t) / 1000.0);
    }
}
BENCHMARK (firstJob)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (3);

/** Destroying a Retuner at several moments of its first job; the longest
    destructor is reported. Argument: 0 the ten-minute take, 1 three hours. */
void destroyDuringFirstJob (benchmark::State& state)
{
    const auto& take = state.range (0) != 0 ? threeHours() : tenMinutes();
    double longest = 0.0;
    for (auto _ : state)
    {
        for (const int afterMs : { 5, 50, 200, 500, 1000, 1500 })
        {
            auto retuner = std::make_unique<Retuner>();
            retuner->setAnalysis (take.analysis, take.audio, rate, {});
            retuner->post (noteMoved (700, 100.0));
            std::this_thread::sleep_for (std::chrono::milliseconds (afterMs));
            const auto t = Clock::now();
            retuner.reset();
            const double took = msSince (t);
            longest = std::max (longest, took);
            state.counters["after" + std::to_string (afterMs) + "ms"] = took;
        }
    }
    state.counters["longestMs"] = longest;
}
BENCHMARK (destroyDuringFirstJob)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);

/** Every note a semitone up, the per-take data cached and the f0 scales
    not: seconds of take re-sung per second. Argument: workers (0: c - 1). */
void everyNoteUp (benchmark::State& state)
{
    const auto& take = tenMinutes();
    const int workers = (int) state.range (0);
    Retuner retuner (workers > 0 ? workers + 1 : juce::SystemStats::getNumCpus());
    PublishWatch watch (retuner);
    watch.expect ([] (const Retuned&, PublishKind kind) { return kind == PublishKind::final; });
    retuner.setAnalysis (take.analysis, take.audio, rate, {});
    watch.wait();

    double cents = 100.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        EditMap edits;
        for (int n = 0; n < (int) take.analysis->notes.size(); ++n)
            edits[n].cents = cents;
        cents += 0.01; // other targets: nothing reused
        retuner.setScaleCache (std::make_shared<Retuner::ScaleCache>());
        watch.expect ([&] (const Retuned& r, PublishKind kind) { return kind == PublishKind::final && r.edits == edits; });
        state.ResumeTiming();
        retuner.post (edits);
        watch.wait();
    }
    state.counters["workers"] = retuner.getWorkerCount();
    state.counters["realtime"] = benchmark::Counter (seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (everyNoteUp)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
} // namespace
