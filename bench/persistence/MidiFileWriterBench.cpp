#include <benchmark/benchmark.h>

#include "persistence/MidiFileWriter.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cmath>

namespace
{
constexpr double kSeconds = 600.0;

// A 10-minute take sung to a beat every half second: a note every half
// second, an f0 per 10 ms frame with a 5.5 Hz vibrato of half a semitone
// either side (so the bends follow it), every third note edited.
struct TenMinuteTrack
{
    VelmoraVocalProcessor p;
    std::shared_ptr<AnalysisResult> r = std::make_shared<AnalysisResult>();

    TenMinuteTrack()
    {
        r->id = nextAnalysisId();
        r->duration = kSeconds;
        r->tempo = { 120.0, 4, 4, 0.0, true };
        for (int i = 0; i < 1200; ++i)
        {
            r->notes.push_back ({ 0.5 * i, 0.45, 57 + i % 12, 90, 57.0 + i % 12, 1 });
            r->beats.write().push_back (0.5 * i);
        }
        r->f0.write().resize ((size_t) (kSeconds / 0.01));
        for (size_t f = 0; f < r->f0.size(); ++f)
        {
            const auto midi = 57 + (int) (f / 50) % 12 + 0.5 * std::sin (2.0 * 3.141592653589793 * 5.5 * 0.01 * (double) f);
            r->f0.write()[f] = (float) (440.0 * std::pow (2.0, (midi - 69.0) / 12.0));
        }
        {
            const std::lock_guard<std::mutex> lock (p.analysis.mutex);
            p.analysis.currentResult = r;
        }
        EditMap edits;
        for (int i = 0; i < 1200; i += 3)
            edits[i].cents = 40.0;
        p.retuner->setAnalysisAndEdits (r, std::move (edits));
        p.standalone = true;
        p.midiSnap = true;
        p.midiBend = true;
        p.midiVelocity = true;
    }
};
} // namespace

// The export of a 10-minute take on the singer's beats, with bends that
// follow the edited pitch (one tempo event per beat).
static void writeTenMinutesWithBends (benchmark::State& state)
{
    TenMinuteTrack track;
    const auto target = juce::File::createTempFile (".mid");
    for (auto _ : state)
        benchmark::DoNotOptimize (writeMidiFile (track.p, target));
    state.counters["file kB"] = (double) target.getSize() / 1.0e3;
    target.deleteFile();
}
BENCHMARK (writeTenMinutesWithBends)->Unit (benchmark::kMillisecond);
