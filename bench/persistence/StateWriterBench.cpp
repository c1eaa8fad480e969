#include <benchmark/benchmark.h>

#include "../AnalysedTake.h"
#include "../VoiceLikeAudio.h"
#include "core/Settings.h"
#include "persistence/EmbeddedTake.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
constexpr double kRate = 44100.0;

// A 10-minute analysed take: a note every half second, a pitch line and
// an f0 per 10 ms frame, the pictures and a harmony voice.
std::shared_ptr<AnalysisResult> tenMinuteAnalysis()
{
    auto r = benchtake::analysed (benchaudio::tenMinutes);
    const auto frames = (size_t) (benchaudio::tenMinutes / 0.01);
    r->peaks[1] = std::make_shared<std::vector<float>> ((size_t) (kRate * benchaudio::tenMinutes / 64) * 2, 0.25f);
    r->peaks[2] = std::make_shared<std::vector<float>> ((size_t) (kRate * benchaudio::tenMinutes / 512) * 2, 0.25f);
    r->spectrum = std::make_shared<std::vector<uint8_t>> (200 * 2 * frames, (uint8_t) 100);
    r->harmonics = std::make_shared<std::vector<uint8_t>> (32 * frames, (uint8_t) 50);
    return r;
}

struct TenMinuteTrack
{
    VelmoraVocalProcessor p;
    std::shared_ptr<AnalysisResult> r = tenMinuteAnalysis();

    TenMinuteTrack()
    {
        Settings::instance().set ("embedTake", true);
        {
            const std::lock_guard<std::mutex> lock (p.analysis.mutex);
            p.analysis.currentResult = r;
        }
        p.retuner->setAnalysis (r, std::make_shared<std::vector<float>> (benchaudio::voiceLike (kRate)), kRate, {});
        EditMap edits;
        for (int i = 0; i < 1200; i += 3)
            edits[i].cents = 25.0;
        p.retuner->post (std::move (edits));
        p.harmonies.resize (1);
    }
};
} // namespace

// A host's save once the take's FLAC block is cached (goal: under 50 ms).
static void saveWithTheFlacBlockCached (benchmark::State& state)
{
    TenMinuteTrack track;
    juce::MemoryBlock blob;
    track.p.getStateInformation (blob); // the one encoding
    for (auto _ : state)
    {
        track.p.getStateInformation (blob);
        benchmark::DoNotOptimize (blob.getData());
    }
    state.counters["blob MB"] = (double) blob.getSize() / 1.0e6;
}
BENCHMARK (saveWithTheFlacBlockCached)->Unit (benchmark::kMillisecond);

// The first encoding of a 10-minute mono take (goal: under 5 s).
static void firstEncodeOfATenMinuteTake (benchmark::State& state)
{
    const auto take = benchaudio::voiceLike (kRate);
    juce::MemoryBlock flac;
    for (auto _ : state)
        encodeTakeFlac (take.data(), nullptr, take.size(), kRate, levelDivisorFor (finitePeak (take.data(), take.size())), flac);
    state.counters["FLAC MB"] = (double) flac.getSize() / 1.0e6;
}
BENCHMARK (firstEncodeOfATenMinuteTake)->Unit (benchmark::kMillisecond)->Iterations (2);
