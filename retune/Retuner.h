#pragma once

#include <juce_core/juce_core.h>

#include "retune/CacheKey.h"
#include "retune/JobPreparation.h"
#include "retune/NoteEdit.h"
#include "retune/PiecePlan.h"
#include "retune/Retuned.h"
#include "retune/SharedPool.h"
#include "retune/SingSpan.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct AnalysisResult;
namespace voice::retune { struct NoisePhones; }

/*  The render engine of one voice (the lead or a harmony voice): a thread
    "Velmora retune" that waits for render jobs, prepares the per-take data
    a job needs, re-sings the pieces whose inputs changed and publishes
    immutable results.

    Design notes
    - A post replaces a job that has not started: of several quick posts
      only the newest renders. A post during a render cancels the running
      job once its render phase notices (within about 80 ms): the pieces
      in progress finish, the unstarted ones are skipped, a partial result
      is published and the new job starts.
    - The per-take data (stretch, stereo channels, levels, formant curve,
      noise classes) lives in `caches` between jobs, tied by CacheKeys to
      the objects it was made from, so an edit-only job recomputes only the
      curves of the edits. pieceCache holds the pieces of the last job with
      the inputs they were rendered from; unchanged pieces are reused.
    - Rendering (RenderWorkers.cpp): workerCount jobs on the process's
      shared pool "Pool" take pieces nearest the playhead first; inside a
      piece the resynthesis spreads its frames through renderFrames, so
      idle workers and this thread help with the most urgent piece. The
      thread renders pieces itself when no worker got a pool thread within
      300 ms. Partial results are published every 80 ms.
    - Closing never waits for long work: every long step of the
      preparation, and every frame of a running piece, sees `closing`;
      once it is set nothing more is published.
    - Background work beside the renders: a traits job per new take or
      analysis (TraitsJob, run in pool order; later traits win).
    - The f0 scales of rendered pieces come from a ScaleCache that the
      harmony voices of a track share with the lead.

    Threads and locks
    - Message thread: every setter, post, isCurrent, startTraits and the
      destructor. currentAnalysis, currentAudio, side, sampleRate, edits,
      editGeneration, noisePhones and traitsQueued are its own. The map
      edits points at is the posted record's: the job and the record share
      it and no thread changes it.
    - Retuner thread: run(); it alone touches caches, pieceCache and
      lastPublished, and publishes.
    - Pool threads: render workers, which reach a job's render data only
      while counted inside its open gate; traits jobs, which reach the
      Retuner only through closing, stateMutex, analysisIdentity,
      traitsStored and traits. Any thread that renders or helps a piece
      runs workShare, helpShare and renderFrames.
    - jobMutex guards pendingJob (held for a pointer swap and the cancel
      check); `rendering` and `failed` are written under it. stateMutex guards
      analysisIdentity, traitsStored and the re-tagging of traits.
      shareMutex guards `shares` (with shareWake). newest, traits and
      scaleCache and the posted record use atomic shared-pointer access;
      posted() and newestResult() serve any thread. A render phase adds its
      gate, claim and results mutexes. No two of these locks are ever held
      at once.
    - Destruction: closing is set and the thread is stopped and waited for
      (each step ends at its next check), then this Retuner's queued traits
      jobs are removed unrun and running ones are waited for (they stop at
      their next block). Render workers still queued hold only their
      phase's closed gate: when they start, they leave at once. */
class Retuner : public juce::Thread
{
public:
    class ScaleCache;
    struct TraitsJob;

    struct Job
    {
        std::shared_ptr<AnalysisResult> analysis;
        std::shared_ptr<std::vector<float>> audio;
        std::shared_ptr<std::vector<float>> side;
        double sampleRate = 0.0;
        std::shared_ptr<const EditMap> edits; // the posted record's, never null
        std::shared_ptr<voice::retune::NoisePhones> noisePhones; // may be null
    };

    /** How the voice of a take sounds, one value per 10 ms frame (NaN where
        not measured). Made once by a traits job, then only read. */
    struct Traits
    {
        std::weak_ptr<const AnalysisResult> madeFor; // the analysis measured; identity only
        std::vector<float> hnrDb;      // harmonics-to-noise ratio, dB
        std::vector<float> cppDb;      // cepstral peak prominence, dB
        std::vector<float> ringDb;     // 2.5-4 kHz share of the 50 Hz-8 kHz energy, dB
        std::vector<float> brightness; // octaves of the spectral centroid above f0
        std::vector<float> tiltDb;     // mean level of harmonics 2-5 minus harmonic 1, dB

        /** True when the traits were measured for this very analysis object
            (the same owner, never a new object at a freed one's address). Any thread. */
        bool isFor (const std::shared_ptr<const AnalysisResult>& analysis) const noexcept
        {
            return analysis != nullptr && sameOwner (madeFor, analysis);
        }
    };

    /** The current analysis as the traits jobs see it. */
    struct AnalysisIdentity
    {
        std::weak_ptr<const AnalysisResult> result;
        int64_t id = 0; // 0 without a result
    };

