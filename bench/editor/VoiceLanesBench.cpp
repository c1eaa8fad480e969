#include <benchmark/benchmark.h>

#include "editor/TakePictures.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/NoteView.h"
#include "noteeditor/SpectrumStrip.h"

#include <chrono>
#include <cmath>

// What the message thread does for the strips under the roll when a take of
// 10 minutes or 1 hour is adopted: the spectrum pictures (3 hours too), the lanes and
// ladders, the notes' vowels, the five trait lanes and the learning, each
// alone, all of them in the adoption's one pass ("AdoptionAtOnce") and as
// the editor runs them, in jobs installed on the message thread
// ("AdoptionWithJobs"); "max ms" is the longest stall of the message thread,
// the targets being 50 ms for 10 minutes and 250 ms for an hour. Last the
// timer's traits step (the five lanes and the learning once the lead
// Retuner's traits arrive). The take is sung at about
// 220 Hz with a 5.5 Hz vibrato, a note every 0.5 s with a breath every 4 s.
namespace
{
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();

struct Take
{
    std::shared_ptr<AnalysisResult> result;
    std::shared_ptr<Retuner::Traits> traits;
    std::shared_ptr<Analysis::PhoneLine> phones;
};

Take takeOf (double seconds)
{
    Take t;
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = seconds;
    r->clean = true;
    r->name = "Take.wav";
    const auto frames = (size_t) (seconds / 0.01);
    r->f0.write().resize (frames);
    r->harmonics = std::make_shared<std::vector<uint8_t>> (frames * 32);
    r->spectrum = std::make_shared<std::vector<uint8_t>> ((size_t) (seconds / 0.005) * 200);
    for (size_t i = 0; i < frames; ++i)
    {
        const bool breath = (i % 400) >= 380;
        r->f0.write()[i] = breath ? 0.0f : (float) (220.0 * std::pow (2.0, 0.3 * std::sin (0.0345 * (double) i) / 12.0));
        for (size_t h = 0; h < 32; ++h)
            (*r->harmonics)[i * 32 + h] = breath ? 0 : (uint8_t) std::max (0, 255 - (int) (6 * h) - (int) (i % 7));
    }
    for (size_t k = 0; k < r->spectrum->size(); ++k)
        (*r->spectrum)[k] = (uint8_t) ((k * 37 + k / 200) % 200);
    for (size_t n = 0; n < (size_t) (seconds / 0.5); ++n)
        r->notes.push_back ({ 0.5 * (double) n + 0.02, 0.45, 57 + (int) (n % 12), 90, 57.0 + (double) (n % 12), 1 });

    t.traits = std::make_shared<Retuner::Traits>();
    t.traits->madeFor = r;
    for (auto* v : { &t.traits->hnrDb, &t.traits->cppDb, &t.traits->ringDb, &t.traits->brightness, &t.traits->tiltDb })
    {
        v->resize (frames);
        for (size_t i = 0; i < frames; ++i)
            (*v)[i] = r->f0[i] > 0.0f ? (float) (10.0 + std::sin (0.01 * (double) i)) : nanF;
    }
    t.phones = std::make_shared<Analysis::PhoneLine>();
    for (size_t n = 0; n < r->notes.size(); ++n)
    {
        t.phones->times.push_back ((float) r->notes[n].start);
        t.phones->vowels.push_back ((char) (1 + n % 5));
    }
    t.result = r;
    return t;
}

const Take& takeFor (int minutes)
{
    static const Take tenMinutes = takeOf (600.0), oneHour = takeOf (3600.0);
    if (minutes == 180)
    {
        static const Take threeHours = takeOf (3.0 * 3600.0); // made only when asked for
        return threeHours;
    }
    return minutes == 10 ? tenMinutes : oneHour;
}

juce::File scratchProfile()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-voice-profile.json");
}

/** Runs step, timing every iteration; reports the slowest as "max ms". */
template <typename Step>
void timed (benchmark::State& state, Step&& step)
{
    double longest = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        longest = std::max (longest, took.count());
    }
    state.counters["max ms"] = longest;
}

struct Strips
{
    juce::ScopedJuceInitialiser_GUI gui;
    NoteView view;
    SpectrumStrip spectrum { view };
    VoiceProfileStore store { [] { return scratchProfile(); } };
    LaneStrip lanes { view, store };
};

