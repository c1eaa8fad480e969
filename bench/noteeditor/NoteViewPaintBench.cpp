// One full repaint of the note view into an image by the software
// renderer, as the editor asks for it: a 10-minute take at 1100 x 620 with
// notes, edits, syllables, pitch lines, sibilant marks and a warm waveform
// cache (argument 0), the same with the waveform rebuilt every time
// (BM_NoteViewRepaintCold), and a 3-hour take zoomed out at 2000 x 620
// (argument 1).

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
constexpr Setup setups[] = { { 600.0, 2000, 1100, 80.0, true }, { 3.0 * 3600.0, 30000, 2000, 4.0, false } };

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
    repaint (state, setups[state.range (0)], false);
}
BENCHMARK (BM_NoteViewRepaint)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

void BM_NoteViewRepaintCold (benchmark::State& state)
{
    repaint (state, setups[state.range (0)], true);
}
BENCHMARK (BM_NoteViewRepaintCold)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
