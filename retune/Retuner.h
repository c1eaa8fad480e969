#pragma once

#include <juce_core/juce_core.h>

#include "retune/NoteEdit.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct AnalysisResult;
struct Retuned;
namespace voice::retune { struct NoisePhones; }

/*  The render engine of one voice (the lead or a harmony voice): a thread
    that waits for render jobs. A post replaces a job that has not started;
    the newest result is published through an atomic shared-pointer store.

    Threads: every setter and post on the message thread; run() on its own
    thread; newestResult() and posted() from any thread. */
class Retuner : public juce::Thread
{
public:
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
            return analysis != nullptr && ! madeFor.owner_before (analysis) && ! analysis.owner_before (madeFor);
        }
    };

    /** The current analysis as the traits jobs see it. */
    struct AnalysisIdentity
    {
        std::weak_ptr<const AnalysisResult> result;
        int64_t id = 0; // 0 without a result
    };

    Retuner();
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

    static int workerCountFor (bool allCores, int cores) noexcept;
    friend struct RetunerTestAccess;

    std::mutex jobMutex;
    std::unique_ptr<Job> pendingJob;
    juce::WaitableEvent wakeEvent;
    std::atomic<std::shared_ptr<Retuned>> newest;
    std::atomic<double> playhead { 0.0 };
    std::atomic<juce::uint64> taken { 0 };
    int workerCount = 1;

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
