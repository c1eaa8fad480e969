#include <benchmark/benchmark.h>

#include "../../tests/core/FakeHostPlayHead.h"
#include "core/VelmoraVocalProcessor.h"

// One realtime block of a plug-in instance capturing what the host plays:
// transport, bookkeeping, tempo map, capture and mix. The counter
// "block_ms" is the block's duration; compare it with the time per block.
static void processBlockWhileCapturing (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const int n = static_cast<int> (state.range (1));

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    VelmoraVocalProcessor p;
    FakeHostPlayHead head;
    head.rate = rate;
    p.setPlayHead (&head);
    p.prepareToPlay (rate, n);

    juce::AudioBuffer<float> buffer (2, n);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample (c, i, random.nextFloat() - 0.5f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        if (head.samplePosition % static_cast<juce::int64> (rate * 30) < n) // the timer's chunk making, kept out of the timing
        {
            state.PauseTiming();
            p.takeCapture.ensureTakeChunksAt (static_cast<double> (head.samplePosition) / rate);
            state.ResumeTiming();
        }
        p.processBlock (buffer, midi);
        head.advance (n);
        if (head.samplePosition > static_cast<juce::int64> (rate * 600))
            head.samplePosition = 0;
    }
    state.counters["block_ms"] = 1000.0 * n / rate;
    p.setPlayHead (nullptr);
}
BENCHMARK (processBlockWhileCapturing)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 2048 } })
    ->Unit (benchmark::kMicrosecond);
