/*
 * Drives a Retuner with generated singing on its real threads and checks which jobs it takes, what
 * it publishes and in which order. A test builds a Take, hands it over, posts an EditMap and polls
 * until the awaited state or result is there. Hooks set through RetunerTestAccess run at stop
 * checks, frames and publishes, where they record, throw or hold a thread on a Latch, so that a
 * post or a destruction lands at a known point of a job. The parameterised tests check scheduling
 * with few and many workers; the plain ones check order, sound, reuse of per-take data, stereo and
 * closing.
 */
#include "core/AnalysisResult.h"
#include "retune/JobPreparation.h"
#include "retune/PiecePlan.h"
#include "retune/Retuner.h"
#include "RetuneFixtures.h"
#include "words/NoisePhones.h"

#include "core/RetunerTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace
{
// Sample rate of the short takes. The minute-long takes use a lower rate of their own, so helpers
// that read this constant do not fit them.
constexpr double rate = 44100.0;
using Access = RetunerTestAccess;

// Polls test about once a millisecond and tells whether it came true in time. The test runs on the
// caller's thread and may have side effects, which finalWith uses to keep what it found.
template <typename Test>
bool becomes (Test test, int milliseconds = 20000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
    // The condition is tried before the clock is read, so it is evaluated at least once, even with
    // a timeout of zero.
    while (! test())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// A sung take with its analysis.
struct Take
{
    std::shared_ptr<AnalysisResult> analysis = std::make_shared<AnalysisResult>();
    // Null until takeOf fills it; shared, because the Retuner is handed the same samples that the
    // tests later compare with.
    std::shared_ptr<std::vector<float>> audio;
};

// sampleRate must be the rate the samples were made at, since the length in seconds, and with it
// the size of the pitch line, is worked out from the sample count.
Take takeOf (const std::vector<sungtake::SungNote>& notes, std::vector<float> audio, double sampleRate = rate)
{
    Take t;
    // The samples are moved out of the parameter here, so the length below has to be read from
    // t.audio.
    t.audio = std::make_shared<std::vector<float>> (std::move (audio));
    *t.analysis = retune_fixtures::analysisOfSinging (notes, (double) t.audio->size() / sampleRate);
    t.analysis->id = 31;
    return t;
}

Take fiveNoteTake() { return takeOf (sungtake::fiveNotes(), sungtake::fiveNoteTake (rate)); }

// count notes of 0.2 s, one every 0.5 s from 0.5 s: each becomes a piece of its own.
std::vector<sungtake::SungNote> spacedNotes (int count)
{
    std::vector<sungtake::SungNote> notes;
    // For example k = 6 gives a note from 3.5 s to 3.7 s at MIDI 58. The pitches cycle through 57
    // to 61, so neighbours differ, and 0.3 s of silence separates them.
    for (int k = 0; k < count; ++k)
        notes.push_back ({ 0.5 + 0.5 * k, 0.2, 57.0 + (k % 5), 0.15 });
    return notes;
}

// Leaves silence after the last note: with count = 20 the audio is 11 s long and the last note
// spans 10.0 s to 10.2 s.
Take spacedTake (int count)
{
    const auto notes = spacedNotes (count);
    std::vector<float> audio ((size_t) ((1.0 + 0.5 * count) * rate));
    for (const auto& n : notes)
        sungtake::addNote (audio, rate, n);
    return takeOf (notes, std::move (audio));
}

// Edits for the listed note indices, the rest of each NoteEdit at its defaults. 100 cents are a
// semitone, and a negative value lowers the note.
EditMap raised (std::initializer_list<int> notes, double cents)
{
    EditMap edits;
    for (const int n : notes)
        edits[n].cents = cents;
    return edits;
}

// The same shift for notes 0 to count - 1; count should not exceed the notes of the take.
EditMap allRaised (int count, double cents)
{
    EditMap edits;
    for (int n = 0; n < count; ++n)
        edits[n].cents = cents;
    return edits;
}

// Sets the take and waits until its first job (no edits) has published its
// final result and its traits job has left the pool.
void install (Retuner& retuner, const Take& take)
{
    retuner.setAnalysis (take.analysis, take.audio, rate, {});
    // A timeout here leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    ASSERT_TRUE (becomes ([&] { return retuner.isCurrent() && retuner.currentTraits() != nullptr; }));
}

/*  What a Retuner publishes, recorded on its thread for the test's. The
    record outlives the recorder, so a Retuner still working when a test
    fails never writes to a freed one. */
class Publishes
{
public:
    struct Entry
    {
        // Shared with the Retuner, so a recorded result stays alive after newer ones replace it
        // and its pieces can still be compared by pointer.
        std::shared_ptr<Retuned> result;
        PublishKind kind;
    };

    explicit Publishes (Retuner& retuner)
    {
        // The lambda holds its own shared_ptr to the record and not this object's address, which
        // is what lets it run after the recorder is gone.
        Access::onPublish (retuner, [record = record] (const std::shared_ptr<Retuned>& r, PublishKind kind) {
            const std::lock_guard<std::mutex> lock (record->mutex);
            record->entries.push_back ({ r, kind });
        });
    }

    // Returns a copy made under the lock, so the caller can walk through it while the Retuner goes
    // on publishing.
    std::vector<Entry> all() const
    {
        const std::lock_guard<std::mutex> lock (record->mutex);
        return record->entries;
    }

    /** The first final result with these edits published at or after entry
        `from`, waited for; null when none came. */
    std::shared_ptr<Retuned> finalWith (const EditMap& edits, size_t from = 0) const
    {
        std::shared_ptr<Retuned> found;
        // Each poll scans a fresh copy of the entries. The return value of becomes is not needed,
        // as a null found already says that the time ran out.
        becomes ([&] {
            const auto entries = all();
            // Stops at the first match. A caller that posts the same edits twice passes the entry
            // count from before the second post, or the first job's result would be found again.
            for (size_t i = from; i < entries.size() && found == nullptr; ++i)
                if (entries[i].kind == PublishKind::final && entries[i].result->edits == edits)
                    found = entries[i].result;
            return found != nullptr;
        });
        return found;
    }

private:
    // The mutex guards the entries, which are written on the publishing thread and read on the
    // test's.
    struct Record
    {
        std::mutex mutex;
        std::vector<Entry> entries;
    };
    std::shared_ptr<Record> record = std::make_shared<Record>();
};

/** A one-shot latch the Retuner's threads wait on. */
struct Latch
{
    // Sets the flag under the mutex, so a waiter between its check and its sleep cannot miss the
    // wake-up. Opening twice is harmless, as happens when a test opens the latch itself and
    // OpenOnExit does so again.
    void open()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        opened = true;
        wake.notify_all();
    }

    bool waitOpen (int milliseconds = 20000)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The predicate covers spurious wake-ups and a latch opened before the wait began. The
        // hooks ignore the result, so a thread held by mistake goes on by itself after the
        // timeout.
        return wake.wait_for (lock, std::chrono::milliseconds (milliseconds), [this] { return opened; });
    }

    std::mutex mutex;
    std::condition_variable wake;
    bool opened = false;
};

