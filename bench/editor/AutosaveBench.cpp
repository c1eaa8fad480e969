#include <benchmark/benchmark.h>

#include "../AnalysedTake.h"
#include "../VoiceLikeAudio.h"
#include "core/Settings.h"
#include "editor/SessionSave.h"
#include "processor/VelmoraVocalProcessor.h"

#include <chrono>

namespace
{
constexpr double kRate = 44100.0;
} // namespace

// The standalone program's 30 s autosave of one analysed, edited track, on
// the message thread (goal: under 100 ms at 10 minutes; 3 hours reported).
// The setting to embed the take is on, as by default; a standalone track's
// state refers to its take file and never carries its audio, so the first
// save costs what every later one does. Argument: the take's length in minutes.
static void autosaveOfOneTrack (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const double seconds = 60.0 * (double) state.range (0);
    Settings::instance().set ("embedTake", true);
    VelmoraVocalProcessor p;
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

    const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("autosave-bench").getChildFile ("session.bin");
    const auto first = std::chrono::steady_clock::now();
    writeSessionFile (p, target);
    const std::chrono::duration<double> firstSave = std::chrono::steady_clock::now() - first;

    for (auto _ : state)
        benchmark::DoNotOptimize (writeSessionFile (p, target));

    state.counters["first save s"] = firstSave.count();
    state.counters["file MB"] = (double) target.getSize() / 1.0e6;
    target.getParentDirectory().deleteRecursively();
}
BENCHMARK (autosaveOfOneTrack)->Arg (10)->Arg (180)->Unit (benchmark::kMillisecond)->Iterations (5);
