#include <benchmark/benchmark.h>

#include "PlaybackBenchFixtures.h"
#include "processor/GuideTone.h"

#include <cmath>
#include <vector>

// The guide tone alone, in blocks of range(1) samples at range(0) Hz: the
// notes of the playback benchmark (0.4 s every 0.5 s, two or three voices
// sounding at once with the release), without a pitch line (written pitch
// and vibrato) and with one (a line that sings around the notes, 100 frames
// a second), with the playback benchmarks' counters.
namespace
{
std::vector<float> benchLine (const std::vector<Note>& notes)
{
    std::vector<float> line ((size_t) ((notes.back().start + notes.back().duration) * 100.0) + 2, 0.0f);
    for (const auto& note : notes)
        for (auto j = (size_t) std::ceil (note.start * 100.0); (double) j * 0.01 < note.start + note.duration; ++j)
        {
            const double midi = note.midiNote + 0.2 * std::sin ((double) j * 0.35);
            line[j] = (float) (440.0 * std::exp2 ((midi - 69.0) / 12.0));
        }
    return line;
}

void renderGuide (benchmark::State& state, bool withLine)
{
    const double rate = (double) state.range (0);
    const int n = (int) state.range (1);
    const auto notes = playback_bench::guideNotes();
    const auto line = benchLine (notes);
    GuideTone tone;
    tone.prepare (rate);
    std::vector<float> left ((size_t) n), right ((size_t) n);
    const double loopSeconds = 590.0;
    int64_t position = 0;

    for (auto _ : state)
    {
        tone.guideRender (left.data(), right.data(), n, (double) position / rate, notes, 0.0,
                          withLine ? &line : nullptr, 0.0, 0.01);
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
        position += n;
        if ((double) position / rate > loopSeconds)
            position = 0;
    }

    playback_bench::countBlocks (state, n, rate);
}

void BM_GuideToneWithoutLine (benchmark::State& state) { renderGuide (state, false); }
void BM_GuideToneWithLine (benchmark::State& state) { renderGuide (state, true); }
} // namespace

BENCHMARK (BM_GuideToneWithoutLine)->ArgsProduct ({ { 48000, 96000 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_GuideToneWithLine)->ArgsProduct ({ { 48000, 96000 }, { 64, 512 } })->Unit (benchmark::kMicrosecond);
