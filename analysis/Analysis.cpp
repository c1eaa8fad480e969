/*
 * Turns queued takes into published results on one worker thread. A job waits in a single slot
 * guarded by the mutex; the thread takes it out, loads the models and runs the stages in a fixed
 * order: notes first, then pictures, then words. The notes are published before the slower stages
 * start, so a job cancelled late still leaves them in place. Other threads talk to the worker by
 * changing the guarded state and signalling the event, and the worker answers by polling for a
 * stop and by posting change messages.
 */
#include "analysis/Analysis.h"
#include "analysis/CtxAnalysisPath.h"
#include "analysis/RmvpeAnalysisPath.h"
#include "analysis/TakePictures.h"
#include "analysis/WordPass.h"

#include <juce_events/juce_events.h>

Analysis::Analysis (Stages replacements)
    : juce::Thread ("Velmora Vocal analysis"), stages (std::move (replacements))
{
    if (! stages.loadModels)
        stages.loadModels = [this] { return loadModels (false); };

    if (! stages.warmUp)
        stages.warmUp = [this] { warmUp(); };

    if (! stages.analyse)
        stages.analyse = [this] (const Job& job, const ProgressCall& progressCall) { return runAnalysisPath (job, progressCall); };

    if (! stages.buildPeaks)
        stages.buildPeaks = [] (const Job& job, AnalysisResult& result) { ::buildPeaks (*job.samples, job.sampleRate, result); };

    if (! stages.measurePictures)
        stages.measurePictures = [] (const Job& job, AnalysisResult& pictures, const StopPredicate& stop)
        {
            // The spectrum needs the samples alone, while the harmonics also read the pitch fields
            // that analyseJob puts into the same pictures object.
            pictures.spectrum = std::make_shared<std::vector<uint8_t>> (measureSpectrum (*job.samples, job.sampleRate, stop));
            pictures.harmonics = std::make_shared<std::vector<uint8_t>> (measureHarmonics (*job.samples, job.sampleRate, pictures, stop));
        };

    if (! stages.findWords)
        stages.findWords = [this] (const Job& job, const std::shared_ptr<AnalysisResult>& published) { findWords (job, published); };
}

Analysis::~Analysis()
{
    // The flag goes down first so that messages already posted do nothing. The exit request
    // precedes the signal, so the woken thread sees it, and the signal is needed because the
    // thread sleeps on this event. The wait has no time limit because the stages still use members
    // of this object.
    alive->store (false);
    signalThreadShouldExit();
    wake.signal();
    stopThread (-1);
}

//==============================================================================
void Analysis::submit (std::shared_ptr<std::vector<float>> samples, double sampleRate, double startTime, juce::String name)
{
    auto job = std::make_unique<Job>();
    // A null take becomes an empty one, because the stages dereference job.samples without a test.
    job->samples = samples != nullptr ? std::move (samples) : std::make_shared<std::vector<float>>();
    job->sampleRate = sampleRate;
    job->startTime = startTime;
    job->name = std::move (name);

    std::unique_ptr<Job> replaced;
    {
        // Clearing superseded does not rescue the running job: the new pending job makes
        // shouldStop true by itself. Once the thread has taken the new job, both conditions are
        // false and it can run.
        std::lock_guard lock (mutex);
        replaced = std::exchange (pending, std::move (job));
        superseded = false;
    }
    // The replaced job (if any) is freed here, outside the lock.
    wake.signal();
}

bool Analysis::shouldStop()
{
    if (threadShouldExit())
        return true;

    return jobWaitsOrSuperseded();
}

bool Analysis::jobWaitsOrSuperseded()
{
    std::lock_guard lock (mutex);
    return pending != nullptr || superseded;
}

std::shared_ptr<AnalysisResult> Analysis::result()
{
    std::lock_guard lock (mutex);
    return currentResult;
}

std::shared_ptr<Syllables> Analysis::syllables()
{
    std::lock_guard lock (mutex);
    return currentSyllables;
}

Analysis::Phones Analysis::phones()
{
    std::lock_guard lock (mutex);
    return currentPhones;
}

juce::String Analysis::status()
{
    std::lock_guard lock (mutex);
    return statusText;
}

void Analysis::setStatus (const juce::String& text)
{
    std::lock_guard lock (mutex);
    statusText = text;
}

void Analysis::adoptStored (std::shared_ptr<AnalysisResult> stored, std::shared_ptr<Syllables> storedSyllables)
{
    if (stored != nullptr && stored->id == 0)
        stored->id = nextAnalysisId();

    // This link must be made before stored is moved into currentResult below.
    if (storedSyllables != nullptr)
        storedSyllables->result = stored;

    // Declared outside the locked block, so the job and perhaps the last reference to its samples
    // are freed after the mutex is released.
    std::unique_ptr<Job> dropped;
    {
        std::lock_guard lock (mutex);
        dropped = std::move (pending);
        superseded = true;
        statusText = stored != nullptr ? juce::String ((int) stored->notes.size()) + " notes from " + stored->name + " (from the project)"
                                       : juce::String();
        resultStatus = statusText;
        currentResult = std::move (stored);
        currentSyllables = std::move (storedSyllables);
    }
    notifyChanged();
}