void BM_SpectrumPictures (benchmark::State& state)
{
    Strips s;
    const auto& take = takeFor ((int) state.range (0));
    timed (state, [&] { takepictures::buildSpectrumPictures (s.spectrum, take.result.get(), true); });
}

void BM_MeasureLanes (benchmark::State& state)
{
    Strips s;
    const auto& take = takeFor ((int) state.range (0));
    timed (state, [&] { benchmark::DoNotOptimize (takepictures::measureLanes (s.lanes, take.result.get())); });
}

void BM_TraitLanes (benchmark::State& state)
{
    Strips s;
    const auto& take = takeFor ((int) state.range (0));
    s.lanes.result = take.result;
    s.lanes.setTraits (take.traits);
    timed (state, [&] { s.lanes.measureTake(); });
}

void BM_AdoptionAtOnce (benchmark::State& state)
{
    Strips s;
    const auto& take = takeFor ((int) state.range (0));
    timed (state, [&] {
        // Everything in the one pass of the adoption, without jobs.
        s.store.forget();
        takepictures::buildSpectrumPictures (s.spectrum, take.result.get(), true);
        s.lanes.result = take.result;
        s.lanes.setTraits (take.traits);
        s.lanes.phoneLine = take.phones;
        if (takepictures::measureLanes (s.lanes, take.result.get()))
            s.lanes.vowelsOfNotes();
        s.lanes.measureTake();
        s.lanes.learnProfile();
    });
    scratchProfile().deleteFile();
}

void BM_AdoptionWithJobs (benchmark::State& state)
{
    // The editor's way: the pictures and lanes in jobs, the profile steps
    // after the install. "max ms" is the longest the message thread is held:
    // the adoption's own pass or the install with its profile steps; "ms to
    // installed" the time until both strips are up to date. The second
    // argument: the strip holds the take's traits (the same take adopted
    // again) or not (a new take).
    Strips s;
    const auto& take = takeFor ((int) state.range (0));
    double longest = 0.0, total = 0.0;
    using Clock = std::chrono::steady_clock;
    const auto msSince = [] (Clock::time_point t) { return std::chrono::duration<double, std::milli> (Clock::now() - t).count(); };
    for (auto _ : state)
    {
        takepictures::StripJobs jobs;
        s.store.forget();
        const auto start = Clock::now();
        s.spectrum.analysis = take.result;
        jobs.buildPictures (s.spectrum, take.result, true);
        s.lanes.result = take.result;
        // A new take comes without traits (they follow from the lead
        // Retuner); the same take adopted again keeps them.
        s.lanes.setTraits (state.range (1) != 0 ? take.traits : nullptr);
        s.lanes.phoneLine = take.phones;
        const bool ladders = jobs.measureLanes (s.lanes, take.result, [&] (bool measured) {
            const auto installStart = Clock::now();
            s.lanes.catchUpDeferredSteps (measured);
            longest = std::max (longest, msSince (installStart));
        });
        if (ladders)
            s.lanes.vowelsOfNotes();
        s.lanes.measureTake();
        s.lanes.learnProfile();
        longest = std::max (longest, msSince (start));
        while (jobs.busy())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        total += msSince (start);
    }
    state.counters["max ms"] = longest;
    state.counters["ms to installed"] = total / (double) state.iterations();
    scratchProfile().deleteFile();
}

void BM_TimerTraitsStep (benchmark::State& state)
{
    Strips s;
    const auto& take = takeFor ((int) state.range (0));
    s.lanes.result = take.result;
    takepictures::measureLanes (s.lanes, take.result.get());
    timed (state, [&] {
        // Step 30 of the editor's tick when the lead Retuner's traits arrive.
        s.store.forget();
        s.lanes.setTraits (take.traits);
        s.lanes.measureTake();
        s.lanes.learnProfile();
    });
    scratchProfile().deleteFile();
}
} // namespace

BENCHMARK (BM_SpectrumPictures)->Arg (10)->Arg (60)->Arg (180)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_MeasureLanes)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_TraitLanes)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_AdoptionAtOnce)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_AdoptionWithJobs)->Args ({ 10, 0 })->Args ({ 10, 1 })->Args ({ 60, 0 })->Args ({ 60, 1 })->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_TimerTraitsStep)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond)->Iterations (5);

