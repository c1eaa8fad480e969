// The resident memory of a Retuner re-singing a long take with every note
// edited, posted twice as two Up presses post it (the second while the
// first render runs): the peak above what the process held before the
// posts, and what stays held once the second render is final. The take is
// generated legato singing at 44.1 kHz: phrases of eight touching notes
// with a 0.4 s breath between (argument 0), one voiced run from start to
// end (argument 1), or phrases with 0.25 s breaths (argument 2), whose
// unvoiced gaps (0.09 s between the phrases' edges) are too short to part
// the planned spans. A Retuner for 16 logical processors: 8 render workers.
// Longer takes follow by arithmetic from the bytes per second of take.

#include "core/AnalysisResult.h"
#include "retune/Retuner.h"
#include "tests/analysis/SungTake.h"
#include "PublishWatch.h"
#include "tests/retune/RetuneFixtures.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace
{
using benchretune::PublishWatch;

constexpr double rate = 44100.0;
constexpr double seconds = 600.0;
constexpr double noteSeconds = 0.2227; // 13,200 notes an hour with the breaths
constexpr int phraseNotes = 8;

struct Take
{
    std::shared_ptr<AnalysisResult> analysis = std::make_shared<AnalysisResult>();
    std::shared_ptr<std::vector<float>> audio;
};

/** Legato phrases (or one run over the take) of sungtake::legatoMidiAt,
    eight harmonics falling 1/k, breath noise between the phrases; the
    analysis holds the notes and the sung pitch of every frame. */
Take legatoSinging (bool oneRun, double breathSeconds)
{
    Take t;
    t.audio = std::make_shared<std::vector<float>> ((size_t) (seconds * rate), 0.0f);
    auto& out = *t.audio;
    auto& analysis = *t.analysis;
    analysis.duration = seconds;
    analysis.f0 = std::vector<float> ((size_t) (seconds * 100.0), 0.0f);
    auto& f0 = analysis.f0.write();
    std::mt19937 random (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    const auto sing = [&] (const std::vector<sungtake::SungNote>& notes)
    {
        const double from = notes.front().start - sungtake::legatoEdge;
        const double to = notes.back().start + notes.back().duration + sungtake::legatoEdge;
        const auto first = (int64_t) (from * rate), end = std::min ((int64_t) (to * rate), (int64_t) out.size());
        double phase = 0.0;
        for (int64_t i = first; i < end; ++i)
        {
            const double hz = sungtake::hzOf (sungtake::legatoMidiAt (notes, (double) i / rate));
            phase += 2.0 * M_PI * hz / rate;
            const double envelope = std::min ({ 1.0, (double) (i - first) / (0.02 * rate), (double) (end - i) / (0.02 * rate) });
            double value = 0.0;
            for (int k = 1; k <= 8 && k * hz < 0.45 * rate; ++k)
                value += std::sin (k * phase + 0.3 * k) / k;
            out[(size_t) i] = (float) (0.12 * envelope * value);
        }
        for (auto j = (size_t) std::ceil (from * 100.0); j < f0.size() && (double) j * 0.01 < to; ++j)
            f0[j] = (float) sungtake::hzOf (sungtake::legatoMidiAt (notes, (double) j * 0.01));
        for (const auto& n : notes)
            analysis.notes.push_back (retune_fixtures::noteAt (n.start, n.duration, n.midi));
    };

    static const double scale[] = { 57, 59, 60, 62, 64, 65, 67, 69, 67, 65, 64, 62 };
    std::vector<sungtake::SungNote> phrase;
    int k = 0;
    for (double t0 = 0.5; t0 + noteSeconds + 1.0 < seconds; t0 += noteSeconds, ++k)
    {
        phrase.push_back ({ t0, noteSeconds, scale[k % 12], 0.12 });
        if (! oneRun && (int) phrase.size() == phraseNotes)
        {
            sing (phrase);
            phrase.clear();
            t0 += breathSeconds;
        }
    }
    if (! phrase.empty())
        sing (phrase);
    for (auto& x : out)
        x += 0.002f * noise (random);
    analysis.id = oneRun ? 12 : 11;
    return t;
}

const Take& takeFor (int64_t kind)
{
    if (kind == 0)
    {
        static const Take phrased = legatoSinging (false, 0.4);
        return phrased;
    }
    if (kind == 1)
    {
        static const Take run = legatoSinging (true, 0.0);
        return run;
    }
    static const Take shortBreaths = legatoSinging (false, 0.25);
    return shortBreaths;
}

double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / 1048576.0;
}

double heapMegabytes()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / 1048576.0;
}

