#include <benchmark/benchmark.h>

#include "analysis/CtxAnalysisPath.h"
#include "analysis/ModelConfig.h"
#include "analysis/OnnxRuntime.h"
#include "analysis/OnnxSessions.h"
#include "analysis/RmvpeAnalysisPath.h"
#include "analysis/TakePictures.h"
#include "core/AnalysisResult.h"
#include "tests/analysis/SungTake.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

// The whole analysis of generated singing (44.1 kHz) on each path with the
// generated test models. Counters: "modelSeconds" (inside the model calls),
// "ownSeconds" (the rest of the path), "peakMB" (the process's peak resident
// memory during the run, the take itself included) and "realtime".
// The 60-minute cases run only with VELMORA_BENCH_LONG set; the models come
// from VELMORA_TEST_MODELS, else the build tree's test-models folder.
//
// openTake follows a 48 kHz take through what opening it runs on the
// analysis thread (the default analysis path, the waveform peaks, the
// spectrum and harmonics pictures) and counts "copies": the peak beyond the
// take itself in takes' sizes; "copiesOverBase" leaves out what the process
// held before the take was made (the runtime and the models);
// "analysisMB" is the peak once the analysis path is done, before the
// pictures. The peak of a
// process cannot always be reset, so run each length in its own process:
//   --benchmark_filter='openTake/minutes:10/'
// The 60- and 180-minute cases need VELMORA_BENCH_LONG.
namespace
{
constexpr double rate = 44100.0;

std::string modelsFolder()
{
    if (const char* folder = std::getenv ("VELMORA_TEST_MODELS"))
        return folder;
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory().getSiblingFile ("test-models").getFullPathName().toStdString();
}

struct Models
{
    std::unique_ptr<voice::OnnxCtx> ctx;
    std::unique_ptr<voice::OnnxRmvpe> rmvpe;
    std::unique_ptr<voice::OnnxSegmenter> segmenter, segmenterCtx, breath;
    DecodeConfig decode;
    BreathGate gate;
};

Models* models()
{
    static std::unique_ptr<Models> m = []() -> std::unique_ptr<Models>
    {
        if (! voice::ensureOrtLoaded())
            return nullptr;
        const auto folder = modelsFolder() + "/";
        const unsigned threads = std::max (1u, std::thread::hardware_concurrency() / 2);
        auto made = std::make_unique<Models>();
        made->ctx = std::make_unique<voice::OnnxCtx> (folder + "ctx.onnx", threads, false);
        made->rmvpe = std::make_unique<voice::OnnxRmvpe> (folder + "rmvpe.onnx", threads, false);
        made->segmenter = std::make_unique<voice::OnnxSegmenter> (folder + "segmenter.onnx", threads, 136, false);
        made->segmenterCtx = std::make_unique<voice::OnnxSegmenter> (folder + "segmenter-ctx.onnx", threads, 143, false);
        made->breath = std::make_unique<voice::OnnxSegmenter> (folder + "breath.onnx", threads, 135, false);
        readDecodeConfig (juce::File (folder + "segmenter.json"), made->decode);
        readGateConfig (juce::File (folder + "breath.json"), made->gate);
        return made;
    }();
    return m.get();
}

// One take at a time, so a long take does not stay resident in a shorter
// one's peak memory.
const std::vector<float>& takeOf (int minutes)
{
    static int madeFor = 0;
    static std::vector<float> take;
    if (madeFor != minutes)
    {
        take = {};
        take = sungtake::singing (rate, minutes * 60.0);
        madeFor = minutes;
    }
    return take;
}

// Resets the peak resident size of the process (Linux 4.0 and later).
void resetPeakMemory()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

double statusMegabytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stod (line.substr (std::string (field).size())) / 1024.0;
    return 0.0;
}

double peakMegabytes() { return statusMegabytes ("VmHWM:"); }

using Clock = std::chrono::steady_clock;

/** Wraps a model call so that its time is added to seconds. */
template <typename Call>
Call timed (Call call, double& seconds)
{
    return [call, &seconds] (const auto&... arguments)
    {
        const auto start = Clock::now();
        auto result = call (arguments...);
        seconds += std::chrono::duration<double> (Clock::now() - start).count();
        return result;
    };
}

// The models, or null with the case skipped: a long take without
// VELMORA_BENCH_LONG, or no runtime.
Models* modelsForCase (benchmark::State& state, int minutes)
{
    if (minutes > 10 && std::getenv ("VELMORA_BENCH_LONG") == nullptr)
    {
        state.SkipWithMessage ("set VELMORA_BENCH_LONG to run the long takes");
        return nullptr;
    }

    auto* m = models();
    if (m == nullptr)
        state.SkipWithError ("ONNX Runtime did not load");
    return m;
}

