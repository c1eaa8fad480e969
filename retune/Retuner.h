#pragma once

#include <juce_core/juce_core.h>

#include "retune/CacheKey.h"
#include "retune/NoteEdit.h"
#include "retune/PiecePlan.h"
#include "retune/Retuned.h"
#include "retune/SharedPool.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct AnalysisResult;
namespace voice::retune { struct NoisePhones; }

/*  The render engine of one voice (the lead or a harmony voice): a thread
    that waits for render jobs. A post replaces a job that has not started;
    the newest result is published through an atomic shared-pointer store.

    Design notes
    - Background work goes to the process's shared pool "Pool", fetched on
      first use: the render workers of a job and a traits job for every new
      take or analysis (TraitsJob, run in pool order; later traits win).
    - The f0 scales of rendered pieces come from a ScaleCache that the
      harmony voices of a track share with the lead.
    - pieceCache holds the pieces of the last job with the inputs they were
      rendered from; publish() assembles every result from a job's plan.

    Threads and locks
    - Message thread: every setter, post, isCurrent, startTraits and the
      destructor. currentAnalysis, currentAudio, side, sampleRate, edits,
      editGeneration, noisePhones and traitsQueued are its own.
    - Retuner thread: run() and publish(); it alone touches pieceCache and
      lastPublished.
    - Pool threads: traits jobs, which reach the Retuner only through
      closing, stateMutex, analysisIdentity, traitsStored and traits.
    - jobMutex guards pendingJob (held for a pointer swap). stateMutex
      guards analysisIdentity, traitsStored and the re-tagging of traits.
      newest, traits, scaleCache and the posted record use atomic
      shared-pointer access; posted() and newestResult() serve any thread.
    - Destruction: closing is set, the thread is stopped and waited for,
      then this Retuner's queued traits jobs are removed unrun and running
      ones are waited for (they stop at their next block), so no job
      touches the Retuner after it has gone. */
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
        EditMap edits;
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

    /** Installs the take; a null analysis with empty audio and rate 0
        empties the Retuner. Message thread. */
    void setAnalysis (std::shared_ptr<AnalysisResult> analysis, std::shared_ptr<std::vector<float>> audio,
                      double rate, std::vector<float> side);
    void setAnalysisAndEdits (std::shared_ptr<AnalysisResult> analysis, EditMap newEdits);
    void setAudio (std::vector<float> main, double rate, std::vector<float> side);

    /** Installs the take's noise phones; a change re-posts the edits. Message thread. */
    void setNoisePhones (std::shared_ptr<voice::retune::NoisePhones> phones);

    /** Playback position in seconds of output time. Any thread. */
    void setPlayhead (double seconds) noexcept { playhead.store (seconds); }

    std::shared_ptr<AnalysisResult> analysis() const;
    std::shared_ptr<std::vector<float>> audio() const;
    std::shared_ptr<std::vector<float>> sideChannel() const { return side; }
    const EditMap& currentEdits() const noexcept { return edits; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** True when no job waits or renders and the newest render was made from
        the current analysis with the current edits. Message thread. */
    bool isCurrent() const;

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

    std::atomic<bool> rendering { false };
    std::atomic<bool> hostPlaying { false };
    std::atomic<double> progress { 0.0 };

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
    void run() override;

    /** Queues a traits job for the current take on the shared pool when
        there is an analysis, audio and a positive rate. Message thread. */
    void startTraits();

    /** Assembles a result of the running job from its plan and makes it the
        newest and the last published result. The Retuner thread. */
    void publish (PublishKind kind, const Retuned& base, const std::vector<PlannedPiece>& plan,
                  const std::vector<Retuned::PiecePtr>& rendered, double samplesPerFrame);

    /** Makes a result as it stands the newest and the last published. The Retuner thread. */
    void install (std::shared_ptr<Retuned> result);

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

    std::shared_ptr<AnalysisResult> currentAnalysis;
    std::shared_ptr<std::vector<float>> currentAudio;
    std::shared_ptr<std::vector<float>> side;
    double sampleRate = 0.0;
    EditMap edits;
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
