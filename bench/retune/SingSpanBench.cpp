// Re-singing generated singing a semitone up, on one core.

#include "retune/SingSpan.h"
#include "tests/analysis/SungTake.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

/** Twenty seconds of notes around one voice (0.5 s notes on a walk of
    whole tones, 50 ms apart), with the sung pitch of every 10 ms frame and
    a target a semitone above it on the voiced frames. */
struct SungSpan
{
    std::vector<float> samples;
    std::vector<double> sourceHz, targetHz;
    std::vector<uint8_t> flags;
};

SungSpan sungSpan (double baseMidi, double seconds)
{
    SungSpan span;
    span.samples.assign (static_cast<size_t> (seconds * rate), 0.0f);
    const auto frames = static_cast<size_t> (seconds * 100.0);
    span.sourceHz.assign (frames, 0.0);
    static const double walk[] = { 0, 2, 4, 2, 0, -2, -3, -2 };

    int k = 0;
    for (double t = 0.1; t + 0.6 < seconds; t += 0.55, ++k)
    {
        const sungtake::SungNote note { t, 0.5, baseMidi + walk[k % 8], 0.15 };
        sungtake::addNote (span.samples, rate, note);
        for (auto i = static_cast<size_t> (std::ceil (t * 100.0)); i < static_cast<size_t> ((t + 0.5) * 100.0); ++i)
        {
            const double inNote = 0.01 * static_cast<double> (i) - t;
            span.sourceHz[i] = sungtake::hzOf (note.midi + 0.3 * std::sin (2.0 * M_PI * 5.5 * inNote));
        }
    }

    span.targetHz.assign (frames, 0.0);
    span.flags.assign (frames, 0);
    for (size_t i = 0; i < frames; ++i)
        if (span.sourceHz[i] > 0.0)
        {
            span.targetHz[i] = span.sourceHz[i] * std::pow (2.0, 1.0 / 12.0);
            span.flags[i] = 1;
        }
    return span;
}

void resing (benchmark::State& state, const std::vector<SungSpan>& spans, double seconds)
{
    std::vector<float> output;
    for (auto _ : state)
        for (const auto& span : spans)
        {
            voice::retune::singSpan (output, span.samples.data(), span.samples.size(), rate, span.sourceHz,
                                     span.targetHz, span.flags);
            benchmark::DoNotOptimize (output.data());
        }
    state.counters["realTimeFactor"] = benchmark::Counter (seconds, benchmark::Counter::kIsIterationInvariantRate);
}

/** 60 s: twenty seconds each of voices around 110, 220 and 440 Hz. */
void BM_SingSpanThreeVoices (benchmark::State& state)
{
    static const std::vector<SungSpan> spans { sungSpan (45.0, 20.0), sungSpan (57.0, 20.0), sungSpan (69.0, 20.0) };
    resing (state, spans, 60.0);
}
BENCHMARK (BM_SingSpanThreeVoices)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

/** One voice alone, five seconds, to see where the time goes. */
void BM_SingSpanOneVoice (benchmark::State& state)
{
    const std::vector<SungSpan> spans { sungSpan (static_cast<double> (state.range (0)), 5.0) };
    resing (state, spans, 5.0);
}
BENCHMARK (BM_SingSpanOneVoice)->Arg (45)->Arg (57)->Arg (69)->Unit (benchmark::kMillisecond)->UseRealTime();

/** The same with the pitch scales given, to see what refining them costs. */
void BM_SingSpanGivenScales (benchmark::State& state)
{
    const auto span = sungSpan (static_cast<double> (state.range (0)), 5.0);
    const std::vector<double> scales (span.sourceHz.size(), 1.0);
    std::vector<float> output;
    for (auto _ : state)
        voice::retune::singSpan (output, span.samples.data(), span.samples.size(), rate, span.sourceHz, span.targetHz,
                                 span.flags, nullptr, nullptr, &scales);
    state.counters["realTimeFactor"] = benchmark::Counter (5.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (BM_SingSpanGivenScales)->Arg (45)->Arg (57)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
