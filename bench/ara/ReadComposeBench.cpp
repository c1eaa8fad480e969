#include <benchmark/benchmark.h>

#include "../../tests/daw/AraFakeHost.h"
#include "ara/ReadAraSources.h"
#include "processor/VelmoraVocalProcessor.h"

#include <chrono>
#include <fstream>
#include <string>

// Reading and composing one stereo 48 kHz source of 10 minutes and of an
// hour through the fake host: the wall time of the read (on its thread,
// the message thread pumping) with the process's peak memory above where it
// started, against the source's own float size (target at most 2.5 x); and
// composeTake on the message thread alone (target under 50 ms for an hour).
namespace
{
constexpr double rate = 48000.0;

// The resident set (VmRSS) or its peak since the last reset (VmHWM), in bytes.
double statusBytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind (field, 0) == 0)
            return std::stod (line.substr (std::string (field).size())) * 1024.0;
    return 0.0;
}

bool resetPeak()
{
    std::ofstream clear ("/proc/self/clear_refs");
    clear << "5";
    return clear.good();
}

// A bound playback renderer of one region over a whole stereo source,
// its analysis thread stopped (nothing analyses the composed take).
struct Session
{
    explicit Session (double seconds)
    {
        p.analysis.signalThreadShouldExit();
        p.analysis.wake.signal();
        p.analysis.stopThread (4000);
        p.prepareToPlay (rate, 512);
        daw.bind (p, ara::playbackRendererRole);
        const auto n = (size_t) (seconds * rate);
        std::vector<float> left (n), right (n);
        for (size_t i = 0; i < n; ++i)
        {
            left[i] = (float) ((i * 7919) % 2000) / 2000.0f - 0.5f;
            right[i] = 0.5f * left[i];
        }
        source = daw.addSource ("take", { std::move (left), std::move (right) }, rate);
        daw.giveRegion (p, daw.addRegion (daw.addSequence(), source, 0.0, seconds));
        sourceBytes = 2.0 * (double) n * sizeof (float);
    }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    fakehost::FakeDaw daw;
    VelmoraVocalProcessor p;
    ara::AudioSource* source = nullptr;
    double sourceBytes = 0.0;
};

void readAndCompose (benchmark::State& state)
{
    Session session ((double) state.range (0));
    auto& p = session.p;
    double peak = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        p.sourceAudio.clear();
        p.takeRegions.clear();
        p.requestedRegions.clear();
        p.araRecompose = true;
        const double before = statusBytes ("VmRSS:");
        resetPeak();
        state.ResumeTiming();

        p.updateAra();
        if (! fakehost::waitForRead (p, 60000) || p.takeAudio0 == nullptr)
            state.SkipWithError ("the read did not compose");
        peak = std::max (peak, statusBytes ("VmHWM:") - before);
    }
    state.counters["sourceMB"] = session.sourceBytes / 1.0e6;
    state.counters["peakMB"] = peak / 1.0e6;
    state.counters["peakPerSource"] = peak / session.sourceBytes;
}

void composeTakeAlone (benchmark::State& state)
{
    Session session ((double) state.range (0));
    auto& p = session.p;
    p.updateAra();
    if (! fakehost::waitForRead (session.p, 60000))
        state.SkipWithError ("the read did not compose");

    for (auto _ : state)
    {
        AraReadResult r;
        r.processor = &p;
        r.alive = p.aliveFlag;
        r.sampleRate = rate;
        r.regions = p.takeRegions;
        r.audio = p.sourceAudio;
        composeRegions (r);
        p.requestedRegions = r.regions;
        p.takeRegions.clear(); // a new take, the installed one released
        p.analysis.dropJobs();  // the held analysis thread never took the last one
        const auto began = std::chrono::steady_clock::now();
        p.composeTake (r);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count());
    }
}
} // namespace

BENCHMARK (readAndCompose)->Arg (600)->Arg (3600)->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (composeTakeAlone)->Arg (600)->Arg (3600)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);
