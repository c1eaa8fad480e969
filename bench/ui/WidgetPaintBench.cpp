#include <benchmark/benchmark.h>

#include "ui/ChipLook.h"
#include "ui/Typefaces.h"
#include "ui/ValueRow.h"

#include <deque>

// The costs that paint code pays on every repaint: a font from a getter, a
// text width, a look's animated value among many, and a whole value row.
namespace
{
struct Gui
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
};

void BM_FontGetter (benchmark::State& state)
{
    Gui gui;
    for (auto _ : state)
        benchmark::DoNotOptimize (mediumFont (13.0f));
}
BENCHMARK (BM_FontGetter);

void BM_TextWidth (benchmark::State& state)
{
    Gui gui;
    const auto font = regularFont (13.0f);
    for (auto _ : state)
        benchmark::DoNotOptimize (textWidth (font, "Follow pitch movement"));
}
BENCHMARK (BM_TextWidth);

// The last of n widgets' entries (two per widget): the linear search's worst case.
void BM_AnimatedValue (benchmark::State& state)
{
    Gui gui;
    ChipLook look;
    std::deque<juce::Component> widgets ((size_t) state.range (0));
    for (auto& w : widgets)
    {
        look.animatedValue (w, 0, 0.0f);
        look.animatedValue (w, 1, 0.0f);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize (look.animatedValue (widgets.back(), 1, 0.0f));
}
BENCHMARK (BM_AnimatedValue)->Arg (8)->Arg (32)->Arg (64);

void BM_ValueRowPaint (benchmark::State& state)
{
    Gui gui;
    ValueRow row ("Follow pitch movement", 0.0, 1.0, 0.5, 0.01);
    row.setSize (260, 34);
    row.setValue (0.35, false);
    juce::Image image (juce::Image::ARGB, 260, 34, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        row.paintEntireComponent (g, false);
    }
}
BENCHMARK (BM_ValueRowPaint);
} // namespace
