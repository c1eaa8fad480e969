#include <benchmark/benchmark.h>

#include "tests/UpdaterFakes.h"

#include <thread>

// One download pass of a 64 MiB installer from memory: the 1 MiB block copy
// through the buffered file stream, the size and SHA-256 checks, and the
// deletion after the signer check that cannot check here.
static void downloadAndCheck64MiB (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto payload = payloadOf ((size_t) 64 << 20);
    const auto cache = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-updater-bench");
    cache.deleteRecursively();
    auto host = std::make_shared<FakeUpdateHost>();
    host->serveFeed (feedFor ("99.0.0", payload));
    host->serve (installerAddress ("99.0.0"), { 200, {}, payload });
    Updater updater ({ host, std::make_shared<FakeInstallerShell>(), [] { return juce::int64 (2000000000); }, "1.0.0", cache });

    updater.checkIfDue();
    while (updater.state.load() != Updater::available)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    for (auto _ : state)
    {
        updater.startDownload();
        while (updater.state.load() == Updater::downloading)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * (int64_t) payload.getSize());
    updater.stopForShutdown (5000);
    cache.deleteRecursively();
}
BENCHMARK (downloadAndCheck64MiB)->Unit (benchmark::kMillisecond)->UseRealTime();