/** The highest resident size and heap in use seen while it lives, sampled
    every 2 ms on a thread of its own. */
class PeakSampler
{
public:
    PeakSampler()
        : thread ([this] {
              while (! stop.load())
              {
                  const double r = residentMegabytes(), h = heapMegabytes();
                  peakResident.store (std::max (peakResident.load(), r));
                  peakHeap.store (std::max (peakHeap.load(), h));
                  std::this_thread::sleep_for (std::chrono::milliseconds (2));
              }
          })
    {
    }
    ~PeakSampler() { finish(); }

    void finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<double> peakResident { 0.0 }, peakHeap { 0.0 };

private:
    std::atomic<bool> stop { false };
    std::thread thread;
};

/** A content hash of a result's pieces (their starts and sample bits), in
    hexadecimal: the same in two builds when they render alike. */
std::string hashOf (const Retuned& r)
{
    uint64_t h = 0xcbf29ce484222325ull;
    const auto add = [&h] (uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    for (const auto& piece : r.pieces)
    {
        add ((uint64_t) piece->start);
        for (const auto* channel : { &piece->left, &piece->right })
            for (const float x : *channel)
                add (std::bit_cast<uint32_t> (x));
    }
    char text[24];
    std::snprintf (text, sizeof (text), "%016llx", (unsigned long long) h);
    return text;
}

EditMap everyNote (const AnalysisResult& analysis, double cents)
{
    EditMap edits;
    for (int n = 0; n < (int) analysis.notes.size(); ++n)
        edits[n].cents = cents;
    return edits;
}

/** Every note up, then up again once a tenth of the first render's pieces
    are in (or after 3 s). Counters in MB: the take as floats, the peak resident size and
    heap in use above the state before the posts, what the engine holds
    after the final result beyond that state, and the peak above per second
    of take in bytes. */
void everyNoteUpTwice (benchmark::State& state)
{
    const auto& take = takeFor (state.range (0));
    for (auto _ : state)
    {
        Retuner retuner (16);
        PublishWatch watch (retuner);
        watch.expect ([] (const Retuned&, PublishKind kind) { return kind == PublishKind::final; });
        retuner.setAnalysis (take.analysis, take.audio, rate, {});
        watch.wait();
        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        const double residentBefore = residentMegabytes(), heapBefore = heapMegabytes();
        PeakSampler sampler;
        const auto first = everyNote (*take.analysis, 100.0), second = everyNote (*take.analysis, 200.0);
        retuner.post (first);
        const auto posted = std::chrono::steady_clock::now();
        while (retuner.progress.load() < 0.1 && std::chrono::steady_clock::now() - posted < std::chrono::seconds (3))
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        watch.expect ([&] (const Retuned& r, PublishKind kind) { return kind == PublishKind::final && r.edits == second; });
        retuner.post (second);
        watch.wait();
        state.SetLabel ("render " + hashOf (*retuner.newestResult()));
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        sampler.finish();

        const double takeMB = (double) take.audio->size() * sizeof (float) / 1048576.0;
        const double peakAbove = sampler.peakResident.load() - residentBefore;
        state.counters["takeMB"] = takeMB;
        state.counters["residentBeforeMB"] = residentBefore;
        state.counters["peakAboveMB"] = peakAbove;
        state.counters["peakHeapAboveMB"] = sampler.peakHeap.load() - heapBefore;
        state.counters["heldAboveMB"] = residentMegabytes() - residentBefore;
        state.counters["heldHeapAboveMB"] = heapMegabytes() - heapBefore;
        state.counters["peakBytesPerSecond"] = peakAbove * 1048576.0 / seconds;
    }
}
BENCHMARK (everyNoteUpTwice)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (1);
} // namespace
