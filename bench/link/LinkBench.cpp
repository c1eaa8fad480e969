#include <benchmark/benchmark.h>

#include "TestHome.h"
#include "link/LayLinkTake.h"
#include "link/LinkFolder.h"
#include "link/LinkTakeCache.h"
#include "processor/VelmoraVocalProcessor.h"

#include <chrono>

// The companion link's costs: an idle link step of the timer (the clip
// list unchanged; target under 30 us), the message thread's part of
// installing a laid take of an hour of stereo 48 kHz (linkTakeLaid: the copy
// into the take store and the analysis job's copy; target under 250 ms), and
// writing and reading that hour through the take cache (a job's thread).
// Everything happens in a temporary home of its own.
namespace
{
const bool homeReady = []
{
    useTemporaryHome();
    return true;
}();

constexpr double rate = 48000.0;
constexpr double hour = 3600.0;

std::shared_ptr<std::vector<float>> signal (size_t n, float scale)
{
    auto v = std::make_shared<std::vector<float>> (n);
    for (size_t i = 0; i < n; ++i)
        (*v)[i] = scale * ((float) ((i * 7919) % 2000) / 2000.0f - 0.5f);
    return v;
}

// A prepared plug-in instance with its link id chosen, its analysis thread
// stopped (a laid take's job only waits in the queue).
struct Plugin
{
    Plugin()
    {
        p.analysis.signalThreadShouldExit();
        p.analysis.wake.signal();
        p.analysis.stopThread (4000);
        p.prepareToPlay (rate, 512);
        p.pollLink();
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    VelmoraVocalProcessor p;
};

void idleLinkTick (benchmark::State& state)
{
    Plugin plugin;
    auto& p = plugin.p;
    // A clip list already handled: each tick looks at its attributes only.
    const auto list = linkFolder().getChildFile (juce::String (p.linkId.load()) + ".json");
    list.replaceWithText ("{\"clips\": []}");
    p.pollLink();
    for (auto _ : state)
        p.pollLink();
    if (p.linkBusy)
        state.SkipWithError ("the list was laid");
}

void laidHourInstalled (benchmark::State& state)
{
    const auto n = (size_t) (hour * rate);
    const auto mid = signal (n, 0.5f), side = signal (n, 0.1f);
    for (auto _ : state)
    {
        state.PauseTiming();
        auto plugin = std::make_unique<Plugin>();
        auto& p = plugin->p;
        const auto made = [&]
        {
            auto laid = std::make_unique<LaidTake>();
            laid->processor = &p;
            laid->aliveFlag = p.aliveFlag;
            laid->mid = mid;
            laid->length = (juce::int64) n;
            laid->spans = { { 0, (juce::int64) n } };
            laid->sampleRate = rate;
            laid->signature = juce::String::repeatedString ("0", 64);
            makeCoveredChunks (*laid); // as the job does
            addToChunks (*laid, 0, 0, mid->data(), (juce::int64) n);
            addToChunks (*laid, 1, 0, side->data(), (juce::int64) n);
            return laid;
        };
        if (state.range (0) == 1)
            linkTakeLaid (*made()); // a second laying finds the chunks made
        auto laid = made();
        p.analysis.dropJobs();
        state.ResumeTiming();

        const auto began = std::chrono::steady_clock::now();
        linkTakeLaid (*laid);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count());

        state.PauseTiming();
        plugin.reset();
        state.ResumeTiming();
    }
}

void cacheHour (benchmark::State& state)
{
    const auto n = (size_t) (hour * rate);
    const TakeCacheWrite job { takeCacheFolder().getChildFile ("hour.wav"), signal (n, 0.5f), signal (n, 0.1f), rate };
    for (auto _ : state)
    {
        state.PauseTiming();
        if (state.range (0) == 0)
            job.file.deleteFile();
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        if (state.range (0) == 0)
            writeTakeCache (job);
        else
        {
            state.PauseTiming();
            if (! job.file.existsAsFile())
                writeTakeCache (job);
            state.ResumeTiming();
            const auto read = readTakeCacheFile (job.file, hour, rate);
            if (! read.has_value() || read->first.size() != n)
                state.SkipWithError ("the cached take did not read back");
        }
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count());
        if (! job.file.existsAsFile())
            state.SkipWithError ("the take was not cached");
    }
    job.file.deleteFile();
    state.counters["fileMB"] = 2.0 * (double) n * sizeof (float) / 1.0e6;
}
} // namespace

BENCHMARK (idleLinkTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (laidHourInstalled)->ArgName ("again")->Arg (0)->Arg (1)->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (cacheHour)->ArgName ("read")->Arg (0)->Arg (1)->Iterations (2)->UseManualTime()->Unit (benchmark::kMillisecond);
