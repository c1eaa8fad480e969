#include <benchmark/benchmark.h>

#include "../../tests/analysis/SungTake.h"
#include "../../tests/core/FakeHostPlayHead.h"
#include "../../tests/retune/RetuneFixtures.h"
#include "PlaybackBenchFixtures.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/Retuned.h"

// Realtime blocks of a plug-in instance whose host plays: transport,
// bookkeeping, tempo map, capture, match check and mix. The counter
// "block_ms" is the block's duration; "blockShare" is the time per block in
// percent of it.
namespace
{
using playback_bench::countBlocks;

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
        countBlocks (state, n, rate);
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
    result->notes = playback_bench::guideNotes();
    p.resultInPlay = result;
    p.guideMix = 0.5f;

    host.run (state, false);
}
BENCHMARK (processBlockWithRenderAndHarmonies)
    ->ArgsProduct ({ { 44100, 48000, 96000 }, { 64, 512, 2048 } })
    ->Unit (benchmark::kMicrosecond);

// The lead and four harmony voices as their Retuners render them: 20 s of
// generated singing, every note a semitone up, the voices a third, a fifth,
// an octave below and a double; the blocks loop over the sung part.
static void processBlockWithRenderedVoices (benchmark::State& state)
{
    PlayingHost host (state);
    auto& p = host.p;
    constexpr double seconds = 20.0;
    const auto audio = std::make_shared<std::vector<float>> (sungtake::singing (host.rate, seconds));
    const auto lead = std::make_shared<AnalysisResult> (retune_fixtures::analysisOfSinging (sungtake::singingNotes (seconds), seconds));
    lead->id = nextAnalysisId();

    p.retuner->setAnalysis (lead, audio, host.rate, {});
    EditMap edits;
    for (int i = 0; i < (int) lead->notes.size(); ++i)
        edits[i].cents = 100.0;
    p.retuner->post (edits);
    p.resultInPlay = lead;
    p.harmonies.resize (4);
    p.harmonies[1].interval = 4;
    p.harmonies[2].interval = -7;
    p.harmonies[3].interval = 0;

    // Render everything first; the blocks only play. The lead's published
    // notes set the harmonies rendering again, so those are waited for too:
    // a render still running would share the benchmark's core.
    const auto deadline = juce::Time::getMillisecondCounter() + 120000;
    const auto waitForRenders = [&]
    {
        while ((p.retuner->rendering.load() || ! p.harmoniesReady()) && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
    };
    p.rebuildHarmonies();
    waitForRenders();
    p.publishEditedNotes();
    p.rebuildHarmonies();
    waitForRenders();
    p.rebuildHarmonies();
    if (p.harmonyMix == nullptr || p.harmonyMix->voices.size() != 4 || p.retunedInPlay == nullptr)
    {
        state.SkipWithError ("the renders did not finish");
        return;
    }

    const auto loopLength = static_cast<juce::int64> (host.rate * (seconds - 1.0));
    for (auto _ : state)
    {
        p.processBlock (host.buffer, host.midi);
        host.head.advance (host.n);
        if (host.head.samplePosition > loopLength)
            host.head.samplePosition = 0;
    }
    countBlocks (state, host.n, host.rate);
}
BENCHMARK (processBlockWithRenderedVoices)->Args ({ 48000, 512 })->Unit (benchmark::kMicrosecond);
