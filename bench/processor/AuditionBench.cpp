#include <benchmark/benchmark.h>

#include "../../tests/core/SungTake.h"
#include "processor/Audition.h"
#include "retune/PitchFrames.h"

// Note audition. The mixer: 512-sample blocks at 48 kHz of a held note in
// full sustain with all 64 harmonics ("block_ms" is the block's duration;
// the goal is under 1 % of it). The thread: one clip render of a 0.5 s note
// as sung and moved up a semitone.
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

std::unique_ptr<AuditionClip> sustainingClip (int serial)
{
    auto clip = std::make_unique<AuditionClip>();
    clip->samples.assign (4800, 0.0f);
    clip->rate = kRate;
    clip->serial = serial;
    clip->holdPoint = 0.0;
    clip->pitchHz = 100.0; // 64 harmonics up to 6.4 kHz
    for (int h = 1; h <= 64; ++h)
        clip->harmonics.push_back (0.3f / (float) h);
    return clip;
}

void BM_AuditionMixFullSustain (benchmark::State& state)
{
    Audition audition;
    std::vector<float> left (kBlock), right (kBlock);
    float* channels[] = { left.data(), right.data() };
    const auto startHeldNote = [&]
    {
        audition.endNote();
        for (int b = 0; b < 10; ++b)
            audition.mix (channels, 2, kBlock, kRate); // released and silent
        audition.startNote (0, {});
        audition.publish (sustainingClip (audition.serial.load()));
        for (int b = 0; b < 10; ++b)
            audition.mix (channels, 2, kBlock, kRate); // the tone takes over fully
    };
    startHeldNote();

    int blocks = 0;
    for (auto _ : state)
    {
        if (++blocks == 700) // the note would stop itself after 8 s of sustain
        {
            state.PauseTiming();
            startHeldNote();
            blocks = 0;
            state.ResumeTiming();
        }
        audition.mix (channels, 2, kBlock, kRate);
        benchmark::DoNotOptimize (left.data());
    }
    state.counters["block_ms"] = 1000.0 * kBlock / kRate;
    state.SetItemsProcessed (state.iterations() * kBlock);
}
BENCHMARK (BM_AuditionMixFullSustain);

void BM_AuditionClipRender (benchmark::State& state)
{
    const auto take = sungTake (kRate, 1.5, 0.5, 0.5, 220.0);
    const int frames = (int) (take.audio->size() / 480) + 1;
    const auto pitchFrames = pitchFramesOf (*take.analysis, frames);
    NoteEdit edit;
    edit.cents = state.range (0) != 0 ? 100.0 : 0.0;
    AuditionScratch scratch;
    for (auto _ : state)
    {
        auto clip = renderAuditionClip (*take.analysis, *take.audio, kRate, pitchFrames, 0, edit, 1, scratch);
        benchmark::DoNotOptimize (clip.get());
    }
}
BENCHMARK (BM_AuditionClipRender)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
