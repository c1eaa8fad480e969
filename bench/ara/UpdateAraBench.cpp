#include <benchmark/benchmark.h>

#include "../../tests/daw/AraFakeHost.h"
#include "processor/VelmoraVocalProcessor.h"

// The ARA step of every timer tick on a binding that does not change: a
// playback renderer with 100 regions of 10 sources, composed. The target
// is under 20 us a tick.
namespace
{
void unchangedBinding (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    fakehost::FakeDaw daw;
    VelmoraVocalProcessor p;
    p.araReadJob = [] (VelmoraVocalProcessor*, std::shared_ptr<std::atomic<bool>>, AraReadList list, std::vector<TakeRegion>, double,
                       AraInstalledTake)
    { juce::MessageManager::callAsync ([readers = std::move (list)] {}); };
    daw.bind (p, ara::playbackRendererRole);

    const int regions = (int) state.range (0);
    auto* track = daw.addSequence();
    std::vector<ara::AudioSource*> sources;
    for (int s = 0; s < 10; ++s)
        sources.push_back (daw.addSource ("take " + std::to_string (s), { std::vector<float> (48000, 0.1f) }, 48000.0, true));
    for (int i = 0; i < regions; ++i)
        daw.giveRegion (p, daw.addRegion (track, sources[(size_t) i % sources.size()], 2.0 * i, 1.5, 0.1 * (i % 5),
                                          "0f3c9a2e-5b7d-4e11-9a60-" + std::to_string (100000000000 + i)));

    p.updateAra();
    fakehost::composeAsRead (p);
    p.updateAra();

    for (auto _ : state)
        p.updateAra();

    if (p.araReading)
        state.SkipWithError ("the unchanged binding started a read");
}
} // namespace

BENCHMARK (unchangedBinding)->Arg (100)->Unit (benchmark::kMicrosecond);