    /** Reads the core count of the machine. */
    Retuner();
    /** For this many logical processors (workers and the pool's threads). */
    explicit Retuner (int logicalCores);
    ~Retuner() override;

    /** Hands the thread a new job with these edits. Message thread. */
    void post (EditMap newEdits);

    /** Installs a new take and analysis: the edits and noise phones are
        forgotten and an empty map is posted. A null analysis with empty
        audio and rate 0 empties the Retuner. A side channel is kept only
        beside a sounding main channel of its length. Message thread. */
    void setAnalysis (std::shared_ptr<AnalysisResult> analysis, std::shared_ptr<std::vector<float>> audio,
                      double rate, std::vector<float> side);
    /** New notes on the same audio: the traits follow the new analysis and
        the given edits are posted. Message thread. */
    void setAnalysisAndEdits (std::shared_ptr<AnalysisResult> analysis, EditMap newEdits);
    /** New audio or rate for the current analysis; the edits are posted
        again. Message thread. */
    void setAudio (std::vector<float> main, double rate, std::vector<float> side);

    /** Installs the take's noise phones; other phones than the current
        ones re-post the edits, the same ones post nothing. Message thread. */
    void setNoisePhones (std::shared_ptr<voice::retune::NoisePhones> phones);

    /** Playback position in seconds of output time. Any thread. */
    void setPlayhead (double seconds) noexcept { playhead.store (seconds); }

