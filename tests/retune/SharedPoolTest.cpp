/*
 * Tests the thread pool that Retuners share: its size, how long it lives, and the jobs that
 * measure a take's traits in it. setAnalysis queues such a job and currentTraits gives the result
 * once it is done, so the tests poll with becomes. An existing pool keeps its thread count
 * whatever is asked for later, so the tests that count on one thread need every earlier holder to
 * be gone.
 */
#include "core/AnalysisResult.h"
#include "retune/Retuner.h"
#include "retune/SharedPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

namespace
{
// A take of a steady 200 Hz voice, seconds long, with its analysis.
struct VoicedTake
{
    VoicedTake (double seconds, double sampleRate) : rate (sampleRate)
    {
        audio = std::make_shared<std::vector<float>> ((size_t) (seconds * rate));
        for (size_t i = 0; i < audio->size(); ++i)
            (*audio)[i] = (float) (0.3 * std::sin (2.0 * std::numbers::pi * 200.0 * (double) i / rate));
        analysis = std::make_shared<AnalysisResult>();
        analysis->id = 11;
        analysis->duration = seconds;
        // 100 pitch values a second plus one for the end: 0.5 s gives 51.
        analysis->f0.write().assign ((size_t) (seconds * 100.0) + 1, 200.0f);
    }

