/*
 * Renders a voice's edits on a background thread and publishes the results. Each setter updates
 * the current inputs and posts a complete job, which replaces one still waiting, so only the
 * newest request is rendered next. The thread loop takes that job, prepares its inputs, plans
 * pieces, reuses what it can, publishes a partial result, renders the rest and publishes again.
 * The waiting job and its status flags change together under one mutex, while finished results are
 * handed over through an atomically stored pointer.
 */
#include "retune/Retuner.h"
#include "core/AnalysisResult.h"
#include "core/Settings.h"
#include "retune/Retuned.h"
#include "retune/ScaleCache.h"
#include "retune/StereoSide.h"
#include "words/NoisePhones.h"

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
/** Gives the pages of freed memory back to the system: the C heap keeps
    what the render workers freed in their own arenas otherwise, so that
    the process stays at a render's peak long after it. The Retuner
    thread, between jobs. */
void returnFreedMemory() noexcept
{
#if defined(__GLIBC__)
    malloc_trim (0);
#endif
}
} // namespace

// With all cores, one is left free: 8 cores give 7 workers. Otherwise half are used, so 8 give 4,
// and 2 or 3 give 1. The result is at least 1 even for a core count of 0.
int Retuner::workerCountFor (bool allCores, int cores) noexcept
{
    if (allCores)
        return std::max (1, cores - 1);
    return cores / 2 < 2 ? 1 : cores / 2;
}

Retuner::Retuner() : Retuner (juce::SystemStats::getNumCpus()) {}

Retuner::Retuner (int logicalCores)
    : juce::Thread ("Velmora retune"), poolHold (logicalCores), scaleCache (std::make_shared<ScaleCache>())
{
    workerCount = workerCountFor (Settings::instance().getBool ("renderAllCores"), logicalCores);
    renderFrames = [this] (size_t count, const std::function<void (size_t)>& frame) { shareFrames (count, frame); };
    // Comes last because the new thread may enter run at once and needs the members set above.
    startThread (juce::Thread::Priority::normal);
}

Retuner::~Retuner()
{
    // The order matters: closing stops further publishing, the exit flag must be set before the
    // wake-up so that the woken loop sees it, and the join then waits without a time limit.
    closing = true;
    signalThreadShouldExit();
    wakeEvent.signal();
    stopThread (-1);

    // The render thread has ended: no other thread fetches the pool now.
    if (auto* pool = poolHold.fetched())
    {
        struct OwnTraitsJobs : juce::ThreadPool::JobSelector
        {
            explicit OwnTraitsJobs (const Retuner& r) : retuner (r) {}
            bool isJobSuitable (juce::ThreadPoolJob* job) override { return isOwnTraitsJob (retuner, job); }
            const Retuner& retuner;
        } own (*this);
        // Interrupts and waits for this Retuner's own traits jobs only, without a time limit; the
        // selector leaves other jobs in the pool alone.
        pool->removeAllJobs (true, -1, &own);
    }
}

void Retuner::post (EditMap newEdits)
{
    // The record owns the edits; the job and edits share them, uncopied.
    const auto record = std::make_shared<const Posted> (Posted { currentAnalysis, currentAudio, side, sampleRate, std::move (newEdits) });
    // This pointer shares ownership of the whole record but points at its edits, so the map lives
    // as long as anyone holds either.
    edits = std::shared_ptr<const EditMap> (record, &record->edits);
    ++editGeneration;

    auto job = std::make_unique<Job>();
    job->analysis = currentAnalysis;
    job->audio = currentAudio;
    job->side = side;
    job->sampleRate = sampleRate;
    job->edits = edits;
    job->noisePhones = noisePhones;
    postedRecord.store (record);

    // Declared outside the lock so that a replaced job, and any large buffers it was the last to
    // hold, is freed after the mutex is released.
    std::unique_ptr<Job> dropped;
    {
        std::lock_guard<std::mutex> lock (jobMutex);
        dropped = std::move (pendingJob);
        pendingJob = std::move (job);
        // Set under the same lock as the job. The loop clears the flag under that lock only when
        // no job waits, so it cannot overwrite this value for a job it has not seen.
        rendering = true;
        failed = false;
    }
    wakeEvent.signal();
}