void analyseTake (benchmark::State& state, bool ctxPath)
{
    const auto minutes = static_cast<int> (state.range (0));
    auto* m = modelsForCase (state, minutes);
    if (m == nullptr)
        return;

    const auto& take = takeOf (minutes);
    double modelSeconds = 0.0, wallSeconds = 0.0, peak = 0.0;
    size_t notes = 0;

    for (auto _ : state)
    {
        resetPeakMemory();
        double modelTime = 0.0;
        const auto start = Clock::now();

        const auto breath = std::optional<BreathDetector> (
            BreathDetector { timed (segmenterRunner (m->breath.get()), modelTime), m->gate });

        TakeAnalysis analysis;
        if (ctxPath)
        {
            const CtxModelCall ctx = [m] (const std::vector<float>& mel) { return m->ctx->run (mel); };
            analysis = analyseWithCtx (take, rate, timed (ctx, modelTime), timed (segmenterRunner (m->segmenterCtx.get()), modelTime),
                                       m->decode, {}, breath);
        }
        else
        {
            analysis = analyseWithRmvpe (take, rate, timed (rmvpeRunner (m->rmvpe.get()), modelTime),
                                         timed (segmenterRunner (m->segmenter.get()), modelTime), m->decode, {}, breath);
        }

        wallSeconds += std::chrono::duration<double> (Clock::now() - start).count();
        modelSeconds += modelTime;
        peak = std::max (peak, peakMegabytes());
        notes = analysis.notes.size();
        benchmark::DoNotOptimize (analysis);
    }

    const auto runs = static_cast<double> (state.iterations());
    state.counters["modelSeconds"] = modelSeconds / runs;
    state.counters["ownSeconds"] = (wallSeconds - modelSeconds) / runs;
    state.counters["peakMB"] = peak;
    state.counters["takeMB"] = static_cast<double> (take.size() * sizeof (float)) / (1024.0 * 1024.0);
    state.counters["notes"] = static_cast<double> (notes);
    state.counters["realtime"] = minutes * 60.0 * runs / wallSeconds;
}
} // namespace

static void analyseWithCtxPath (benchmark::State& state) { analyseTake (state, true); }
BENCHMARK (analyseWithCtxPath)->Arg (3)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

static void analyseWithRmvpePath (benchmark::State& state) { analyseTake (state, false); }
BENCHMARK (analyseWithRmvpePath)->Arg (3)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();

namespace
{
// FNV-1a over the values a take's opening gives, so two builds can be
// compared for identical results.
struct Digest
{
    uint64_t value = 14695981039346656037ull;

    template <typename T>
    void add (const T& x)
    {
        unsigned char bytes[sizeof (T)];
        std::memcpy (bytes, &x, sizeof (T));
        for (const auto b : bytes)
            value = (value ^ b) * 1099511628211ull;
    }

    template <typename T>
    void addAll (const std::vector<T>& values)
    {
        add (values.size());
        for (const auto& x : values)
            add (x);
    }

    void addAnalysis (const TakeAnalysis& a)
    {
        for (const auto& f : a.line.frames)
        {
            add (f.time);
            add (f.f0);
            add (f.confidence);
            add (f.rms);
        }
        for (const auto& n : a.notes)
        {
            add (n.start);
            add (n.duration);
            add (n.midiNote);
            add (n.velocity);
            add (n.pitch);
            add (n.onsetKind);
        }
        addAll (a.onsets);
        addAll (a.beats);
        addAll (a.noteProbabilities);
        addAll (a.breathProbabilities);
        addAll (a.breaths);
        addAll (a.intended);
        for (const auto& segment : a.segments)
            addAll (segment);
        add (a.sound.unvoicedShare);
        add (a.sound.medianConfidence);
        add (a.sound.clean);
    }
};

void openTake (benchmark::State& state)
{
    const auto minutes = static_cast<int> (state.range (0));
    auto* m = modelsForCase (state, minutes);
    if (m == nullptr)
        return;

    constexpr double takeRate = 48000.0;
    const double baseline = statusMegabytes ("VmRSS:");
    const auto take = std::make_shared<const std::vector<float>> (sungtake::singing (takeRate, minutes * 60.0));
    const double takeMegabytes = static_cast<double> (take->size() * sizeof (float)) / (1024.0 * 1024.0);
    double peak = 0.0, analysisPeak = 0.0;
    size_t notes = 0;

    for (auto _ : state)
    {
        resetPeakMemory();

        const auto breath = std::optional<BreathDetector> (BreathDetector { segmenterRunner (m->breath.get()), m->gate });
        const CtxModelCall ctx = [m] (const std::vector<float>& mel) { return m->ctx->run (mel); };
        auto fresh = std::make_shared<AnalysisResult>();
        auto analysis = analyseWithCtx (*take, takeRate, ctx, segmenterRunner (m->segmenterCtx.get()), m->decode, {}, breath);
        Digest digest;
        digest.addAnalysis (analysis);
        takeOverAnalysis (*fresh, std::move (analysis));
        analysisPeak = std::max (analysisPeak, peakMegabytes());
        buildPeaks (*take, takeRate, *fresh);

        auto pictures = std::make_shared<AnalysisResult>();
        pictures->f0 = fresh->f0;
        pictures->f0Start = fresh->f0Start;
        pictures->f0Hop = fresh->f0Hop;
        pictures->spectrum = std::make_shared<std::vector<uint8_t>> (measureSpectrum (*take, takeRate, {}));
        pictures->harmonics = std::make_shared<std::vector<uint8_t>> (measureHarmonics (*take, takeRate, *pictures, {}));
        pictures->f0 = std::vector<float>();

        for (const auto& level : fresh->peaks)
            digest.addAll (*level);
        digest.addAll (*pictures->spectrum);
        digest.addAll (*pictures->harmonics);
        state.SetLabel ("digest " + juce::String::toHexString (static_cast<juce::int64> (digest.value)).toStdString());

        peak = std::max (peak, peakMegabytes());
        notes = fresh->notes.size();
        benchmark::DoNotOptimize (fresh);
        benchmark::DoNotOptimize (pictures);
    }

    state.counters["peakMB"] = peak;
    state.counters["analysisMB"] = analysisPeak;
    state.counters["takeMB"] = takeMegabytes;
    state.counters["baseMB"] = baseline;
    state.counters["copies"] = (peak - takeMegabytes) / takeMegabytes;
    state.counters["copiesOverBase"] = (peak - baseline - takeMegabytes) / takeMegabytes;
    state.counters["notes"] = static_cast<double> (notes);
}
} // namespace

BENCHMARK (openTake)->Arg (10)->Arg (60)->Arg (180)->ArgName ("minutes")->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
