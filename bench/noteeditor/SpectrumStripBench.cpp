// The spectrum strip on long takes: the envelope tiles built on the first
// Envelope paint (10 minutes, 1 hour), the resident memory both tile sets
// take (10 minutes, 1 hour, 3 hours; "MB resident" is the growth of the
// process's resident set while they are built and held, "MB tiles" their
// pixels), one paint of each view at 1100 px (the goal is under 4 ms), and
// one paint after a scroll, which rebuilds the harmonic paths.
// The take is sung at about 220 Hz with a 5.5 Hz vibrato, a note every
// 0.5 s and a breath every 4 s; the harmonics fall 6 dB an octave.

#include "editor/TakePictures.h"
#include "core/Settings.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/SpectrumStrip.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <string>

namespace
{
std::shared_ptr<AnalysisResult> takeOf (double seconds)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = seconds;
    r->name = "Take.wav";
    const auto frames = (size_t) (seconds / 0.01);
    r->f0.write().resize (frames);
    r->harmonics = std::make_shared<std::vector<uint8_t>> (frames * 32);
    for (size_t i = 0; i < frames; ++i)
    {
        const bool breath = (i % 400) >= 380;
        r->f0.write()[i] = breath ? 0.0f : (float) (220.0 * std::pow (2.0, 0.3 * std::sin (0.0345 * (double) i) / 12.0));
        for (size_t h = 0; h < 32; ++h)
            (*r->harmonics)[i * 32 + h] = breath ? 0 : (uint8_t) std::max (1, 250 - (int) (38.0 * std::log2 (h + 1.0)) - (int) (i % 7));
    }
    r->spectrum = std::make_shared<std::vector<uint8_t>> ((size_t) (seconds / 0.005) * 200);
    for (size_t k = 0; k < r->spectrum->size(); ++k)
        (*r->spectrum)[k] = (uint8_t) ((k * 37 + k / 200) % 200);
    for (size_t n = 0; n < (size_t) (seconds / 0.5); ++n)
        r->notes.push_back ({ 0.5 * (double) n + 0.02, 0.45, 57 + (int) (n % 12), 90, 57.0 + (double) (n % 12), 1 });
    return r;
}

const std::shared_ptr<AnalysisResult>& tenMinutes()
{
    static const auto take = takeOf (600.0);
    return take;
}

double residentBytes()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stod (line.substr (6)) * 1024.0;
    return 0.0;
}

double pixelBytes (const std::vector<juce::Image>& tiles)
{
    double bytes = 0.0;
    for (const auto& t : tiles)
        bytes += (double) t.getWidth() * t.getHeight();
    return bytes;
}

juce::File scratchProfile()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-spectrum-profile.json");
}

/** The strips over the 10-minute take, 1100 x 200 px, the view at 2 min with 100 px a second. */
struct Strips
{
    juce::ScopedJuceInitialiser_GUI gui;
    NoteView view;
    SpectrumStrip strip { view };
    VoiceProfileStore store { [] { return scratchProfile(); } };
    LaneStrip lanes { view, store };
    juce::Image canvas { juce::Image::ARGB, 1100, 200, true, juce::SoftwareImageType() };

    Strips()
    {
        const auto& take = tenMinutes();
        view.setSize (1100, 400);
        view.view.viewStart = 120.0;
        view.view.pixelsPerSecond = 100.0;
        strip.setSize (1100, 200);
        strip.laneStrip = &lanes;
        strip.analysis = take;
        takepictures::buildSpectrumPictures (strip, take.get(), true);
        lanes.result = take;
        takepictures::measureLanes (lanes, take.get());
        lanes.measured = true;
        lanes.noteVibrato.assign (take->notes.size(), { 5.5, 30.0 });
        for (auto& lane : lanes.smoothedLanes)
            lane.assign (60000, 1.0f);
        lanes.airLane.assign (60000, 0.2f);
    }
    ~Strips() { scratchProfile().deleteFile(); }

    void paint()
    {
        juce::Graphics g (canvas);
        strip.paint (g);
    }
};

/** Paints the view once per iteration; "max ms" the slowest. */
void paintView (benchmark::State& state, bool tone, bool envelope, bool scroll)
{
    Strips s;
    Settings::instance().setSpectrumTone (tone);
    s.strip.envelopeMode = envelope;
    s.strip.hoverPoint = { 560.0f, 120.0f };
    s.paint(); // the envelope tiles and the paths of the first view
    double longest = 0.0;
    for (auto _ : state)
    {
        if (scroll)
            s.view.view.viewStart += 0.25;
        const auto start = std::chrono::steady_clock::now();
        s.paint();
        longest = std::max (longest, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    state.counters["max ms"] = longest;
    Settings::instance().setSpectrumTone (false);
}

void BM_EnvelopeTiles (benchmark::State& state)
{
    const auto take = state.range (0) == 10 ? tenMinutes() : takeOf (60.0 * (double) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (envelopePicturesOf (*take));
}

void BM_TilesResident (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto take = takeOf (60.0 * (double) state.range (0));
        const double before = residentBytes();
        state.ResumeTiming();
        auto spectrum = takepictures::spectrumPicturesOf (*take->spectrum);
        auto envelope = envelopePicturesOf (*take);
        state.PauseTiming();
        state.counters["MB resident"] = (residentBytes() - before) / 1.0e6;
        state.counters["MB tiles"] = (pixelBytes (spectrum) + pixelBytes (envelope)) / 1.0e6;
        state.ResumeTiming();
    }
}

void BM_PaintHarmonics (benchmark::State& state) { paintView (state, false, false, false); }
void BM_PaintEnvelope (benchmark::State& state) { paintView (state, false, true, false); }
void BM_PaintTone (benchmark::State& state) { paintView (state, true, true, false); }
void BM_PaintHarmonicsAfterScroll (benchmark::State& state) { paintView (state, false, false, true); }
} // namespace

BENCHMARK (BM_EnvelopeTiles)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_TilesResident)->Arg (10)->Arg (60)->Arg (180)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_PaintHarmonics)->Unit (benchmark::kMillisecond)->Iterations (50);
BENCHMARK (BM_PaintEnvelope)->Unit (benchmark::kMillisecond)->Iterations (50);
BENCHMARK (BM_PaintTone)->Unit (benchmark::kMillisecond)->Iterations (50);
BENCHMARK (BM_PaintHarmonicsAfterScroll)->Unit (benchmark::kMillisecond)->Iterations (50);
