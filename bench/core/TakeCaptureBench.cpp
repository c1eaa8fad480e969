#include "core/TakeCapture.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

// Time to capture one stereo block (the audio thread's share of the store),
// with its chunks already made, as in realtime use.
static void captureBlock (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    const auto rate = (double) state.range (1);

    auto capture = std::make_unique<TakeCapture>();
    capture->setInputChannels (2);
    capture->reset (rate);
    capture->ensureTakeChunksAt (0.0); // 60 s of chunks

    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    for (int j = 0; j < blockSize; ++j)
    {
        left[(size_t) j] = (float) std::sin (0.01 * j);
        right[(size_t) j] = (float) std::cos (0.013 * j);
    }
    const float* inputs[] = { left.data(), right.data() };

    const auto span = 2 * capture->chunkLength() - blockSize;
    int64_t position = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (capture->captureBlock (inputs, 2, blockSize, position, false));
        position += blockSize;
        if (position > span)
            position = 0;
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

BENCHMARK (captureBlock)
    ->ArgNames ({ "block", "rate" })
    ->ArgsProduct ({ { 64, 512, 2048 }, { 44100, 48000, 96000 } });
