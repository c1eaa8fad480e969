#include <benchmark/benchmark.h>

#include "../../tests/core/FakeHostPlayHead.h"
#include "core/VelmoraVocalProcessor.h"
#include "retune/Retuned.h"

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

// The same block with the edits heard: the lead's correction signal, four
// harmony voices and the guide tone.
static void processBlockWithRenderAndHarmonies (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const int n = static_cast<int> (state.range (1));
    const auto length = static_cast<int64_t> (rate * 600);

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    VelmoraVocalProcessor p;
    FakeHostPlayHead head;
    head.rate = rate;
    p.setPlayHead (&head);
    p.prepareToPlay (rate, n);

    const auto render = [&] (float level)
    {
        auto r = makeRetuned();
        r->sampleRate = rate;
        auto piece = std::make_shared<Retuned::Piece>();
        piece->left.assign ((size_t) length, level);
        piece->right.assign ((size_t) length, level);
        r->pieces.push_back (piece);
        r->take = std::make_shared<std::vector<float>> ((size_t) length, 0.1f);
        return r;
    };
    p.retunedInPlay = render (0.01f);
    auto mix = std::make_shared<HarmonyMix>();
    for (int v = 0; v < 4; ++v)
    {
        MixVoice voice;
        voice.result = render (0.02f);
        voice.spans = { { 0, length } };
        voice.gain = voice.gainIgnoringSolo = 0.5f;
        mix->voices.push_back (voice);
    }
    p.harmonyMix = mix;
    auto result = std::make_shared<AnalysisResult>();
    for (int i = 0; i < 1200; ++i)
    {
        Note note;
        note.start = i * 0.5;
        note.duration = 0.4;
        note.pitch = 60 + i % 12;
        note.midiNote = 60 + i % 12;
        result->notes.push_back (note);
    }
    p.resultInPlay = result;
    p.guideMix = 0.5f;

    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        if (head.samplePosition % static_cast<juce::int64> (rate * 30) < n)
        {
            state.PauseTiming();
            p.takeCapture.ensureTakeChunksAt (static_cast<double> (head.samplePosition) / rate);
            state.ResumeTiming();
        }
        buffer.clear();
        p.processBlock (buffer, midi);
        head.advance (n);
        if (head.samplePosition > length - 4 * n)
            head.samplePosition = 0;
    }
    state.counters["block_ms"] = 1000.0 * n / rate;
    p.setPlayHead (nullptr);
}
BENCHMARK (processBlockWithRenderAndHarmonies)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 2048 } })
    ->Unit (benchmark::kMicrosecond);