/** Opens a latch however the scope is left, so that no thread stays waiting on it. */
struct OpenOnExit
{
    // Has to be declared after both the latch and the Retuner. Locals are destroyed in reverse
    // order, so the latch then opens before the Retuner is destroyed, and the Retuner never has to
    // close with a thread still held.
    Latch& latch;
    ~OpenOnExit() { latch.open(); }
};

/** The span of a piece in seconds of output time. */
std::pair<double, double> secondsOf (const Retuned::Piece& p)
{
    // Divides by the 44.1 kHz constant, so it must not be used on takes at another rate.
    return { (double) p.start / rate, (double) p.end() / rate };
}

// Start and end samples in the order of the pieces, in a form that compares directly with a plan's
// ranges.
std::vector<std::pair<int64_t, int64_t>> rangesOf (const Retuned& r)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& p : r.pieces)
        out.emplace_back (p->start, p->end());
    return out;
}

/** The take with a render's differences added, as a player hears it. */
std::vector<float> heard (const Retuned& r)
{
    // Starts from the take stored in the result itself and adds the difference at each sample, so
    // where no piece lies the output equals the input exactly. The cursor is carried from call to
    // call while the index rises.
    std::vector<float> out (*r.take);
    size_t cursor = 0;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] += r.pieceAt ((int64_t) i, cursor);
    return out;
}

// The thread tests run with one render worker and with eight.
class RetunerJobs : public ::testing::TestWithParam<int>
{
protected:
    int workers() const { return GetParam(); }
    std::unique_ptr<Retuner> makeRetuner() const
    {
        // The constructor's count includes one thread beyond the render workers: 9 gives 8
        // workers, 2 gives one. The check below guards that relation, on which the limits in the
        // tests rest.
        auto made = std::make_unique<Retuner> (workers() + 1);
        EXPECT_EQ (made->getWorkerCount(), workers());
        return made;
    }
};
} // namespace

