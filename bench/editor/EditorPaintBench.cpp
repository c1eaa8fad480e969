#include <benchmark/benchmark.h>

#include "../../tests/editor/MatchTakes.h"
#include "editor/VelmoraVocalEditor.h"
#include "processor/VelmoraVocalProcessor.h"

// The editor's own paint (the bands, header texts, find backdrop, status
// block with a progress bar and the status line over a note) at 1100 x 620
// into an image, children not included.
namespace
{
void BM_EditorPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    VelmoraVocalProcessor p;
    auto take = matchtakes::take (600.0, 0.0, 330.0, 0.3, "Verse double.wav");
    take->tempo = { 92.0, 4, 4, 0.0, true };
    {
        const std::lock_guard<std::mutex> lock (p.analysis.mutex);
        p.analysis.currentResult = take;
    }
    {
        VelmoraVocalEditor editor (p);
        editor.stopTimer();
        editor.setSize (1100, 620);
        editor.analysing = true;
        editor.analysisProgress = 0.4;
        editor.statusText = "Finding the notes";
        editor.noteView.hoverTime = 62.3;
        editor.noteView.hoverNote = 200;
        juce::Image image (juce::Image::ARGB, 1100, 620, true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            editor.paint (g);
        }
    }
}
BENCHMARK (BM_EditorPaint)->Unit (benchmark::kMicrosecond);
} // namespace
