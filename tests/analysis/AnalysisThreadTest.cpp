/*
 * Runs the analysis thread against scripted stages and checks what it publishes, what it abandons
 * and how it stops. The stages run on the analysis thread and log the jobs they see under a lock;
 * the test thread submits jobs, pumps the message loop while it waits, and compares the logs with
 * the published result and status. A test sets up the fake path first, then creates the Analysis,
 * starts its thread and submits.
 */
#include "analysis/Analysis.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <thread>

namespace
{
using namespace std::chrono_literals;

/** Pumps the message loop until the condition holds or 10 s pass. */
bool waitFor (const std::function<bool()>& condition)
{
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    // The condition is tried before the clock is read, so it runs at least once and a wait already
    // met returns without pumping.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

std::shared_ptr<std::vector<float>> take (double seconds, double sampleRate = 1000.0)
{
    return std::make_shared<std::vector<float>> ((size_t) (seconds * sampleRate), 0.0f);
}

/** A fake analysis path: a number of "model calls" of a few milliseconds,
    each followed by a progress report, and what it saw. */
struct FakePath
{
    // Guards the four vectors, which the analysis thread fills. callsPerJob and callTime are read
    // without it, so change them before submitting or while no job runs.
    std::mutex lock;
    std::vector<juce::String> analysed;   // every job the path started on
    std::vector<juce::String> finished;   // every job the path returned for
    std::vector<juce::String> pictured;   // every job whose pictures were measured
    std::vector<size_t> sampleCounts;
    std::atomic<int> modelCalls { 0 };
    std::atomic<int> callsAfterDestructionBegan { 0 };
    std::atomic<bool> destroying { false };
    std::atomic<int> warmUps { 0 };
    int callsPerJob = 5;
    std::chrono::milliseconds callTime { 5 };
    std::function<void (const Analysis::Job&)> words;

    Analysis::Stages stages()
    {
        Analysis::Stages s;
        s.loadModels = [] { return true; };
        s.warmUp = [this] { ++warmUps; };
        s.analyse = [this] (const Analysis::Job& job, const ProgressCall& progress)
        {
            {
                std::lock_guard l (lock);
                analysed.push_back (job.name);
                sampleCounts.push_back (job.samples->size());
            }
            for (int i = 0; i < callsPerJob; ++i)
            {
                std::this_thread::sleep_for (callTime);
                ++modelCalls;
                if (destroying)
                    ++callsAfterDestructionBegan;
                // The loop has no other early exit, so an abandoned job can end here only by
                // progress throwing. It then skips the entry in finished, which is how the tests
                // tell a job that was cut short from one that ran through.
                progress ((i + 1.0) / callsPerJob);
            }
            {
                std::lock_guard l (lock);
                finished.push_back (job.name);
            }
            TakeAnalysis analysis;
            analysis.notes = { Note { 0.1, 0.5, 60, 100, 60.0, 4 } };
            return analysis;
        };
        // Does nothing but must be set: calling an empty std::function throws, which would turn
        // the job into a failure.
        s.buildPeaks = [] (const Analysis::Job&, AnalysisResult&) {};
        s.measurePictures = [this] (const Analysis::Job& job, AnalysisResult& pictures, const StopPredicate&)
        {
            pictures.spectrum = std::make_shared<std::vector<uint8_t>> (1, (uint8_t) 7);
            std::lock_guard l (lock);
            pictured.push_back (job.name);
        };
        s.findWords = [this] (const Analysis::Job& job, const std::shared_ptr<AnalysisResult>&)
        {
            if (words)
                words (job);
        };
        return s;
    }

    // Takes the lock itself, so it must not be called with the lock held: std::mutex is not
    // recursive.
    size_t count (std::vector<juce::String>& list)
    {
        std::lock_guard l (lock);
        return list.size();
    }

    std::vector<juce::String> copy (std::vector<juce::String>& list)
    {
        std::lock_guard l (lock);
        return list;
    }
};

struct AnalysisThreadTest : ::testing::Test
{
    // Declared before analysis and so destroyed after it: the stages hold a pointer to path and
    // may run until the thread has ended.
    FakePath path;
    std::unique_ptr<Analysis> analysis;
    std::atomic<int> changes { 0 };

    void start()
    {
        analysis = std::make_unique<Analysis> (path.stages());
        analysis->onChanged = [this] { ++changes; };
        analysis->startThread (juce::Thread::Priority::low);
    }

    bool idleWithStatus (const juce::String& start)
    {
        // The status prefix names the job, so an idle moment before that job or after an earlier
        // one does not end the wait. Only the start is compared because the rest holds the
        // measured time.
        return waitFor ([&] { return ! analysis->busy && analysis->status().startsWith (start); });
    }
};
} // namespace

TEST_F (AnalysisThreadTest, PublishesTheResultThePicturesAndItsStatus)
{
    start();
    analysis->submit (take (2.0), 1000.0, 3.5, "take.wav");

    // measurePictures logs the job before it returns, so the log alone does not show that the
    // thread is done with the pictures; busy must be false too.
    ASSERT_TRUE (waitFor ([&] { return path.count (path.pictured) == 1 && ! analysis->busy; }));
    ASSERT_TRUE (waitFor ([&] { return analysis->status().startsWith ("1 notes from take.wav (2.0 s, transcribed in "); }))
        << analysis->status();

    const auto published = analysis->result();
    ASSERT_NE (published, nullptr);
    EXPECT_GT (published->id, 0);
    EXPECT_EQ (published->name, "take.wav");
    EXPECT_EQ (published->startTime, 3.5);
    EXPECT_EQ (published->duration, 2.0);
    EXPECT_EQ (analysis->progress.load(), 1.0);

    // The fields below are read directly and need the mutex. As a local, the lock is released
    // before the fixture destroys analysis.
    std::lock_guard lock (analysis->mutex);
    // Result ids are above 0, so 0 stands for no result.
    EXPECT_EQ (analysis->spectraFor, 0);
    ASSERT_NE (analysis->spectra, nullptr);
    EXPECT_EQ (analysis->spectra->id, published->id);
    EXPECT_EQ (*analysis->spectra->spectrum, std::vector<uint8_t> (1, 7));
    EXPECT_TRUE (analysis->spectra->f0.empty());
    EXPECT_TRUE (analysis->spectra->notes.empty());
    EXPECT_EQ (analysis->resultStatus, analysis->statusText);
}

TEST_F (AnalysisThreadTest, OfThreeJobsSubmittedDuringAnAnalysisOnlyTheNewestRuns)
{
    // 40 calls of 5 ms keep the first job busy for at least 200 ms, time enough to submit the
    // other three behind it.
    path.callsPerJob = 40;
    start();
    analysis->submit (take (1.0), 1000.0, 0.0, "first");
    ASSERT_TRUE (waitFor ([&] { return path.count (path.analysed) == 1; }));

    auto second = take (1.0);
    auto third = take (1.0);
    // The jobs are moved into submit, so these weak pointers expire as soon as the analysis lets
    // go of the samples. They are checked without a wait: the replacing submit itself must free
    // them.
    std::weak_ptr<std::vector<float>> secondSamples = second, thirdSamples = third;
    analysis->submit (std::move (second), 1000.0, 0.0, "second");
    analysis->submit (std::move (third), 1000.0, 0.0, "third");
    analysis->submit (take (1.0), 1000.0, 0.0, "fourth");

    // The replaced jobs are freed at once, unanalysed.
    EXPECT_TRUE (secondSamples.expired());
    EXPECT_TRUE (thirdSamples.expired());

    ASSERT_TRUE (idleWithStatus ("1 notes from fourth")) << analysis->status();
    EXPECT_EQ (path.copy (path.analysed), (std::vector<juce::String> { "first", "fourth" }));
    // "first" was started but left at a progress report, so it is missing here.
    EXPECT_EQ (path.copy (path.finished), (std::vector<juce::String> { "fourth" }));
    EXPECT_EQ (analysis->result()->name, "fourth");
}

TEST_F (AnalysisThreadTest, AJobEndingWhileANewerWaitsPublishesNothing)
{
    // The first job makes no progress report after the second arrives: it
    // finishes its path but must not publish.
    auto oldStarted = std::make_shared<std::atomic<bool>> (false);
    // Both flags are shared and captured by value: if an assertion returns early, the stage may
    // still read them on its thread after the test's locals are gone.
    auto secondSubmitted = std::make_shared<std::atomic<bool>> (false);
    path.callsPerJob = 0;
    auto stages = path.stages();
    auto analyse = stages.analyse;
    stages.analyse = [oldStarted, secondSubmitted, analyse] (const Analysis::Job& job, const ProgressCall& progress)
    {
        if (job.name == "old")
        {
            *oldStarted = true;
            // The bound of 10000 sleeps of 1 ms lets the thread end even if the test fails before
            // it sets secondSubmitted; without it the fixture's destructor could wait forever.
            for (int i = 0; i < 10000 && ! *secondSubmitted; ++i)
                std::this_thread::sleep_for (1ms);
        }
        return analyse (job, progress);
    };
    analysis = std::make_unique<Analysis> (stages);
    analysis->startThread (juce::Thread::Priority::low);

    analysis->submit (take (1.0), 1000.0, 0.0, "old");
    ASSERT_TRUE (waitFor ([&] { return oldStarted->load(); }));
    analysis->submit (take (1.0), 1000.0, 0.0, "new");
    *secondSubmitted = true;

    ASSERT_TRUE (idleWithStatus ("1 notes from new")) << analysis->status();
    EXPECT_EQ (path.copy (path.finished), (std::vector<juce::String> { "old", "new" }));
    // The outdated job ran its analysis to the end but is dropped before the picture stage.
    EXPECT_EQ (path.copy (path.pictured), (std::vector<juce::String> { "new" }));
    EXPECT_EQ (analysis->result()->name, "new");
}

TEST_F (AnalysisThreadTest, DestroyingMidAnalysisStopsAfterTheCurrentModelCall)
{
    // 1000 calls of 20 ms would take 20 s, so the job cannot end by itself before the destruction.
    path.callsPerJob = 1000;
    path.callTime = 20ms;
    start();
    analysis->submit (take (1.0), 1000.0, 0.0, "long");
    ASSERT_TRUE (waitFor ([&] { return path.modelCalls >= 2; }));
    ASSERT_TRUE (waitFor ([&] { return changes >= 1; })); // "Transcribing long..." reached us

    const int changesBefore = changes;
    // Raised just before the reset, so a call asleep at this moment counts itself when it wakes;
    // that one is allowed, a further one is not.
    path.destroying = true;
    analysis.reset();

    // At most the model call that was running when destruction began.
    EXPECT_LE (path.callsAfterDestructionBegan.load(), 1);
    EXPECT_TRUE (path.copy (path.finished).empty());

    // A change message still queued at destruction would be delivered during this pumping and
    // raise the count.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_EQ (changes.load(), changesBefore);
}

TEST_F (AnalysisThreadTest, SubmitWithoutSamplesAnalysesAnEmptyTake)
{
    start();
    analysis->submit (nullptr, 44100.0, 0.0, "nothing");
    ASSERT_TRUE (idleWithStatus ("1 notes from nothing (0.0 s"));
    // The path reads job.samples->size(), so a null submission must reach it as an empty vector,
    // not as null. The fake still returns its one note.
    EXPECT_EQ (path.sampleCounts, std::vector<size_t> { 0 });
    EXPECT_EQ (analysis->result()->duration, 0.0);
}

TEST_F (AnalysisThreadTest, AdoptedStoredWorkWinsOverTheRunningJob)
{
    path.callsPerJob = 1000;
    start();
    analysis->submit (take (1.0), 1000.0, 0.0, "running");
    ASSERT_TRUE (waitFor ([&] { return path.count (path.analysed) == 1; }));

    auto stored = std::make_shared<AnalysisResult>();
    stored->name = "song.wav";
    stored->notes.resize (2);
    auto storedSyllables = std::make_shared<Syllables>();
    analysis->adoptStored (stored, storedSyllables);

    // Checked without pumping or waiting: adoptStored has to give the id, link the syllables to
    // the result and set the status before it returns.
    EXPECT_GT (stored->id, 0);
    EXPECT_EQ (storedSyllables->result, stored);
    EXPECT_EQ (analysis->result(), stored);
    EXPECT_EQ (analysis->syllables(), storedSyllables);
    EXPECT_EQ (analysis->status(), "2 notes from song.wav (from the project)");

    // Once the thread is idle the interrupted job has had its chance to publish, so the checks
    // after this show that it did not overwrite the stored work.
    ASSERT_TRUE (waitFor ([&] { return ! analysis->busy; }));
    EXPECT_TRUE (path.copy (path.finished).empty());
    EXPECT_EQ (analysis->result(), stored);
    EXPECT_EQ (analysis->status(), "2 notes from song.wav (from the project)");

    // A stored result that already has an id keeps it; a null one empties the slot.
    const auto keptId = stored->id;
    analysis->adoptStored (stored, nullptr);
    EXPECT_EQ (stored->id, keptId);
    analysis->adoptStored (nullptr, nullptr);
    EXPECT_EQ (analysis->result(), nullptr);
    EXPECT_EQ (analysis->status(), "");
    std::lock_guard lock (analysis->mutex);
    EXPECT_EQ (analysis->resultStatus, "");
}

TEST_F (AnalysisThreadTest, DroppedJobsAreNeitherStartedNorPublished)
{
    path.callsPerJob = 1000;
    start();
    analysis->submit (take (1.0), 1000.0, 0.0, "running");
    ASSERT_TRUE (waitFor ([&] { return path.count (path.analysed) == 1; }));
    analysis->submit (take (1.0), 1000.0, 0.0, "waiting");
    analysis->dropJobs();

    ASSERT_TRUE (waitFor ([&] { return ! analysis->busy; }));
    // Gives the thread time to pick up "waiting" if it were still queued; the log must then hold
    // "running" alone.
    juce::Thread::sleep (50);
    EXPECT_EQ (path.copy (path.analysed), std::vector<juce::String> { "running" });
    EXPECT_EQ (analysis->result(), nullptr);

    // A later submission clears the drop.
    path.callsPerJob = 1;
    analysis->submit (take (1.0), 1000.0, 0.0, "later");
    EXPECT_TRUE (idleWithStatus ("1 notes from later"));
}

TEST_F (AnalysisThreadTest, FailuresShowTheirStatusAndKeepWhatWasPublished)
{
    struct Case
    {
        const char* name;
        std::function<void (Analysis::Stages&)> breakStage;
        // A prefix of the expected status. Empty means that no status is expected, and selects the
        // timed wait below.
        juce::String status;
        bool published;
    };
    // The word pass runs after publishing, so its failure keeps the result; the other failures
    // come earlier and leave none. The thrown 42 is no std::exception and has no text to append.
    // In the last case calling an empty std::function throws std::bad_function_call, whose text
    // depends on the library, so the expected status stops after the colon.
    const std::vector<Case> cases {
        { "word pass throws", [] (Analysis::Stages& s) { s.findWords = [] (auto&, auto&) { throw std::runtime_error ("boom"); }; },
          "Transcription failed: boom", true },
        { "path throws a non-standard exception",
          [] (Analysis::Stages& s) { s.analyse = [] (auto&, auto&) -> TakeAnalysis { throw 42; }; }, "Transcription failed", false },
        { "models fail to load",
          [] (Analysis::Stages& s) { s.loadModels = [] { return false; }; }, "", false },
        { "the stages still to be written",
          [] (Analysis::Stages& s) { s.analyse = {}; s.buildPeaks = {}; s.measurePictures = {}; s.findWords = {}; },
          "Transcription failed: ", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto stages = path.stages();
        c.breakStage (stages);
        analysis = std::make_unique<Analysis> (stages);
        analysis->startThread (juce::Thread::Priority::low);
        analysis->submit (take (1.0), 1000.0, 0.0, "take");

        // With an empty expected status this is true at once, hence the sleep in the else branch.
        ASSERT_TRUE (waitFor ([&] { return ! analysis->isThreadRunning() || analysis->status().isNotEmpty() || c.status.isEmpty(); }));
        if (c.status.isNotEmpty())
        {
            ASSERT_TRUE (waitFor ([&] { return ! analysis->busy && analysis->status().startsWith (c.status); })) << analysis->status();
        }
        else
        {
            juce::Thread::sleep (50);
            ASSERT_TRUE (waitFor ([&] { return ! analysis->busy; }));
        }
        EXPECT_EQ (analysis->result() != nullptr, c.published);
        // Ends this case's thread before the next one starts, as all cases share path.
        analysis.reset();
    }
}

TEST_F (AnalysisThreadTest, WarmUpRunsOnceAndDoesNotBlockTheNextJob)
{
    start();
    analysis->requestWarmUp();
    analysis->requestWarmUp();
    ASSERT_TRUE (waitFor ([&] { return path.warmUps == 1; }));
    // Asked for again after the warm-up has run: the job behind it must still complete, and the
    // count must stay at 1.
    analysis->requestWarmUp();
    analysis->submit (take (1.0), 1000.0, 0.0, "after");
    ASSERT_TRUE (idleWithStatus ("1 notes from after"));
    EXPECT_EQ (path.warmUps.load(), 1);
}