void Analysis::dropJobs()
{
    std::unique_ptr<Job> dropped;
    {
        std::lock_guard lock (mutex);
        dropped = std::move (pending);
        superseded = true;
    }
    // A sleeping thread wakes, finds no job and waits again; a running job notices superseded the
    // next time it polls.
    wake.signal();
}

void Analysis::notifyChanged()
{
    // The message can arrive after this object is gone. The lambda's own copy keeps the flag
    // valid, and testing it first keeps the members untouched once it is false.
    juce::MessageManager::callAsync ([this, flag = alive]
    {
        if (flag->load() && onChanged != nullptr)
            onChanged();
    });
}

void Analysis::requestWarmUp()
{
    if (! warmUpRequested.exchange (true))
        wake.signal();
}

//==============================================================================
void Analysis::run()
{
    for (;;)
    {
        if (threadShouldExit())
            return;

        // A signal given while the thread is busy stays set, so this wait then returns at once.
        // Several signals merge into one, which is enough because there is only one job slot.
        wake.wait (-1);

        // warmUpRequested stays set in this loop, so warmedUp is what stops later wakes from
        // repeating the warm-up.
        if (warmUpRequested.load() && ! warmedUp && ! threadShouldExit())
        {
            warmedUp = true;
            stages.warmUp();
        }

        std::unique_ptr<Job> job;
        {
            std::lock_guard lock (mutex);
            // Taking the job out empties the slot; otherwise shouldStop would see the job itself
            // as a waiting one and cancel it.
            job = std::move (pending);
        }

        if (job == nullptr || threadShouldExit())
            continue;

        busy = true;
        progress = 0.0;

        // Without models the job is dropped, and the status that loadModels set stays visible.
        if (! stages.loadModels())
        {
            busy = false;
            notifyChanged();
            continue;
        }

        analyseJob (*job);

        {
            std::lock_guard lock (mutex);
            if (pending == nullptr)
                lyricModels.reset(); // the word models go while nothing waits
        }
        busy = false;
        progress = 1.0;
        notifyChanged();

        {
            std::lock_guard lock (mutex);
            if (pending != nullptr)
                wake.signal();
        }
    }
}

// Each stage is followed by a stop check. Cancelled ends the job without touching the status, and
// its handler must stay ahead of the one for std::exception, its base class, or a cancel would be
// shown as a failure.
void Analysis::analyseJob (const Job& job)
{
    try
    {
        setStatus ("Transcribing " + job.name + "...");
        notifyChanged();
        const auto startMs = juce::Time::getMillisecondCounterHiRes();

        const ProgressCall progressCall = [this] (double fraction)
        {
            progress = fraction;
            if (shouldStop())
                throw Cancelled();
        };

        auto analysis = stages.analyse (job, progressCall);

        auto fresh = std::make_shared<AnalysisResult>();
        fresh->id = nextAnalysisId();
        takeOverAnalysis (*fresh, std::move (analysis));
        fresh->decode = decode;
        fresh->startTime = job.startTime;
        // For example, 480000 samples at 48000 Hz give 10 s; a rate of 0 gives 0 instead of a
        // division by zero.
        fresh->duration = job.sampleRate > 0.0 ? (double) job.samples->size() / job.sampleRate : 0.0;
        fresh->analysisSeconds = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        fresh->name = job.name;
        stages.buildPeaks (job, *fresh);

        // buildPeaks gets no way to poll, so a job that arrived during it is noticed here, before
        // anything is published.
        if (shouldStop())
            throw Cancelled();

        {
            // The result, its id in spectraFor and the reset of the old pictures change under one
            // lock, so no reader holding it sees new notes with the pictures of an earlier take.
            std::lock_guard lock (mutex);
            currentResult = fresh;
            spectraFor = fresh->id;
            spectra.reset();
            statusText = juce::String ((int) fresh->notes.size()) + " notes from " + fresh->name + " ("
                         + juce::String (fresh->duration, 1) + " s, transcribed in "
                         + juce::String (fresh->analysisSeconds, 1) + " s)";
            resultStatus = statusText;
        }
        busy = false;
        progress = 1.0;
        notifyChanged();

        // The pictures get an object of their own because fresh is already visible to other
        // threads. The pitch curve is only lent to the stage and freed afterwards.
        auto pictures = std::make_shared<AnalysisResult>();
        pictures->id = fresh->id;
        pictures->f0 = fresh->f0;
        pictures->f0Start = fresh->f0Start;
        pictures->f0Hop = fresh->f0Hop;
        stages.measurePictures (job, *pictures, [this] { return shouldStop(); });
        pictures->f0 = std::vector<float>();

        // A stopped stage may return unfinished pictures, so they are kept only when nothing asked
        // for a stop. The conditions are spelled out because shouldStop locks the same
        // non-recursive mutex and would deadlock here. spectraFor is cleared in either case, as
        // measuring has ended.
        const bool exiting = threadShouldExit();
        {
            std::lock_guard lock (mutex);
            spectraFor = 0;
            if (! exiting && pending == nullptr && ! superseded)
                spectra = pictures;
        }

        if (shouldStop())
            throw Cancelled();

        notifyChanged();
        stages.findWords (job, fresh);
    }
    catch (const Cancelled&)
    {
    }
    catch (const std::exception& e)
    {
        setStatus ("Transcription failed: " + juce::String (e.what()));
    }
    catch (...)
    {
        setStatus ("Transcription failed");
    }
}