    double rate;
    std::shared_ptr<std::vector<float>> audio;
    std::shared_ptr<AnalysisResult> analysis;
};

bool holdsJob (const juce::ThreadPool& pool, const char* name, bool onlyRunning)
{
    return pool.getNamesOfAllJobs (onlyRunning).contains (name);
}

int countOf (const juce::StringArray& names, const char* name)
{
    int n = 0;
    for (const auto& s : names)
        n += s == name ? 1 : 0;
    return n;
}

/** The traits jobs of retuner in the pool, queued or running. */
int traitsJobsOf (juce::ThreadPool& pool, const Retuner& retuner)
{
    int n = 0;
    for (int i = 0; i < pool.getNumJobs(); ++i)
        n += isOwnTraitsJob (retuner, pool.getJob (i)) ? 1 : 0;
    return n;
}

// Asks about once a millisecond until test holds or the tries run out, then once more, so a change
// during the last sleep still counts.
template <typename Test>
bool becomes (Test test, int milliseconds = 5000)
{
    for (int waited = 0; waited < milliseconds && ! test(); ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return test();
}
} // namespace

TEST (SharedPool, ThreadsForTheCoreCount)
{
    // One thread fewer than the cores, but at least one: 8 gives 7, while 1 and 0 both give 1.
    for (const auto& [cores, threads] : { std::pair { 1, 1 }, { 2, 1 }, { 3, 2 }, { 8, 7 }, { 0, 1 } })
        EXPECT_EQ (sharedPoolThreadsFor (cores), threads) << cores;

    const auto pool = acquireSharedPool (2);
    EXPECT_EQ (pool->getNumThreads(), 1);
}

TEST (SharedPool, RetunersShareOnePoolThatGoesWithTheLastHolder)
{
    std::weak_ptr<juce::ThreadPool> watched;
    {
        auto first = std::make_unique<Retuner> (8);
        auto second = std::make_unique<Retuner> (8);
        auto* pool = &first->sharedPool();
        EXPECT_EQ (&second->sharedPool(), pool);
        EXPECT_EQ (pool->getNumThreads(), 7);
        // The pointer returned here is a temporary, so watched sees the pool without keeping it
        // alive.
        watched = acquireSharedPool (8);
        EXPECT_EQ (watched.lock().get(), pool);

        first.reset();
        EXPECT_FALSE (watched.expired()) << "the second Retuner still holds it";
        EXPECT_EQ (&second->sharedPool(), pool);
    }
    EXPECT_TRUE (watched.expired());

    Retuner later (2);
    auto& made = later.sharedPool();
    EXPECT_EQ (made.getNumThreads(), 1) << "made anew, for the later Retuner's cores";
    // Asking for 8 cores still gives the one-thread pool, since the count matters only when a pool
    // is made.
    EXPECT_EQ (acquireSharedPool (8).get(), &made);
}

TEST (SharedPool, TraitsJobStoresTheTraitsOfTheTake)
{
    const VoicedTake take (0.5, 44100.0);
    Retuner retuner (4);
    retuner.setAnalysis (take.analysis, take.audio, take.rate, {});
    ASSERT_TRUE (becomes ([&] { return retuner.currentTraits() != nullptr; }));
    const auto traits = retuner.currentTraits();
    EXPECT_TRUE (traits->isFor (take.analysis));
    EXPECT_EQ (traits->hnrDb.size(), 51u);
    // Frame 25 is the middle of the 51, away from the edges of the take, and a pure tone has
    // hardly any noise.
    EXPECT_GT (traits->hnrDb[25], 20.0f);

    // New notes on the same audio: the stored traits follow the new analysis object.
    auto renoted = std::make_shared<AnalysisResult> (*take.analysis);
    retuner.setAnalysisAndEdits (renoted, {});
    // There is no polling here: the traits must fit the new analysis as soon as
    // setAnalysisAndEdits returns.
    EXPECT_TRUE (retuner.currentTraits()->isFor (renoted));
    EXPECT_EQ (retuner.currentTraits()->hnrDb.size(), 51u);
    EXPECT_EQ (retuner.currentTraits()->hnrDb[25], traits->hnrDb[25]);
}

TEST (SharedPool, AQueuedTraitsJobOfADestroyedRetunerNeverRuns)
{
    const auto pool = acquireSharedPool (2);
    ASSERT_EQ (pool->getNumThreads(), 1);
    juce::WaitableEvent started, release;
    // This job occupies the only thread until release is signalled, so whatever the Retuners add
    // stays queued.
    pool->addJob ([&] { started.signal(); release.wait (-1); });
    ASSERT_TRUE (started.wait (5000));

    const VoicedTake take (0.5, 16000.0);
    auto retuner = std::make_unique<Retuner> (2);
    Retuner other (2);
    retuner->setAudio (*take.audio, take.rate, {}); // no analysis: nothing to measure
    EXPECT_FALSE (holdsJob (*pool, "Velmora traits", false));
    retuner->setAnalysis (take.analysis, take.audio, take.rate, {});
    other.setAnalysis (take.analysis, take.audio, take.rate, {});
    EXPECT_EQ (traitsJobsOf (*pool, *retuner), 1);
    EXPECT_EQ (traitsJobsOf (*pool, other), 1);
    // Job 0 is the blocking one, added first, and it must not be taken for a traits job.
    EXPECT_FALSE (isOwnTraitsJob (*retuner, pool->getJob (0)));

    // The thread is still blocked, so a destructor that waited for the whole pool would never
    // return.
    retuner.reset();
    // Render workers the Retuners queued may wait beside them; they hold no traits.
    EXPECT_EQ (countOf (pool->getNamesOfAllJobs (false), "Velmora traits"), 1) << "its job was removed unrun";
    EXPECT_EQ (traitsJobsOf (*pool, other), 1) << "the other Retuner's stays";
    release.signal();
    // With the thread free again, the job that stayed must run to its end.
    EXPECT_TRUE (becomes ([&] { return other.currentTraits() != nullptr; }));
}

TEST (SharedPool, ARunningTraitsJobIsWaitedFor)
{
    const VoicedTake take (200.0, 16000.0); // ten blocks of 20 s
    auto retuner = std::make_unique<Retuner> (2);
    retuner->setAnalysis (take.analysis, take.audio, take.rate, {});
    // The Retuner already holds the pool, so this gets the same one and keeps it alive after the
    // reset, to be inspected.
    const auto pool = acquireSharedPool (2);
    // The job must be running, not just queued, or the reset would only test removal again.
    ASSERT_TRUE (becomes ([&] { return holdsJob (*pool, "Velmora traits", true); }));

    retuner.reset(); // stops the job at its next block and waits for it
    EXPECT_EQ (pool->getNumJobs(), 0);
    // A count of 1 means only the take still holds the analysis. It is polled because the last
    // reference may go slightly after the job leaves the pool.
    EXPECT_TRUE (becomes ([&] { return take.analysis.use_count() == 1; })) << "the job and what it held go";
}