void Retuner::setAnalysis (std::shared_ptr<AnalysisResult> analysis, std::shared_ptr<std::vector<float>> audio,
                           double rate, std::vector<float> sideChannel)
{
    // The side test below dereferences the audio, so a missing take becomes an empty one, which
    // runJob answers with an empty result.
    if (audio == nullptr)
        audio = std::make_shared<std::vector<float>>();
    currentAnalysis = std::move (analysis);
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        analysisIdentity = { currentAnalysis, currentAnalysis != nullptr ? currentAnalysis->id : 0 };
    }
    // Must run before the audio is moved into its member on the next line.
    side = hasStereoSide (*audio, sideChannel) ? std::make_shared<std::vector<float>> (std::move (sideChannel)) : nullptr;
    currentAudio = std::move (audio);
    sampleRate = rate;
    noisePhones = nullptr;
    // A new analysis starts without edits, and the noise phones were cleared just before so that
    // the job does not carry those of the old one.
    post ({});
    startTraits();
}

void Retuner::setAnalysisAndEdits (std::shared_ptr<AnalysisResult> analysis, EditMap newEdits)
{
    currentAnalysis = std::move (analysis);
    // Holds the replaced traits until the function ends, so they are not freed while the mutex is
    // held.
    std::shared_ptr<const Traits> replaced;
    {
        // The notes changed, the audio did not: the measured traits belong
        // to the new analysis object too.
        const std::lock_guard<std::mutex> lock (stateMutex);
        analysisIdentity = { currentAnalysis, currentAnalysis != nullptr ? currentAnalysis->id : 0 };
        if (const auto stored = traits.load())
        {
            // The stored traits are const and may be in use by readers, so a copy gets the new
            // owner and is swapped in whole.
            auto retagged = std::make_shared<Traits> (*stored);
            retagged->madeFor = currentAnalysis;
            replaced = traits.exchange (std::move (retagged));
        }
    }
    post (std::move (newEdits));
}

void Retuner::setAudio (std::vector<float> main, double rate, std::vector<float> sideChannel)
{
    // Reads main before the next line moves it away.
    side = hasStereoSide (main, sideChannel) ? std::make_shared<std::vector<float>> (std::move (sideChannel)) : nullptr;
    currentAudio = std::make_shared<std::vector<float>> (std::move (main));
    sampleRate = rate;
    // Posts a copy of the present edits, since post replaces the member. The analysis and noise
    // phones stay as they are.
    post (*edits);
    startTraits();
}

void Retuner::setNoisePhones (std::shared_ptr<voice::retune::NoisePhones> phones)
{
    // Compares the pointers, not the contents: handing over the same object again does not start a
    // render.
    if (phones == noisePhones)
        return;
    noisePhones = std::move (phones);
    post (*edits);
}

bool Retuner::isCurrent() const
{
    const auto result = newestResult();
    // Requires an idle, unfailed state as well as a result from the present analysis object with
    // equal edits. The edits are compared by value, so an equal map in another object also counts.
    return ! rendering.load() && ! failed.load() && result != nullptr && result->isMadeFrom (currentAnalysis) && result->edits == *edits;
}

std::shared_ptr<AnalysisResult> Retuner::analysis() const { return currentAnalysis; }

std::shared_ptr<std::vector<float>> Retuner::audio() const { return currentAudio; }

void Retuner::publish (PublishKind kind, const Retuned& base, const std::vector<PlannedPiece>& plan,
                       const std::vector<Retuned::PiecePtr>& rendered, double samplesPerFrame)
{
    install (assembleRetuned (kind, base, plan, rendered, samplesPerFrame, lastPublished.get()), kind);
}

void Retuner::install (std::shared_ptr<Retuned> result, PublishKind kind)
{
    if (closing.load())
        return; // nothing is published once the Retuner closes
    // Readers take the result from newest, while lastPublished is the copy that the next partial
    // assembly fills its gaps from.
    newest.store (result);
    lastPublished = std::move (result);
    if (testHooks.published)
        testHooks.published (lastPublished, kind);
}