TEST_P (RetunerJobs, OfTwoQuickPostsOnlyTheSecondRenders)
{
    const auto take = fiveNoteTake();
    // Declared before the Retuner because the hook refers to them: they are destroyed after it.
    Latch entered, release;
    std::atomic<bool> held { false };
    auto retuner = makeRetuner();
    const OpenOnExit unblock { release };
    Publishes published (*retuner);
    Access::onStopCheck (*retuner, [&] {
        // exchange returns the old value, so just the first stop check to arrive is held; later
        // ones, on whichever thread, pass straight through.
        if (! held.exchange (true))
        {
            entered.open();
            release.waitOpen();
        }
    });

    retuner->setAnalysis (take.analysis, take.audio, rate, {});
    ASSERT_TRUE (entered.waitOpen()); // the first job prepares, held at its first stop check
    const auto first = raised ({ 1 }, 100.0), second = raised ({ 3 }, -100.0);
    // Both posts arrive while the first job is held, so the second replaces the first before the
    // Retuner can take either.
    retuner->post (first);
    retuner->post (second);
    release.open();

    const auto result = published.finalWith (second);
    ASSERT_NE (result, nullptr);
    EXPECT_TRUE (becomes ([&] { return retuner->isCurrent(); }));
    EXPECT_EQ (retuner->jobsTaken(), 2u) << "the take's first job and the second post";
    for (const auto& e : published.all())
        EXPECT_NE (e.result->edits, first) << "the first post was dropped unrendered";
    // Rules out a final result that carries the right edits but rendered nothing.
    EXPECT_FALSE (result->pieces.empty());
}

TEST_P (RetunerJobs, APostDuringARenderSkipsTheUnstartedPiecesAndPublishesAPartialResult)
{
    // More pieces than the larger worker count, so some are still unstarted when the next post
    // comes: with 8 workers at least 12 of the 20.
    constexpr int notes = 20;
    const auto take = spacedTake (notes);
    Latch rendering, released;
    auto retuner = makeRetuner();
    const OpenOnExit unblock { released };
    install (*retuner, take);
    Publishes published (*retuner);

    // The workers' frames wait until the job has seen the next post, so
    // that no piece ends before then.
    Access::onFrame (*retuner, [&] (double) {
        // The Retuner's own thread must not be held: it has to notice the new post and make the
        // partial publishes that the test waits for.
        if (juce::Thread::getCurrentThreadId() == retuner->getThreadId())
            return;
        rendering.open();
        released.waitOpen();
    });

    const auto all = allRaised (notes, 100.0);
    retuner->post (all);
    // From here at least one worker is inside a frame, so the next post falls in the middle of the
    // render.
    ASSERT_TRUE (rendering.waitOpen());
    const auto one = raised ({ 4 }, -100.0);
    const auto publishedBefore = published.all().size();
    retuner->post (one);
    // The job checks for a newer post before each partial publish: the
    // second partial publish after the post comes from a check after it.
    ASSERT_TRUE (becomes ([&] { return published.all().size() >= publishedBefore + 2; }));
    released.open();

    // Waited for before the record is examined: once the next job has published its final result,
    // the cancelled one has made its last publish.
    const auto next = published.finalWith (one);
    ASSERT_NE (next, nullptr);

    std::vector<Publishes::Entry> ofAll;
    for (const auto& e : published.all())
        if (e.result->edits == all)
            ofAll.push_back (e);
    ASSERT_FALSE (ofAll.empty());
    const auto& last = ofAll.back();
    EXPECT_EQ (last.kind, PublishKind::partial) << "the cancelled job ends with a partial result";
    EXPECT_GE (last.result->pieces.size(), 1u) << "the pieces in progress finish";
    // Each worker had at most one piece in hand when the post was seen. With one worker this and
    // the check above allow exactly one piece.
    EXPECT_LE (last.result->pieces.size(), (size_t) workers());
    // No piece gets lost between the two lists: with one worker, 1 finished and 19 pending make
    // the 20.
    EXPECT_EQ (last.result->pieces.size() + last.result->pending.size(), (size_t) notes);
    for (const auto& e : ofAll)
        EXPECT_NE (e.kind, PublishKind::final);
}

