#include <benchmark/benchmark.h>

#include "../AnalysedTake.h"
#include "../VoiceLikeAudio.h"
#include "core/Settings.h"
#include "editor/AutosaveWorker.h"
#include "editor/SessionSave.h"
#include "processor/VelmoraVocalProcessor.h"

#include <chrono>
#include <cstdlib>

namespace
{
constexpr double kRate = 44100.0;

/** A standalone processor holding one analysed track of the given length,
    every third note edited. The setting to embed the take is on, as by
    default; a standalone track's state refers to its take file and never
    carries its audio, so the first save costs what every later one does. */
struct OneTrack
{
    explicit OneTrack (double seconds)
    {
        Settings::instance().set ("embedTake", true);
        p.standalone = true;
        p.takeFilePath = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Take.wav").getFullPathName();
        const auto take = benchtake::analysed (seconds);
        take->name = "Take.wav";
        {
            const std::lock_guard<std::mutex> lock (p.analysis.mutex);
            p.analysis.currentResult = take;
        }
        p.retuner->setAnalysis (take, std::make_shared<std::vector<float>> (benchaudio::voiceLike (kRate, seconds)), kRate, {});
        EditMap edits;
        for (int i = 0; i < (int) take->notes.size(); i += 3)
            edits[i].cents = 25.0;
        p.retuner->post (std::move (edits));
    }

    ~OneTrack() { target.getParentDirectory().deleteRecursively(); }

    juce::ScopedJuceInitialiser_GUI gui;
    VelmoraVocalProcessor p;
    juce::File target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("autosave-bench").getChildFile ("session.bin");
};
} // namespace

// The whole autosave of one track on one thread: the snapshot, the encoding
// and the safe write (what the autosave worker's thread spends, and what the
// message thread spent when it saved itself). Argument: the take's length in
// minutes.
static void autosaveOfOneTrack (benchmark::State& state)
{
    OneTrack track (60.0 * (double) state.range (0));
    const auto first = std::chrono::steady_clock::now();
    writeSessionFile (track.p, track.target);
    const std::chrono::duration<double> firstSave = std::chrono::steady_clock::now() - first;

    for (auto _ : state)
        benchmark::DoNotOptimize (writeSessionFile (track.p, track.target));

    state.counters["first save s"] = firstSave.count();
    state.counters["file MB"] = (double) track.target.getSize() / 1.0e6;
}
BENCHMARK (autosaveOfOneTrack)->Arg (10)->Arg (180)->Unit (benchmark::kMillisecond)->Iterations (5);

// The message thread's share of an autosave (goal: at most 10 ms at 3
// hours): the session's snapshot and its hand-over to the autosave worker.
// The worker's write is waited for outside the timing. Argument: the take's
// length in minutes.
static void autosaveOnTheMessageThread (benchmark::State& state)
{
    OneTrack track (60.0 * (double) state.range (0));
    AutosaveWorker worker;
    const auto waitForTheWrite = [&worker] {
        if (! worker.waitUntilIdle (std::chrono::steady_clock::now() + std::chrono::seconds (60)))
            std::abort();
    };
    worker.start (sessionSnapshotOf (track.p), track.target);
    waitForTheWrite();

    for (auto _ : state)
    {
        if (! worker.start (sessionSnapshotOf (track.p), track.target))
            std::abort();
        state.PauseTiming();
        waitForTheWrite();
        state.ResumeTiming();
    }
    state.counters["saves written"] = worker.outcome().written ? (double) worker.outcome().finished : 0.0;
}
BENCHMARK (autosaveOnTheMessageThread)->Arg (10)->Arg (180)->Unit (benchmark::kMillisecond)->Iterations (20);
