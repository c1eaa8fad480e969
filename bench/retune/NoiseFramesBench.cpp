#include <benchmark/benchmark.h>

#include "../VoiceLikeAudio.h"
#include "retune/NoiseFrames.h"

// Ten minutes at 44.1 kHz: voice-like phrases of 3 s with a second of
// unvoiced frames after each. "realtime" is seconds of audio per second.
static void noiseFramesTenMinutes (benchmark::State& state)
{
    static const auto audio = benchaudio::voiceLike (44100.0);
    std::vector<double> pitch ((size_t) (benchaudio::tenMinutes / 0.01) + 1);
    for (size_t j = 0; j < pitch.size(); ++j)
        pitch[j] = j % 400 < 300 ? 220.0 : 0.0;

    for (auto _ : state)
        benchmark::DoNotOptimize (voice::retune::noiseFrames (audio.data(), (int64_t) audio.size(), 44100.0, pitch,
                                                              nullptr, [] { return false; }));
    state.counters["realtime"] =
        benchmark::Counter (benchaudio::tenMinutes * (double) state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK (noiseFramesTenMinutes)->Unit (benchmark::kMillisecond)->UseRealTime();
