#include <benchmark/benchmark.h>

#include "../VoiceLikeAudio.h"
#include "core/Settings.h"
#include "editor/SessionSave.h"
#include "processor/VelmoraVocalProcessor.h"

#include <chrono>

namespace
{
constexpr double kRate = 44100.0;

/** An analysed take of `seconds`: a note every half second, an edit on
    every third, a pitch line and f0 per 10 ms frame. */
std::shared_ptr<AnalysisResult> analysedTake (double seconds)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = seconds;
    r->name = "Take.wav";
    for (int i = 0; i < (int) (seconds * 2.0); ++i)
    {
        Note n;
        n.start = 0.5 * i;
        n.duration = 0.4;
        n.midiNote = 57 + i % 12;
        n.pitch = n.midiNote + 0.1;
        r->notes.push_back (n);
    }
    const auto frames = (size_t) (seconds / 0.01);
    r->f0.assign (frames, 220.0f);
    r->pitchLine.frames.resize (frames);
    for (size_t i = 0; i < frames; ++i)
        r->pitchLine.frames[i] = { 0.01 * (double) i, 220.0, 0.9, 0.1 };
    r->noteProbabilities.assign (3 * frames, 0.5f);
    r->breathMask.assign (frames, 0);
    return r;
}
} // namespace

// The standalone program's 30 s autosave of one track with its take
// embedded, once the take's FLAC block is cached (the first save encodes
// it; every later one reuses it). Goal: under 100 ms at 10 minutes; 3 hours
// reported. Argument: the take's length in minutes.
static void autosaveWithTheTakeEmbedded (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const double seconds = 60.0 * (double) state.range (0);
    Settings::instance().set ("embedTake", true);
    VelmoraVocalProcessor p;
    p.standalone = true;
    p.takeFilePath = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Take.wav").getFullPathName();
    const auto take = analysedTake (seconds);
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
    writeSessionFile (p, target); // encodes the take once
    const std::chrono::duration<double> firstSave = std::chrono::steady_clock::now() - first;

    for (auto _ : state)
        benchmark::DoNotOptimize (writeSessionFile (p, target));

    state.counters["first save s"] = firstSave.count();
    state.counters["file MB"] = (double) target.getSize() / 1.0e6;
    target.getParentDirectory().deleteRecursively();
}
BENCHMARK (autosaveWithTheTakeEmbedded)->Arg (10)->Arg (180)->Unit (benchmark::kMillisecond)->Iterations (5);