void Retuner::run()
{
    for (;;)
    {
        if (threadShouldExit())
            return;

        std::unique_ptr<Job> job;
        {
            const std::lock_guard<std::mutex> lock (jobMutex);
            job = std::move (pendingJob);
            // After a job that succeeds, rendering stays true until a pass finds nothing waiting.
            // Taking the job and clearing the flag in one locked step keeps a post from slipping
            // in between.
            if (job == nullptr)
                rendering = false;
        }
        if (job == nullptr)
        {
            // Wakes on a signal, or after half a second at the latest, and then checks for exit
            // and a job again.
            wakeEvent.wait (500);
            continue;
        }

        ++taken;
        rendering = true;
        progress = 0.0;
        try
        {
            runJob (*job);
        }
        catch (...)
        {
            // The previous result stays; the keys of what the piece cache
            // still holds (nothing once the job's plan took its pieces) are
            // made again next time. The job failed for good unless a newer one waits
            // (failed is set first: isCurrent reads rendering before it).
            pieceCache.forgetKeys();
            renderNextPiece = nullptr;
            {
                const std::lock_guard<std::mutex> lock (jobMutex);
                failed = pendingJob == nullptr;
                rendering = pendingJob != nullptr;
            }
            progress = 1.0;
        }

        bool waiting = false;
        {
            const std::lock_guard<std::mutex> lock (jobMutex);
            waiting = pendingJob != nullptr;
        }
        // Skipped when another job waits, as that job would soon ask for the memory again.
        if (! waiting)
            returnFreedMemory();
    }
}

void Retuner::runJob (const Job& job)
{
    auto base = makeRetuned();
    base->edits = *job.edits;

    // Nothing to render: players hear the take unchanged.
    if (job.analysis == nullptr || job.audio == nullptr || job.audio->empty() || ! (job.sampleRate > 0.0))
    {
        // Leaves madeFrom empty, so the result matches a null analysis in isCurrent. The negated
        // rate test above also catches a rate that is not a number.
        install (std::move (base), PublishKind::final);
        progress = 1.0;
        return;
    }

    const JobInput input { job.analysis, job.audio, job.side, job.sampleRate, job.noisePhones };
    const auto stopTest = [this]
    {
        if (testHooks.stopCheck)
            testHooks.stopCheck();
        return mustStop();
    };
    const auto prepared = caches.prepare (input, *job.edits, *base, stopTest);
    // An abandoned job leaves the last published result in place and does not touch the piece
    // cache.
    if (! prepared || mustStop())
        return; // abandoned: nothing is published

    const double samplesPerFrame = 0.01 * job.sampleRate;
    const PlanInputs inputs { prepared->sungHz,       prepared->targetHz, prepared->changed, prepared->vibratoKeep,
                              prepared->formantShift, prepared->gainDb,   prepared->moved };
    auto plan = planPieces (inputs, prepared->formantCurve);
    std::vector<Retuned::PiecePtr> rendered;
    // These are plain pointers into prepared, which has to outlive their use.
    const PieceChannels channels { prepared->stretchedMain.get(), prepared->take.get(), prepared->stretchedLeft.get(),
                                   prepared->stretchedRight.get() };
    pieceCache.reuse (plan, rendered, prepared->stretchedMain, channels, prepared->stereo, samplesPerFrame);
    // Published before any rendering, so that reused pieces can be heard at once and the missing
    // ranges are listed as pending.
    publish (PublishKind::partial, *base, plan, rendered, samplesPerFrame);

    const bool cancelled = renderPieces (*prepared, *base, plan, rendered);

    // A cancelled job still publishes what it finished, as a partial result with the remaining
    // ranges pending.
    publish (cancelled ? PublishKind::partial : PublishKind::final, *base, plan, rendered, samplesPerFrame);
    // Has to follow the publish, because it moves the plan away. It also runs after a cancel,
    // which hands the finished pieces to the cache for the next job.
    pieceCache.replace (std::move (plan), rendered);
    if (! cancelled)
        progress = 1.0;
}
