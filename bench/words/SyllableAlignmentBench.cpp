#include "words/SyllableAlignment.h"
#include "words/SyllableFitting.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <random>
#include <string>

// Aligning syllables to notes, and the processor's refit of a take's heard
// words after a note edit. Counters: "fullCells", the size of the table
// without the band, and "peakMB", the most heap memory the call held at
// once (counted by this program's operator new).

namespace
{
std::atomic<size_t> liveBytes { 0 };
std::atomic<size_t> peakBytes { 0 };

void* allocate (size_t size)
{
    void* p = std::malloc (size > 0 ? size : 1);
    if (p == nullptr)
        throw std::bad_alloc();
    const size_t live = liveBytes += malloc_usable_size (p);
    for (size_t peak = peakBytes; live > peak && ! peakBytes.compare_exchange_weak (peak, live);)
    {
    }
    return p;
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    liveBytes -= malloc_usable_size (p);
    std::free (p);
}
} // namespace

void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, size_t) noexcept { release (p); }
void operator delete[] (void* p, size_t) noexcept { release (p); }

namespace
{
/** Megabytes held at most above what was live before. */
struct PeakHeap
{
    size_t before = liveBytes.load();
    PeakHeap() { peakBytes = before; }
    double megabytes() const { return (double) (peakBytes.load() - before) / (1024.0 * 1024.0); }
};

const char* const texts[] { "la", "di", "ma", "no", "so", "te", "ri", "vu", "ka", "bel" };
const char* const onsets[] { "l", "t", "V", "", "s", "d", "n", "k", "m", "b" };

/** A sung line: notes over `seconds` and words of one to three syllables
    spread over the same time, with heard onsets on most notes. */
struct Line
{
    std::vector<WordSyllables> words;
    std::vector<double> starts, ends;
    std::vector<std::string> noteOnsets;

    Line (size_t notes, size_t syllables, double seconds)
    {
        std::mt19937 random (7);
        std::uniform_real_distribution<double> jitter (-0.2, 0.2);
        const double noteStep = seconds / (double) notes;
        for (size_t i = 0; i < notes; ++i)
        {
            starts.push_back ((double) i * noteStep);
            ends.push_back (starts.back() + 0.8 * noteStep);
            noteOnsets.push_back (onsets[random() % 10]);
        }

        const double syllableStep = seconds / (double) syllables;
        for (size_t used = 0; used < syllables;)
        {
            const size_t count = std::min<size_t> (1 + random() % 3, syllables - used);
            WordSyllables word;
            word.start = std::max (0.0, (double) used * syllableStep + jitter (random) * syllableStep);
            word.end = word.start + (double) count * syllableStep;
            word.probability = random() % 8 == 0 ? 0.2 : 0.9;
            for (size_t k = 0; k < count; ++k)
                word.syllables.push_back (texts[random() % 10]);
            words.push_back (std::move (word));
            used += count;
        }
    }
};

void align (benchmark::State& state, size_t notes, size_t syllables, double seconds)
{
    const Line line (notes, syllables, seconds);
    const AlignCosts costs;
    double peak = 0.0;

    for (auto _ : state)
    {
        const PeakHeap heap;
        auto sung = alignSyllables (line.words, line.starts, line.noteOnsets, line.ends, costs);
        benchmark::DoNotOptimize (sung.data());
        peak = std::max (peak, heap.megabytes());
    }
    state.counters["fullCells"] = (double) (notes + 1) * (double) (syllables + 1);
    state.counters["peakMB"] = peak;
}

void unbandedThousandByThousand (benchmark::State& state) { align (state, 1000, 1000, 300.0); }
void bandedThreeHours (benchmark::State& state) { align (state, 20000, 21000, 3.0 * 3600.0); }

/** The refit after a note edit: a 10-minute take of about 2,000 notes and
    2,000 syllables fitted afresh (splitting, onsets, alignment). */
void refitTenMinutes (benchmark::State& state)
{
    const Line line (2000, 2000, 600.0);
    std::vector<voice::Word> words;
    for (const auto& word : line.words)
    {
        std::string text = " ";
        for (const auto& syllable : word.syllables)
            text += syllable;
        words.push_back ({ word.start, word.end, word.probability, text });
    }
    std::vector<Note> notes;
    for (size_t i = 0; i < line.starts.size(); ++i)
        notes.push_back ({ line.starts[i], line.ends[i] - line.starts[i], 60, 100, 60.0, 1 });

    double peak = 0.0;
    for (auto _ : state)
    {
        const PeakHeap heap;
        auto fit = syllablesOnNotes (words, "it", notes, {}, nullptr, true, std::numeric_limits<double>::infinity());
        benchmark::DoNotOptimize (fit.syllables.data());
        peak = std::max (peak, heap.megabytes());
    }
    state.counters["words"] = (double) words.size();
    state.counters["peakMB"] = peak;
}
} // namespace

BENCHMARK (unbandedThousandByThousand)->Unit (benchmark::kMillisecond);
BENCHMARK (bandedThreeHours)->Unit (benchmark::kMillisecond);
BENCHMARK (refitTenMinutes)->Unit (benchmark::kMillisecond);
