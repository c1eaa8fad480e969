#include <benchmark/benchmark.h>

#include "../VoiceLikeAudio.h"
#include "persistence/WavExport.h"
#include "processor/VelmoraVocalProcessor.h"

#include <chrono>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;

// A 10-minute stereo take with an analysis of no notes, whose lead render
// (of no edits) is current once the Retuner's first job is done.
struct TenMinuteTake
{
    VelmoraVocalProcessor p;

    TenMinuteTake()
    {
        p.standalone = true;
        auto r = std::make_shared<AnalysisResult>();
        r->id = nextAnalysisId();
        r->duration = benchaudio::tenMinutes;
        auto main = benchaudio::voiceLike (kRate);
        std::vector<float> side (main.size(), 0.05f);
        p.retuner->setAnalysis (r, std::make_shared<std::vector<float>> (std::move (main)), kRate, std::move (side));
        for (int i = 0; i < 3000 && ! p.retuner->isCurrent(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
};
} // namespace

// The edited take of a 10-minute stereo track into its export buffer.
static void renderATenMinuteTakeForExport (benchmark::State& state)
{
    TenMinuteTake take;
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    if (! renderTakeForExport (take.p, buffer, rate))
    {
        state.SkipWithError ("the lead render did not become current");
        return;
    }
    for (auto _ : state)
    {
        renderTakeForExport (take.p, buffer, rate);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
}
BENCHMARK (renderATenMinuteTakeForExport)->Unit (benchmark::kMillisecond);

// Ten minutes of stereo 32-bit float WAV through the safe write (about 230 MB).
static void writeATenMinuteStereoWav (benchmark::State& state)
{
    const auto samples = (int) (kRate * benchaudio::tenMinutes);
    juce::AudioBuffer<float> buffer (2, samples);
    const auto voice = benchaudio::voiceLike (kRate);
    buffer.copyFrom (0, 0, voice.data(), samples);
    buffer.copyFrom (1, 0, voice.data(), samples);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-export.wav");
    for (auto _ : state)
        if (! writeWavFile (file, buffer, kRate))
            state.SkipWithError ("the file could not be written");
    file.deleteFile();
}
BENCHMARK (writeATenMinuteStereoWav)->Unit (benchmark::kMillisecond)->Iterations (3);
