#include <benchmark/benchmark.h>

#include "core/StreamReaders.h"

// Reading a stored pitch line (one float per 10 ms frame) back from a state blob.
static void readFloatArrayOfAnHour (benchmark::State& state)
{
    const int count = 360000;
    juce::MemoryOutputStream out;
    out.writeInt (count);
    for (int i = 0; i < count; ++i)
        out.writeFloat (static_cast<float> (i) * 0.001f);

    for (auto _ : state)
    {
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        benchmark::DoNotOptimize (readFloatArray (in));
    }
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * count * 4);
}
BENCHMARK (readFloatArrayOfAnHour);