    std::shared_ptr<AnalysisResult> analysis() const;
    std::shared_ptr<std::vector<float>> audio() const;
    std::shared_ptr<std::vector<float>> sideChannel() const { return side; }
    const EditMap& currentEdits() const noexcept { return *edits; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** True when no job waits or renders, the newest did not fail and the
        newest render was made from the current analysis with the current
        edits. Message thread. */
    bool isCurrent() const;

    /** True when the newest job posted failed (a step of it threw, for
        example for want of memory) and no newer one waits: what it published
        is not its final result, and isCurrent stays false until a later post
        renders. Any thread. */
    bool renderFailed() const noexcept { return failed.load(); }

    /** The newest published render. Any thread. */
    std::shared_ptr<Retuned> newestResult() const { return newest.load(); }

    /** The newest voice traits, null before the first traits job stored. Any thread. */
    std::shared_ptr<const Traits> currentTraits() const { return traits.load(); }

    /** The f0-scale cache the renders use; the harmony voices are given the
        lead's. Any thread. */
    std::shared_ptr<ScaleCache> getScaleCache() const { return scaleCache.load(); }
    void setScaleCache (std::shared_ptr<ScaleCache> shared) { scaleCache.store (std::move (shared)); }

    /** The process's shared pool, fetched on the first call (a failed fetch
        throws and is tried again next time). Any thread. */
    juce::ThreadPool& sharedPool() { return poolHold.get(); }

    int getWorkerCount() const noexcept { return workerCount; }
    juce::uint64 getEditGeneration() const noexcept { return editGeneration; }
    juce::uint64 jobsTaken() const noexcept { return taken.load(); }

    std::atomic<bool> rendering { false };   // a job waits or renders
    std::atomic<bool> hostPlaying { false }; // the host plays: half the render slots
    std::atomic<double> progress { 0.0 };    // share of the current job's pieces done, 0..1

    /** What the last post handed the render thread, as one immutable record,
        for readers off the message thread (the state writer): the analysis,
        the take audio with its side channel and rate, and the edits. */
    struct Posted
    {
        std::shared_ptr<AnalysisResult> analysis;
        std::shared_ptr<std::vector<float>> audio, side;
        double sampleRate = 0.0;
        EditMap edits;
    };

    /** The record of the last post; null before the first. Any thread. */
    std::shared_ptr<const Posted> posted() const { return postedRecord.load(); }

private:
    struct Share;
    struct Gate;
    struct RenderPhase;

    /** Seams for the tests, set before the first post (the threads the post
        wakes read them): called at every stop check of a job's preparation
        (the Retuner thread, or the thread making the noise classes beside
        it), before every frame a renderer runs (any rendering thread; a
        throw fails the frame) and after every publish (the Retuner thread). */
    struct TestHooks
    {
        std::function<void()> stopCheck;
        std::function<void (double pieceStartSeconds)> frame;
        std::function<void (const std::shared_ptr<Retuned>&, PublishKind)> published;
    };

    void run() override;

    /** Steps 2 to 18 of a job: preparation, plan, render phase, publishes.
        Throws what fails outside the per-piece protection. Retuner thread. */
    void runJob (const Job& job);

    /** True once the job must end: the Retuner closes or its thread must
        exit. Any thread. */
    bool mustStop() const noexcept { return closing.load() || threadShouldExit(); }

    /** The render phase of a job: renders the plan's pieces that have no
        result into `rendered`, publishing partial results every 80 ms.
        True when a newer job or closing cancelled it. Retuner thread. */
    bool renderPieces (const PreparedJob& job, const Retuned& base, std::vector<PlannedPiece>& plan,
                       std::vector<Retuned::PiecePtr>& rendered);

    /** The body of a pool worker of a render phase: enters the gate (or
        leaves at once when it is closed), renders and helps until the
        phase's pieces are done. Touches nothing but the gate before it
        has entered. Pool thread. */
    static void renderWorker (const std::shared_ptr<Gate>& gate, RenderPhase& phase, Retuner& retuner) noexcept;

    /** Claims the most urgent unclaimed piece whose urgency is below bound:
        its plan index, or -1. Any thread inside the phase. */
    int nextPiece (RenderPhase& phase, double bound);

    /** Renders plan piece k into its result slot (skipped once the phase
        is cancelled); always counts it as done. Any thread inside the phase. */
    void renderPiece (RenderPhase& phase, size_t k) noexcept;

    /** The body of renderFrames: runs frame(i) for i in [0, count) on this
        thread and on every thread that helps, returns when all are done;
        throws std::runtime_error when a frame threw. Any rendering thread. */
    void shareFrames (size_t count, const std::function<void (size_t)>& frame);

    /** Takes blocks of frames of share until none is left, turning to more
        urgent shares and pieces every 5 ms. Any rendering thread. */
    void workShare (Share& share) noexcept;

    /** Works on the most urgent share with frames left; false when there is
        none. Any thread inside the phase. */
    bool helpShare() noexcept;

    /** Urgency of output seconds [a, b) for playhead p: max(a - p, 0), or
        (p - b) + 1,000,000 for a span entirely behind it. Smaller is more
        urgent: spans behind the playhead come after every span ahead. */
    static double urgencyOf (double a, double b, double p) noexcept;

    /** Queues a traits job for the current take on the shared pool when
        there is an analysis, audio and a positive rate. Message thread. */
    void startTraits();

    /** Assembles a result of the running job from its plan and makes it the
        newest and the last published result. The Retuner thread. */
    void publish (PublishKind kind, const Retuned& base, const std::vector<PlannedPiece>& plan,
                  const std::vector<Retuned::PiecePtr>& rendered, double samplesPerFrame);

    /** Makes a result as it stands the newest and the last published,
        unless the Retuner closes. The Retuner thread. */
    void install (std::shared_ptr<Retuned> result, PublishKind kind);

    static int workerCountFor (bool allCores, int cores) noexcept;
    friend struct RetunerTestAccess;
    friend bool isOwnTraitsJob (const Retuner&, const juce::ThreadPoolJob*) noexcept;

    std::mutex jobMutex;
    std::unique_ptr<Job> pendingJob;
    juce::WaitableEvent wakeEvent;
    std::atomic<std::shared_ptr<Retuned>> newest;
    std::atomic<double> playhead { 0.0 };
    std::atomic<juce::uint64> taken { 0 };
    std::atomic<bool> closing { false };
    std::atomic<bool> failed { false }; // the newest job threw (renderFailed)
    int workerCount = 1;

    std::mutex stateMutex;
    AnalysisIdentity analysisIdentity;
    uint64_t traitsStored = 0; // sequence of the traits job that stored last
    uint64_t traitsQueued = 0; // sequence of the traits job queued last
    std::atomic<std::shared_ptr<const Traits>> traits;

    SharedPoolHold poolHold;
    std::atomic<std::shared_ptr<ScaleCache>> scaleCache;
    PieceCache pieceCache;
    std::shared_ptr<Retuned> lastPublished;
    TakeCaches caches;

    std::atomic<int32_t> activeRenders { 0 }; // render slots taken by pool workers
    std::function<bool (double)> renderNextPiece; // set during a render phase only
    std::mutex shareMutex;
    std::condition_variable shareWake;         // with shareMutex
    std::vector<std::shared_ptr<Share>> shares; // frame ranges open for help
    voice::retune::ParallelFor renderFrames;   // the resynthesis' parallel-for
    TestHooks testHooks;

    std::shared_ptr<AnalysisResult> currentAnalysis;
    std::shared_ptr<std::vector<float>> currentAudio;
    std::shared_ptr<std::vector<float>> side;
    double sampleRate = 0.0;
    // The last posted record's edits, shared with the job and the record
    // (one map for the three); never null.
    std::shared_ptr<const EditMap> edits = std::make_shared<const EditMap>();
    juce::uint64 editGeneration = 0;
    std::shared_ptr<voice::retune::NoisePhones> noisePhones;
    std::atomic<std::shared_ptr<const Posted>> postedRecord; // replaced by every post

    JUCE_DECLARE_NON_COPYABLE (Retuner)
};

/*  The pool job that measures the voice traits of a take for its Retuner
    ("Velmora traits"). The body holds the take's analysis and audio until
    the job is deleted. Runs on a pool thread. */
struct Retuner::TraitsJob : juce::ThreadPoolJob
{
    TraitsJob (Retuner& queuedBy, std::function<JobStatus()> work);

    JobStatus runJob() override;

    Retuner* const owner; // not owned; alive while the job runs (the destructor waits)
    const std::function<JobStatus()> body;
};

/** True when job is a traits job queued by retuner. Any thread. */
bool isOwnTraitsJob (const Retuner& retuner, const juce::ThreadPoolJob* job) noexcept;
