#include <benchmark/benchmark.h>

#include "../../tests/core/FakeHostPlayHead.h"
#include "core/VelmoraVocalProcessor.h"
#include "retune/Retuned.h"

// Realtime blocks of a plug-in instance whose host plays: transport,
// bookkeeping, tempo map, capture, match check and mix. The counter
// "block_ms" is the block's duration; compare it with the time per block.
namespace
{
struct PlayingHost
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    VelmoraVocalProcessor p;
    FakeHostPlayHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double rate;
    int n;

    explicit PlayingHost (const benchmark::State& state)
        : buffer (2, (int) state.range (1)), rate ((double) state.range (0)), n ((int) state.range (1))
    {
        head.rate = rate;
        p.setPlayHead (&head);
        p.prepareToPlay (rate, n);
    }

    ~PlayingHost() { p.setPlayHead (nullptr); }

    // Plays blocks over the first ten minutes of the timeline, again and again.
    void run (benchmark::State& state, bool refill)
    {
        juce::Random random (1);
        const auto loopLength = static_cast<juce::int64> (rate * 590);
        for (auto _ : state)
        {
            if (head.samplePosition % static_cast<juce::int64> (rate * 30) < n) // the timer's chunk making, not timed
            {
                state.PauseTiming();
                p.takeCapture.ensureTakeChunksAt (static_cast<double> (head.samplePosition) / rate);
                if (refill)
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < n; ++i)
                            buffer.setSample (c, i, random.nextFloat() - 0.5f);
                state.ResumeTiming();
            }
            p.processBlock (buffer, midi);
            head.advance (n);
            if (head.samplePosition > loopLength)
                head.samplePosition = 0;
        }
        state.counters["block_ms"] = 1000.0 * n / rate;
    }
};

std::shared_ptr<Retuned> constantRender (double rate, int64_t length, float level)
{
    auto r = makeRetuned();
    r->sampleRate = rate;
    auto piece = std::make_shared<Retuned::Piece>();
    piece->left.assign ((size_t) length, level);
    piece->right.assign ((size_t) length, level);
    r->pieces.push_back (piece);
    r->take = std::make_shared<std::vector<float>> ((size_t) length, 0.1f);
    return r;
}
} // namespace

static void processBlockWhileCapturing (benchmark::State& state)
{
    PlayingHost host (state);
    host.run (state, true);
}
BENCHMARK (processBlockWhileCapturing)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 2048 } })
    ->Unit (benchmark::kMicrosecond);

// The same block with the edits heard: the lead's correction signal, four
// harmony voices and the guide tone.
static void processBlockWithRenderAndHarmonies (benchmark::State& state)
{
    PlayingHost host (state);
    auto& p = host.p;
    const auto length = static_cast<int64_t> (host.rate * 600);

    p.retunedInPlay = constantRender (host.rate, length, 0.01f);
    auto mix = std::make_shared<HarmonyMix>();
    for (int v = 0; v < 4; ++v)
    {
        MixVoice voice;
        voice.result = constantRender (host.rate, length, 0.02f);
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

    host.run (state, false);
}
BENCHMARK (processBlockWithRenderAndHarmonies)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 2048 } })
    ->Unit (benchmark::kMicrosecond);