TEST_P (RetunerJobs, AFrameThatThrowsLosesOnlyItsPiece)
{
    constexpr int notes = 5;
    const auto take = spacedTake (notes);
    auto retuner = makeRetuner();
    install (*retuner, take);
    Publishes published (*retuner);

    // The third note's piece starts about 0.1 s before it, at 1.4 s.
    const auto isThird = [] (double start) { return std::abs (start - 1.4) < 0.05; };
    // Throws at each frame of that piece. The tolerance of 0.05 s is far below the 0.5 s between
    // pieces, so no neighbour is hit.
    Access::onFrame (*retuner, [&] (double start) {
        if (isThird (start))
            throw std::runtime_error ("a test fault");
    });
    const auto edits = allRaised (notes, 100.0);
    retuner->post (edits);

    const auto result = published.finalWith (edits);
    ASSERT_NE (result, nullptr);
    // Four of the five pieces remain, and the result is still published as final.
    EXPECT_EQ (result->pieces.size(), (size_t) notes - 1);
    for (const auto& p : result->pieces)
        EXPECT_FALSE (isThird (secondsOf (*p).first));
    EXPECT_TRUE (becomes ([&] { return retuner->isCurrent(); })) << "the job ended normally";
    // The lost piece counts as done, or progress would stop short of 1.
    EXPECT_EQ (retuner->progress.load(), 1.0);
}

TEST_P (RetunerJobs, WithThePoolKeptBusyTheThreadRendersAloneAfter300Ms)
{
    const auto take = spacedTake (3);
    std::atomic<int> blocked { 0 };
    Latch release;
    auto retuner = makeRetuner();
    const OpenOnExit unblock { release };
    // Has to come before the pool is filled, because the take's traits job needs a pool thread and
    // install waits for it.
    install (*retuner, take);
    Publishes published (*retuner);

    auto& pool = retuner->sharedPool();
    // One blocking job for each pool thread. The wait below until all of them have started makes
    // sure that no thread is left to pick up a render job.
    for (int i = 0; i < pool.getNumThreads(); ++i)
        pool.addJob ([&] {
            ++blocked;
            release.waitOpen();
        });
    ASSERT_TRUE (becomes ([&] { return blocked.load() == pool.getNumThreads(); }));

    std::atomic<bool> elsewhere { false };
    Access::onFrame (*retuner, [&] (double) {
        if (juce::Thread::getCurrentThreadId() != retuner->getThreadId())
            elsewhere = true;
    });
    const auto edits = allRaised (3, 100.0);
    // Read before the post, so the measured time includes the whole wait for the pool.
    const auto posted = std::chrono::steady_clock::now();
    retuner->post (edits);
    const auto result = published.finalWith (edits);
    const auto took = std::chrono::steady_clock::now() - posted;
    // Opened only after the result is in and timed; earlier, pool threads could have joined the
    // render.
    release.open();

    ASSERT_NE (result, nullptr);
    EXPECT_EQ (result->pieces.size(), 3u);
    EXPECT_FALSE (elsewhere.load()) << "every frame ran on the Retuner thread";
    EXPECT_GE (took, std::chrono::milliseconds (300));
}

TEST_P (RetunerJobs, AJobWhosePiecesAreAllReusedEndsWithoutARender)
{
    const auto take = spacedTake (3);
    std::atomic<int> frames { 0 };
    auto retuner = makeRetuner();
    install (*retuner, take);
    Publishes published (*retuner);
    Access::onFrame (*retuner, [&] (double) { ++frames; });

    const auto edits = raised ({ 0, 2 }, 100.0);
    retuner->post (edits);
    const auto first = published.finalWith (edits);
    ASSERT_NE (first, nullptr);
    const int framesOfFirst = frames.load();
    EXPECT_GT (framesOfFirst, 0);

    // Both jobs carry equal edits, so this count is what tells the second job's final result from
    // the first's.
    const auto publishedBefore = published.all().size();
    retuner->post (edits);
    const auto again = published.finalWith (edits, publishedBefore);
    ASSERT_NE (again, nullptr);
    // Compares shared pointers, not samples: pieces rendered afresh would fail even if they
    // sounded the same.
    EXPECT_EQ (again->pieces, first->pieces) << "the very pieces of the first job";
    EXPECT_EQ (frames.load(), framesOfFirst) << "nothing rendered";
}

TEST_P (RetunerJobs, IsCurrentOnlyOnceTheNewestJobHasPublishedItsFinalResult)
{
    const auto take = spacedTake (2);
    Latch entered, release;
    std::atomic<bool> held { false };
    auto retuner = makeRetuner();
    const OpenOnExit unblock { release };
    // Runs before the holding hook is set, so the one hold is left for the job under test.
    install (*retuner, take);
    const auto edits = raised ({ 1 }, 100.0);
    retuner->post (edits);
    ASSERT_TRUE (becomes ([&] { return retuner->isCurrent(); }));
    const auto rendered = retuner->newestResult();
    EXPECT_EQ (rendered->edits, edits);

    // A job waits: not current, though the newest result matches the edits.
    Access::onStopCheck (*retuner, [&] {
        if (! held.exchange (true))
        {
            entered.open();
            release.waitOpen();
        }
    });
    // Equal content and equal edits but another object, so the edits alone cannot make the old
    // result current.
    retuner->setAnalysisAndEdits (std::make_shared<AnalysisResult> (*take.analysis), edits);
    ASSERT_TRUE (entered.waitOpen());
    EXPECT_FALSE (retuner->isCurrent());
    // While the job is held, the earlier result stays available to listeners.
    EXPECT_EQ (retuner->newestResult(), rendered);
    release.open();
    EXPECT_TRUE (becomes ([&] { return retuner->isCurrent(); }));
    EXPECT_TRUE (retuner->newestResult()->isMadeFrom (retuner->analysis()));
    EXPECT_FALSE (rendered->isMadeFrom (retuner->analysis())) << "a copy of the analysis is another analysis";

    // New edits are not current until rendered.
    retuner->post (raised ({ 0 }, 50.0));
    EXPECT_FALSE (retuner->isCurrent());
    EXPECT_TRUE (becomes ([&] { return retuner->isCurrent(); }));
}

