#include "words/WhisperModel.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
/** The generated tiny model beside the benchmarks (built with the tests). */
juce::File tinyModel()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getSiblingFile ("test-models")
        .getChildFile ("whisper.bin");
}

/** Transcription of 30 s of sung tone with the tiny model: what driving
    whisper.cpp costs (mel, one encoder window, decoding, word collection),
    not recognition quality. */
void transcribeThirtySeconds (benchmark::State& state)
{
    const auto file = tinyModel();
    if (! file.existsAsFile())
    {
        state.SkipWithError ("build velmora_test_models first");
        return;
    }

    voice::WhisperModel model (file.getFullPathName().toStdString(), 0);
    std::vector<float> samples (30 * 16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / 16000.0);

    size_t words = 0;
    for (auto _ : state)
    {
        std::string language;
        words = model.transcribe (samples, language).size();
        benchmark::DoNotOptimize (words);
    }
    state.counters["words"] = (double) words;
}
} // namespace

BENCHMARK (transcribeThirtySeconds)->Unit (benchmark::kMillisecond)->UseRealTime();
