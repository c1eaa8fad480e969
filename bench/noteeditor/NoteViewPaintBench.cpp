// One full repaint of the note view into an image by the software
// renderer, as the editor asks for it: a take with notes, edits,
// syllables, pitch lines, sibilant marks and a warm waveform cache, and the
// same with the waveform rebuilt every time (BM_NoteViewRepaintCold).
// Arguments: the take (0: 10 minutes, 2,000 notes; 1: 3 hours, 30,000
// notes), the width (1100 or 2000 x 620) and the zoom (4 px/s, all the way
// out, or 80 px/s), the view in the middle of the take.

#include "noteeditor/NoteView.h"
#include "tests/editor/TakeBuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;

struct Setup
{
    double seconds;
    int notes;
    int width;
    double pixelsPerSecond;
    bool finestSummary; // the 8-sample level too (too big to keep for three hours)
};

Setup setupOf (const benchmark::State& state)
{
    const bool long3h = state.range (0) != 0;
    return { long3h ? 3.0 * 3600.0 : 600.0, long3h ? 30000 : 2000, (int) state.range (1), (double) state.range (2), ! long3h };
}

void addPeaks (AnalysisResult& take, double seconds, bool finest)
{
    take.peaksSampleRate = rate;
    const int sizes[] = { 8, 64, 512 };
    for (size_t level = finest ? 0 : 1; level < 3; ++level)
    {
        const auto blocks = (size_t) std::ceil (seconds * rate / sizes[level]);
        auto pairs = std::make_shared<std::vector<float>> (2 * blocks);
        for (size_t b = 0; b < blocks; ++b)
        {
            const float a = 0.3f + 0.25f * (float) std::sin ((double) b * sizes[level] / rate * 3.0);
            (*pairs)[2 * b] = -a;
            (*pairs)[2 * b + 1] = a;
        }
        take.peaks[level] = pairs;
    }
}

/** The view of a take on a walk of fifths, every other note edited, a syllable on every note. */
std::unique_ptr<NoteView> busyView (const Setup& s)
{
    TakeBuilder builder;
    builder.lasting (s.seconds);
    const double slot = s.seconds / s.notes;
    for (int i = 0; i < s.notes; ++i)
        builder.note (i * slot, slot * 0.9, 57.0 + (i * 7) % 12 + 0.2 * std::sin (i));
    auto take = builder.build();
    addPeaks (*take, s.seconds, s.finestSummary);

    auto words = std::make_shared<Syllables>();
    words->result = take;
    for (int i = 0; i < s.notes; ++i)
    {
        words->syllables.push_back (i % 4 == 3 ? juce::String ("-") : juce::String ("la") + juce::String (i % 10));
        words->fromWords.push_back (i % 3 != 0);
    }

    EditMap edits;
    for (int i = 0; i < s.notes; i += 2)
    {
        auto& e = edits[i];
        e.cents = 30.0;
        e.correction = 0.5;
        e.scale = 0;
        e.levelDb = -3.0;
    }

    std::vector<NoiseSegment> marks;
    for (int i = 1; i < s.notes; i += 3)
    {
        const auto frame = (int64_t) std::lround (i * slot / 0.01);
        marks.push_back ({ frame - 6, frame, (char) (i % 2 + 1), i });
    }

    auto view = std::make_unique<NoteView>();
    view->setSize (s.width, 620);
    view->analysis = take;
    view->syllables = words;
    view->scaleCode = 0;
    view->view.pixelsPerSecond = s.pixelsPerSecond;
    view->view.viewStart = s.seconds / 2.0;
    view->setEdits (edits);
    view->latestRender = renderOf (take, edits, {}, marks, rate);
    view->setSelection ({ s.notes / 2 + 1 });
    view->playhead = view->view.viewStart + 3.0;
    return view;
}

void repaint (benchmark::State& state, const Setup& s, bool cold)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto view = busyView (s);
    juce::Image image (juce::Image::RGB, s.width, 620, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        view->paint (g); // warms the waveform cache
    }
    for (auto _ : state)
    {
        if (cold)
            view->waveformKey = {};
        juce::Graphics g (image);
        view->paint (g);
        benchmark::ClobberMemory();
    }
    state.counters["waveformBuilds"] = (double) view->waveformBuilds;
}

void BM_NoteViewRepaint (benchmark::State& state)
{
    repaint (state, setupOf (state), false);
}
BENCHMARK (BM_NoteViewRepaint)
    ->ArgNames ({ "take3h", "width", "pps" })
    ->ArgsProduct ({ { 0, 1 }, { 1100, 2000 }, { 4, 80 } })
    ->Unit (benchmark::kMillisecond);

void BM_NoteViewRepaintCold (benchmark::State& state)
{
    repaint (state, setupOf (state), true);
}
BENCHMARK (BM_NoteViewRepaintCold)
    ->ArgNames ({ "take3h", "width", "pps" })
    ->ArgsProduct ({ { 0, 1 }, { 1100, 2000 }, { 4, 80 } })
    ->Unit (benchmark::kMillisecond);
} // namespace