TEST_P (RetunerJobs, AJobThatThrowsIsAFailedRenderUntilALaterPostRenders)
{
    // Where the job throws (as when memory runs out): in its preparation, or
    // after its first partial result, which carries the job's edits.
    enum Where { preparing, afterPartialResult };
    // Each case gets a Retuner of its own, so a failure in one leaves nothing behind for the
    // other.
    for (const Where where : { preparing, afterPartialResult })
    {
        SCOPED_TRACE (where);
        const auto take = spacedTake (2);
        auto retuner = makeRetuner();
        install (*retuner, take);
        const auto before = retuner->newestResult();
        EXPECT_FALSE (retuner->renderFailed());

        std::atomic<bool> armed { true };
        const auto onRetunerThread = [&] { return juce::Thread::getCurrentThreadId() == retuner->getThreadId(); };
        Access::onStopCheck (*retuner, [&] {
            // exchange stands last in the condition, so the fault is spent only when it is thrown,
            // and just once; the second post can then render. The thread check keeps it out of
            // stop checks on pool threads.
            if (where == preparing && onRetunerThread() && armed.exchange (false))
                throw std::bad_alloc();
        });
        Access::onPublish (*retuner, [&] (const std::shared_ptr<Retuned>&, PublishKind kind) {
            if (where == afterPartialResult && kind == PublishKind::partial && armed.exchange (false))
                throw std::bad_alloc();
        });
        const auto edits = raised ({ 1 }, 100.0);
        retuner->post (edits);
        ASSERT_TRUE (becomes ([&] { return retuner->renderFailed(); }));
        EXPECT_FALSE (retuner->rendering.load());
        EXPECT_FALSE (retuner->isCurrent());
        // A failed job also ends with progress at 1 and rendering off, so nobody waits on it for
        // ever; renderFailed is what tells it from a finished one.
        EXPECT_EQ (retuner->progress.load(), 1.0);
        if (where == preparing)
            EXPECT_EQ (retuner->newestResult(), before) << "the previous result stays";
        else
            EXPECT_EQ (retuner->newestResult()->edits, edits) << "a partial result of the edits, not current";

        // The same edits posted again render.
        retuner->post (edits);
        // Checked right after the post: the post itself clears the failure, not the job's later
        // success.
        EXPECT_FALSE (retuner->renderFailed());
        EXPECT_TRUE (becomes ([&] { return retuner->isCurrent(); }));
        EXPECT_FALSE (retuner->renderFailed());
        EXPECT_EQ (retuner->newestResult()->edits, edits);
    }
}

TEST_P (RetunerJobs, WhileTheHostPlaysHalfTheWorkersRender)
{
    constexpr int notes = 12;
    const auto take = spacedTake (notes);
    std::atomic<int> inside { 0 }, most { 0 };
    auto retuner = makeRetuner();
    install (*retuner, take);

    // How many pool threads run frames at once (the Retuner thread takes no slot).
    Access::onFrame (*retuner, [&] (double) {
        if (juce::Thread::getCurrentThreadId() == retuner->getThreadId())
            return;
        // Counts this thread in before the peak is updated, so now includes it.
        const int now = ++inside;
        // Raises the peak to now without a lock. A failed exchange reloads seen, and the loop ends
        // when the value is stored or another thread has already stored one at least as high.
        for (int seen = most.load(); now > seen && ! most.compare_exchange_weak (seen, now);)
        {
        }
        // Stretches the frame so that workers running at the same time really overlap and show up
        // in the peak.
        std::this_thread::sleep_for (std::chrono::microseconds (200));
        --inside;
    });
    // Set before the post, so the limit holds from the job's first piece.
    retuner->hostPlaying = true;
    retuner->post (allRaised (notes, 100.0));
    ASSERT_TRUE (becomes ([&] { return retuner->isCurrent(); }));
    EXPECT_GE (most.load(), 1);
    // With 8 workers at most 4 may render at once. With one, the half rounds down to 0, and max
    // keeps the one worker going.
    EXPECT_LE (most.load(), std::max (1, workers() / 2));
}

