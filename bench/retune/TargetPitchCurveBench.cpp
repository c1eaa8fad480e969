#include <benchmark/benchmark.h>

#include "core/AnalysisResult.h"
#include "retune/NotePlan.h"
#include "retune/PitchFrames.h"
#include "retune/TargetPitchCurve.h"

#include <cmath>
#include <numbers>

namespace
{
constexpr int kTenMinutes = 60000; // frames of 10 ms
constexpr int kNoteFrames = 50;

// Ten minutes of sung notes (voiced throughout, a 5.5 Hz vibrato, a small
// pitch step every note) with one edit on every note.
struct TenMinutes
{
    AnalysisResult result;
    EditMap edits;
    std::vector<double> sung;

    TenMinutes()
    {
        result.duration = kTenMinutes * 0.01;
        result.f0.write().resize (kTenMinutes);
        for (int j = 0; j < kTenMinutes; ++j)
        {
            const double midi = 60.0 + (j / kNoteFrames) % 5 + 0.3 * std::sin (2.0 * std::numbers::pi * 5.5 * 0.01 * j);
            result.f0.write()[(size_t) j] = (float) (440.0 * std::pow (2.0, (midi - 69.0) / 12.0));
        }
        for (int i = 0; i < kTenMinutes / kNoteFrames; ++i)
        {
            Note note;
            note.start = i * kNoteFrames * 0.01;
            note.duration = kNoteFrames * 0.01;
            note.pitch = 60.0 + i % 5;
            result.notes.push_back (note);

            NoteEdit e;
            e.cents = 30.0 * (i % 3);
            e.correction = 0.5;
            e.scale = 0;
            e.vibrato = 0.5;
            e.drift = 0.8;
            e.speedMs = 20.0;
            e.humanize = 0.3;
            e.formant = 1.0;
            e.levelDb = -2.0;
            e.hardTune = i % 4 == 0;
            edits[i] = e;
        }
        sung = pitchFramesOf (result, kTenMinutes);
    }
};

const TenMinutes& tenMinutes()
{
    static const TenMinutes take;
    return take;
}
} // namespace

// The note view redraws its target line with this call on the message thread.
static void targetCurveOfTenMinutesAllEdited (benchmark::State& state)
{
    const auto& take = tenMinutes();
    const auto plan = notesAsEdited (take.result, take.edits, nullptr);
    std::vector<double> hz, keep, formant, gain;
    std::vector<char> changed;
    for (auto _ : state)
    {
        targetPitchCurve (take.sung, plan, hz, changed, keep, formant, gain);
        benchmark::DoNotOptimize (hz.data());
    }
    state.SetItemsProcessed (static_cast<int64_t> (state.iterations()) * kTenMinutes);
}
BENCHMARK (targetCurveOfTenMinutesAllEdited)->Unit (benchmark::kMillisecond);

// The per-job inputs of the curve: the pitch frames and the render plan.
static void pitchFramesAndPlanOfTenMinutes (benchmark::State& state)
{
    const auto& take = tenMinutes();
    for (auto _ : state)
    {
        auto sung = pitchFramesOf (take.result, kTenMinutes);
        auto plan = notesAsEdited (take.result, take.edits, nullptr);
        benchmark::DoNotOptimize (sung.data());
        benchmark::DoNotOptimize (plan.data());
    }
}
BENCHMARK (pitchFramesAndPlanOfTenMinutes)->Unit (benchmark::kMillisecond);
