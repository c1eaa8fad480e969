#include <benchmark/benchmark.h>

#include "../../tests/core/RetunerTestAccess.h"
#include "../VoiceLikeAudio.h"
#include "editor/StandaloneExports.h"
#include "editor/VelmoraVocalEditor.h"
#include "processor/VelmoraVocalProcessor.h"

#include <fstream>
#include <string>

namespace
{
/** The process's peak resident memory in MB since the last reset. */
double peakMegabytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

/** Makes the peak start again from what the process holds now. */
void resetPeak()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

/** A standalone track with a current render of a 10-minute take at rate. */
void giveTenMinutes (VelmoraVocalProcessor& p, double rate)
{
    p.standalone = true;
    auto analysis = std::make_shared<AnalysisResult>();
    analysis->id = nextAnalysisId();
    analysis->duration = benchaudio::tenMinutes;
    p.retuner->setAnalysis (analysis, std::make_shared<std::vector<float>> (benchaudio::voiceLike (rate)), rate, {});
    while (p.retuner->rendering.load())
        juce::Thread::sleep (5);
    auto render = makeRetuned();
    render->madeFrom = analysis;
    render->sampleRate = rate;
    RetunerTestAccess::publish (*p.retuner, std::move (render));
}
} // namespace

// "Export Mix" of two 10-minute tracks, the second at 48 kHz resampled to
// the first's 44.1 kHz: the whole callback (render, resample, mix, write)
// and the memory it takes beyond what the tracks hold.
static void exportMixOfTwoTenMinuteTracks (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VelmoraVocalProcessor main, second;
    giveTenMinutes (main, 44100.0);
    giveTenMinutes (second, 48000.0);
    main.takeFilePath = "/tmp/Take.wav";
    const auto out = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mix-bench.wav");
    double peak = 0.0;
    {
        VelmoraVocalEditor editor (main);
        editor.stopTimer();
        for (auto _ : state)
        {
            state.PauseTiming();
            resetPeak();
            const double before = peakMegabytes(); // what the process holds now
            state.ResumeTiming();
            exportMix (editor, out);
            state.PauseTiming();
            peak = std::max (peak, peakMegabytes() - before);
            state.ResumeTiming();
        }
    }
    state.counters["extra peak MB"] = peak;
    state.counters["file MB"] = (double) out.getSize() / 1.0e6;
    out.deleteFile();
}
BENCHMARK (exportMixOfTwoTenMinuteTracks)->Unit (benchmark::kMillisecond)->Iterations (3);
