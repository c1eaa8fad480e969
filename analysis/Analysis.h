#pragma once

#include "analysis/BreathGate.h"
#include "analysis/ModelCalls.h"
#include "core/AnalysisResult.h"
#include "core/DecodeConfig.h"
#include "core/TakeAnalysis.h"
#include "words/WordPassTypes.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

/*  The analysis worker of one processor: turns a take into an
    AnalysisResult on its own thread.

    Design notes
    - Newest work wins. There is one pending job; a new job replaces one
      that has not started, and the running analysis stops at its next
      progress report (the progress callback throws Cancelled) or skips
      publishing when a job waits or stored work was adopted (`superseded`).
    - `mutex` guards pending, superseded, spectraFor, spectra, currentResult,
      currentSyllables, heardWords, currentPhones, pronunciations, statusText
      and resultStatus. It is never held while a model runs or while
      onChanged runs. busy, progress, wordsProgress and warmUpRequested are
      atomics read without it. The model holders and lyricModels belong to
      the Analysis thread alone.
    - onChanged runs only on the message thread, from a posted message that
      holds a copy of `alive`; the destructor clears `alive` first, so no
      callback runs once destruction has begun.
    - The owner starts the thread (priority low) after construction; the
      destructor stops it and waits for the running stage to return.
    - The stages an analysis runs (model loading, analysis path, pictures,
      word pass) are reached through `Stages`, so tests can drive the thread
      with fakes; an entry left empty takes the real stage. */

namespace voice
{
class OnnxRmvpe;
class OnnxSegmenter;
} // namespace voice

struct LyricModels;

class Analysis : public juce::Thread
{
public:
    /** A take waiting to be analysed. */
    struct Job
    {
        std::shared_ptr<std::vector<float>> samples; // mono; never null
        double sampleRate = 0.0;
        double startTime = 0.0;                      // on the host timeline, seconds
        juce::String name;
    };

    /** The phone changes of a take: time (a multiple of 0.02 s) and the
        vowel class of the phone that starts there (1 a, 2 e, 3 i, 4 o, 5 u,
        0 other). */
    struct PhoneLine
    {
        std::vector<float> times;
        std::vector<char> vowels;
    };

    /** The phones of a result; use them only when resultId matches the id
        of the result at hand. Copies share the two objects. */
    struct Phones
    {
        int64_t resultId = 0;
        std::shared_ptr<voice::retune::NoisePhones> noise;
        std::shared_ptr<PhoneLine> line;
    };

    /** The words heard so far for result resultId. */
    struct HeardWords
    {
        int64_t resultId = 0;
        std::vector<voice::Word> words;
        std::string language;
        double seconds = 0.0; // of the take heard so far
        bool complete = false;
    };

    /** Thrown by the progress callback to abandon the running job. Every
        analysis stage lets it pass. */
    class Cancelled : public std::exception
    {
    };

    /** The stages one analysis runs, each on the Analysis thread. */
    struct Stages
    {
        /** Makes sure the models are loaded; false leaves its status set. */
        std::function<bool()> loadModels;
        /** Runs the loaded models once on silent input. */
        std::function<void()> warmUp;
        /** The analysis path over the loaded models. */
        std::function<TakeAnalysis (const Job&, const ProgressCall&)> analyse;
        /** Fills the result's waveform peaks and peaksSampleRate. */
        std::function<void (const Job&, AnalysisResult&)> buildPeaks;
        /** Fills `spectrum` and `harmonics` of the second result (which
            carries f0, f0Start and f0Hop). */
        std::function<void (const Job&, AnalysisResult&, const StopPredicate&)> measurePictures;
        /** The word pass over the published result. */
        std::function<void (const Job&, const std::shared_ptr<AnalysisResult>&)> findWords;
    };

    /** Entries of `replacements` that are set take the place of the real
        stages (tests). Any thread; the owner starts the thread. */
    explicit Analysis (Stages replacements = {});

    /** Stops the running stage at its next progress report and waits for
        the thread. Any thread. */
    ~Analysis() override;

    /** Queues a take, replacing a job that has not started. Any thread. */
    void submit (std::shared_ptr<std::vector<float>> samples, double sampleRate, double startTime, juce::String name);

    /** True when the thread must exit, a job waits or the running job was
        superseded. Any thread. */
    bool shouldStop();

    /** Copies of the published result, syllables and phones. Any thread. */
    std::shared_ptr<AnalysisResult> result();
    std::shared_ptr<Syllables> syllables();
    Phones phones();

    /** The status line. Any thread. */
    juce::String status();

    /** Takes a stored result instead of analysing (the state reader); a
        result without id gets a fresh one. Any thread. */
    void adoptStored (std::shared_ptr<AnalysisResult> stored, std::shared_ptr<Syllables> storedSyllables);

    /** Frees the pending job and makes the running one skip publishing. Any thread. */
    void dropJobs();

    /** Posts onChanged to the message thread, guarded by `alive`. Any thread. */
    void notifyChanged();

    /** Asks the thread to warm up the models; signals it only the first
        time. Any thread. */
    void requestWarmUp();

    /** Makes sure this object's models are loaded; quiet leaves out the
        "Loading the models..." status. Analysis thread. */
    bool loadModels (bool quiet);

    /** Runs each loaded model once on silent input, once per process.
        Analysis thread. */
    void warmUp();

    /** The word pass over the published result. Analysis thread. */
    void findWords (const Job& job, const std::shared_ptr<AnalysisResult>& published);

    //==============================================================================
    std::function<void()> onChanged; // set by the owner after construction; message thread only
    std::atomic<bool> warmUpRequested { false };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::mutex mutex;
    std::unique_ptr<Job> pending;
    bool superseded = false;
    int64_t spectraFor = 0;                   // id whose pictures are being measured; 0 none
    std::shared_ptr<AnalysisResult> spectra;  // the pictures of result spectraFor
    std::shared_ptr<AnalysisResult> currentResult;
    std::shared_ptr<Syllables> currentSyllables;
    std::shared_ptr<LyricModels> lyricModels;
    HeardWords heardWords;
    Phones currentPhones;
    std::shared_ptr<const voice::Pronunciations> pronunciations;
    std::atomic<double> wordsProgress { -1.0 }; // 0..0.95 during a word pass, else -1
    juce::String statusText;
    juce::String resultStatus;
    juce::WaitableEvent wake;
    std::atomic<bool> busy { false };
    std::atomic<double> progress { 0.0 };

    // Model holders: the Analysis thread only.
    std::shared_ptr<voice::OnnxRmvpe> rmvpe;
    std::shared_ptr<const SegmenterCall> segmenter;
    std::shared_ptr<const CtxModelCall> ctx;
    DecodeConfig decode;
    std::shared_ptr<voice::OnnxSegmenter> breathModel;
    std::optional<BreathDetector> breath;
    bool breathTried = false;

private:
    void run() override;
    void analyseJob (const Job& job);
    void setStatus (const juce::String& text);
    bool jobWaitsOrSuperseded();

    TakeAnalysis runAnalysisPath (const Job& job, const ProgressCall& progressCall);

    Stages stages;
    bool warmedUp = false; // this thread ran its warm-up

    JUCE_DECLARE_NON_COPYABLE (Analysis)
};