// Runs each RetunerJobs test twice and ends its name in the worker count, 1 or 8.
INSTANTIATE_TEST_SUITE_P (Workers, RetunerJobs, ::testing::Values (1, 8),
                          [] (const auto& workerCount) { return std::to_string (workerCount.param); });

TEST (RetunerRender, PiecesRenderInUrgencyOrderThoseBehindThePlayheadLast)
{
    constexpr int notes = 7; // pieces over [0.4 + 0.5 k, 0.8 + 0.5 k) s
    const auto take = spacedTake (notes);
    std::mutex mutex;
    std::vector<double> order;
    Retuner retuner (2); // one worker: pieces render one after another
    install (retuner, take);

    Access::onFrame (retuner, [&] (double start) {
        const std::lock_guard<std::mutex> lock (mutex);
        // A piece has many frames, all reported with the same start, so only the first sight of a
        // start is kept and the list shows the order in which pieces began.
        if (std::find (order.begin(), order.end(), start) == order.end())
            order.push_back (start);
    });
    // Set before the post, as the order depends on it. The fourth piece spans 1.9 s to 2.3 s.
    retuner.setPlayhead (2.0); // inside the fourth piece
    retuner.post (allRaised (notes, 100.0));
    ASSERT_TRUE (becomes ([&] { return retuner.isCurrent(); }));

    // The piece under the playhead, those ahead of it nearest first, then
    // those behind it nearest first.
    const auto result = retuner.newestResult();
    ASSERT_EQ (result->pieces.size(), (size_t) notes);
    std::vector<double> starts;
    for (const auto& p : result->pieces)
        starts.push_back (secondsOf (*p).first);
    // Indices into starts, which is sorted by time, whereas order is sorted by when rendering
    // began.
    const std::vector<size_t> expected { 3, 4, 5, 6, 2, 1, 0 };
    EXPECT_LT (starts[3], 2.0);
    EXPECT_GT (secondsOf (*result->pieces[3]).second, 2.0);
    const std::lock_guard<std::mutex> lock (mutex);
    ASSERT_EQ (order.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (order[i], starts[expected[i]], 1e-6) << i;
}

TEST (RetunerRender, AOneNoteEditSoundsAtItsNewPitchInExactlyThePlannedPieces)
{
    const auto take = fiveNoteTake();
    Retuner retuner;
    install (retuner, take);
    EXPECT_TRUE (retuner.newestResult()->pieces.empty()) << "no edits, nothing to re-sing";

    const auto edits = raised ({ 2 }, 200.0); // E4, 2.85-3.45 s, two semitones up
    retuner.post (edits);
    ASSERT_TRUE (becomes ([&] { return retuner.isCurrent(); }));
    const auto result = retuner.newestResult();
    EXPECT_EQ (Access::formantCurve (retuner), nullptr) << "a take under 60 s has no formant curve";

    // The plan of the same job, made apart.
    TakeCaches caches;
    // Caches and a base result separate from the Retuner's, so the expected ranges do not come
    // from the object under test.
    auto base = makeRetuned();
    const auto job = caches.prepare ({ take.analysis, take.audio, nullptr, rate, nullptr }, edits, *base, {});
    ASSERT_TRUE (job.has_value());
    const auto plan = planPieces ({ job->sungHz, job->targetHz, job->changed, job->vibratoKeep, job->formantShift,
                                    job->gainDb, job->moved },
                                  job->formantCurve);
    std::vector<std::pair<int64_t, int64_t>> planned;
    for (const auto& p : plan)
        planned.push_back (pieceSampleRange (p, 0.01 * rate, take.audio->size()));
    ASSERT_FALSE (planned.empty());
    EXPECT_EQ (rangesOf (*result), planned);
    EXPECT_TRUE (result->pending.empty());

    // One vibrato cycle in the middle of the note.
    const auto sung = heard (*result);
    // About 8018 samples from 3.05 s, well inside the note. A whole cycle lets the swings above
    // and below the pitch balance out, so the peak stands for the note's centre.
    const auto first = (size_t) (3.05 * rate), count = (size_t) (rate / 5.5);
    // The search range holds both pitches: E4 is near 330 Hz, and two semitones up is near 370 Hz.
    const double before = retune_fixtures::peakHz (*take.audio, rate, first, count, 250.0, 450.0);
    const double after = retune_fixtures::peakHz (sung, rate, first, count, 250.0, 450.0);
    EXPECT_NEAR (12.0 * std::log2 (after / before), 2.0, 0.1);

    // The other notes sound as sung.
    for (size_t i = (size_t) (1.0 * rate); i < (size_t) (2.6 * rate); ++i)
        ASSERT_EQ (sung[i], (*take.audio)[i]) << i;
}

TEST (RetunerRender, AnEditOnlyJobReusesThePerTakeData)
{
    // A minute of singing whose 20th note is sung 50 ms later than it stands:
    // a stretch, levels, formant curve and noise classes to make once.
    constexpr double seconds = 60.0, lowRate = 16000.0;
    // The rate has to be given here: with the default, a minute of 16 kHz samples would count as
    // about 21.8 s and the notes would run past the end of the pitch line.
    Take take = takeOf (sungtake::singingNotes (seconds), sungtake::singing (lowRate, seconds), lowRate);
    retune_fixtures::sungWhereTheyStand (*take.analysis);
    // Moved after the sung times were recorded. In the other order both would agree and there
    // would be no stretch to make.
    take.analysis->notes[20].start += 0.05;

    Retuner retuner;
    retuner.setAnalysis (take.analysis, take.audio, lowRate, {});
    ASSERT_TRUE (becomes ([&] { return retuner.isCurrent(); }));
    // A reference to live counters, so countsNow reads their present values at each call.
    const auto& counts = Access::preparationCounts (retuner);
    const auto countsNow = [&] {
        return std::vector<uint32_t> { counts.stretches.load(), counts.levels.load(), counts.formantAnalyses.load(),
                                       counts.noiseClassifications.load() };
    };
    EXPECT_EQ (countsNow(), (std::vector<uint32_t> { 1, 1, 1, 1 }));
    EXPECT_NE (Access::formantCurve (retuner), nullptr);

    retuner.post (raised ({ 30 }, 100.0));
    ASSERT_TRUE (becomes ([&] { return retuner.isCurrent(); }));
    retuner.post (raised ({ 30, 31 }, -100.0));
    ASSERT_TRUE (becomes ([&] { return retuner.isCurrent(); }));
    // Two edit jobs later each count is still 1: stretch, levels, formant analysis and noise
    // classes came from the cache.
    EXPECT_EQ (countsNow(), (std::vector<uint32_t> { 1, 1, 1, 1 }));
    EXPECT_FALSE (retuner.newestResult()->pieces.empty());

    // New noise phones remake only the noise classes; the same ones again post nothing.
    const auto phones = std::make_shared<voice::retune::NoisePhones>();
    phones->noise = { 4.0, 4.02 };
    const auto generation = retuner.getEditGeneration();
    retuner.setNoisePhones (phones);
    EXPECT_EQ (retuner.getEditGeneration(), generation + 1);
    retuner.setNoisePhones (phones);
    EXPECT_EQ (retuner.getEditGeneration(), generation + 1);
    ASSERT_TRUE (becomes ([&] { return retuner.isCurrent(); }));
    EXPECT_EQ (countsNow(), (std::vector<uint32_t> { 1, 1, 1, 2 }));
}

TEST (RetunerRender, ASideChannelRendersStereoOnlyAtTheMainChannelsLength)
{
    // A side signal under the second note only (pieces [0.4, 0.8) and [0.9, 1.3) s).
    const auto take = spacedTake (2);
    std::vector<float> side (take.audio->size());
    // Begins at 0.85 s, in the gap between the two pieces, so the side is exactly zero throughout
    // the first.
    for (auto i = (size_t) (0.85 * rate); i < side.size(); ++i)
        side[i] = 0.5f * (*take.audio)[i];

    Retuner retuner;
    // One sample short of the main channel, so the side is dropped altogether and the render is
    // mono.
    retuner.setAnalysis (take.analysis, take.audio, rate, std::vector<float> (side.begin(), side.end() - 1));
    EXPECT_EQ (retuner.sideChannel(), nullptr);
    const auto edits = raised ({ 0, 1 }, 100.0);
    retuner.post (edits);
    ASSERT_TRUE (becomes ([&] { return retuner.isCurrent(); }));
    auto result = retuner.newestResult();
    EXPECT_FALSE (result->stereo);
    ASSERT_EQ (result->pieces.size(), 2u);
    for (const auto& p : result->pieces)
        EXPECT_TRUE (p->right.empty());

    // Replaces the audio without a new post, and the two pieces checked below show that the edits
    // survive it.
    retuner.setAudio (*take.audio, rate, side);
    ASSERT_NE (retuner.sideChannel(), nullptr);
    EXPECT_TRUE (becomes ([&] { return retuner.isCurrent(); }));
    result = retuner.newestResult();
    EXPECT_TRUE (result->stereo);
    ASSERT_EQ (result->pieces.size(), 2u);
    EXPECT_TRUE (result->pieces[0]->right.empty()) << "a silent side within the piece: mono";
    EXPECT_EQ (result->pieces[1]->right.size(), result->pieces[1]->left.size());
}

TEST (RetunerRender, SetAnalysisForgetsTheEditsAndPostsAnEmptyMap)
{
    const auto take = spacedTake (2);
    Retuner retuner;
    install (retuner, take);
    retuner.post (raised ({ 1 }, 100.0));
    retuner.setNoisePhones (std::make_shared<voice::retune::NoisePhones>());

    // Read after the post and the new phones, so the rise by one below belongs to setAnalysis
    // alone.
    const auto generation = retuner.getEditGeneration();
    const auto renoted = std::make_shared<AnalysisResult> (*take.analysis);
    retuner.setAnalysis (renoted, take.audio, rate, {});
    EXPECT_TRUE (retuner.currentEdits().empty());
    EXPECT_EQ (retuner.getEditGeneration(), generation + 1);
    ASSERT_TRUE (becomes ([&] { return retuner.isCurrent(); }));
    EXPECT_TRUE (retuner.newestResult()->pieces.empty());
    EXPECT_TRUE (retuner.newestResult()->isMadeFrom (renoted));
}

// Destroying a Retuner during the first job on a long take: wherever the job
// is, it stops at its next check and nothing is published after.
TEST (RetunerClose, DestroyingDuringTheFirstJobStopsEveryStepAndPublishesNothingAfter)
{
    // A minute of singing (a formant curve to make) with a timing change (a stretch).
    constexpr double seconds = 61.0, lowRate = 16000.0;
    Take take = takeOf (sungtake::singingNotes (seconds), sungtake::singing (lowRate, seconds), lowRate);
    retune_fixtures::sungWhereTheyStand (*take.analysis);
    // As above, the note has to move after its sung times are recorded, or the stretch step would
    // have nothing to do.
    take.analysis->notes[40].start += 0.05;

    // The formant analysis runs on the Retuner thread, the noise classes beside it.
    enum Step { stretch, levels, formant, noise, render };
    for (const Step step : { stretch, levels, formant, noise, render })
    {
        std::atomic<bool> triggered { false };
        std::atomic<int> publishedAfter { 0 };
        Latch reached;
        auto retuner = std::make_unique<Retuner>();
        // The hooks need this reference: unique_ptr::reset clears the pointer before it deletes
        // the object, so retuner would already be null while the Retuner's threads are still
        // finishing.
        auto& r = *retuner;
        const auto& counts = Access::preparationCounts (r);

        // At the step: let the test destroy the Retuner, and go on once it closes.
        const auto arrive = [&] {
            // Only the first thread to arrive is held; the others go on, and so does a later
            // arrival at the same step.
            if (triggered.exchange (true))
                return;
            reached.open();
            // Keeps the thread inside the step until destruction has begun, so the stop request is
            // sure to meet it there.
            becomes ([&] { return Access::isClosing (r); });
        };
        Access::onStopCheck (r, [&, arrive] {
            const bool beside = juce::Thread::getCurrentThreadId() != r.getThreadId();
            const bool afterLevels = counts.levels.load() == 1 && counts.formantAnalyses.load() == 0;
            // The counters tell where the job stands: no stretch yet means the stretch step, one
            // stretch and no levels the levels step. Formant and noise work share the same counts,
            // so the thread tells them apart.
            if ((step == stretch && counts.stretches.load() == 0)
                || (step == levels && counts.stretches.load() == 1 && counts.levels.load() == 0)
                || (step == formant && afterLevels && ! beside) || (step == noise && afterLevels && beside))
                arrive();
        });
        Access::onFrame (r, [&, arrive] (double) {
            if (step == render)
                arrive();
        });
        Access::onPublish (r, [&] (const std::shared_ptr<Retuned>&, PublishKind) {
            if (triggered.load())
                ++publishedAfter;
        });

        r.setAnalysis (take.analysis, take.audio, lowRate, {});
        // Posted at once after the take, and the edit gives the render step something to do.
        r.post (raised ({ 100 }, 100.0));
        ASSERT_TRUE (reached.waitOpen (60000)) << step;
        retuner.reset();
        // Read after reset has returned, so it also covers what would be published while the
        // Retuner closes.
        EXPECT_EQ (publishedAfter.load(), 0) << step;
    }
}
