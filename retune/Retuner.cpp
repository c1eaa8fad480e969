#include "retune/Retuner.h"
#include "core/Settings.h"
#include "analysis/AnalysisResult.h"
#include "retune/Retuned.h"
#include "retune/ScaleCache.h"
#include "retune/StereoSide.h"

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
    startThread (juce::Thread::Priority::normal);
}

Retuner::~Retuner()
{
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
        pool->removeAllJobs (true, -1, &own);
    }
}

void Retuner::post (EditMap newEdits)
{
    edits.swap (newEdits);
    ++editGeneration;

    auto job = std::make_unique<Job>();
    job->analysis = currentAnalysis;
    job->audio = currentAudio;
    job->side = side;
    job->sampleRate = sampleRate;
    job->edits = edits;
    postedRecord.store (std::make_shared<const Posted> (Posted { currentAnalysis, currentAudio, side, sampleRate, edits }));

    std::unique_ptr<Job> dropped;
    {
        std::lock_guard<std::mutex> lock (jobMutex);
        dropped = std::move (pendingJob);
        pendingJob = std::move (job);
        rendering = true;
    }
    wakeEvent.signal();
}

void Retuner::setAnalysis (std::shared_ptr<AnalysisResult> analysis, std::shared_ptr<std::vector<float>> audio,
                           double rate, std::vector<float> sideChannel)
{
    if (audio == nullptr)
        audio = std::make_shared<std::vector<float>>();
    currentAnalysis = std::move (analysis);
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        analysisIdentity = { currentAnalysis, currentAnalysis != nullptr ? currentAnalysis->id : 0 };
    }
    side = hasStereoSide (*audio, sideChannel) ? std::make_shared<std::vector<float>> (std::move (sideChannel)) : nullptr;
    currentAudio = std::move (audio);
    sampleRate = rate;
    post (edits);
    startTraits();
}

void Retuner::setAnalysisAndEdits (std::shared_ptr<AnalysisResult> analysis, EditMap newEdits)
{
    currentAnalysis = std::move (analysis);
    std::shared_ptr<const Traits> replaced;
    {
        // The notes changed, the audio did not: the measured traits belong
        // to the new analysis object too.
        const std::lock_guard<std::mutex> lock (stateMutex);
        analysisIdentity = { currentAnalysis, currentAnalysis != nullptr ? currentAnalysis->id : 0 };
        if (const auto stored = traits.load())
        {
            auto retagged = std::make_shared<Traits> (*stored);
            retagged->madeFor = currentAnalysis;
            replaced = traits.exchange (std::move (retagged));
        }
    }
    post (std::move (newEdits));
}

void Retuner::setAudio (std::vector<float> main, double rate, std::vector<float> sideChannel)
{
    side = hasStereoSide (main, sideChannel) ? std::make_shared<std::vector<float>> (std::move (sideChannel)) : nullptr;
    currentAudio = std::make_shared<std::vector<float>> (std::move (main));
    sampleRate = rate;
    post (edits);
    startTraits();
}

void Retuner::setNoisePhones (std::shared_ptr<voice::retune::NoisePhones> phones)
{
    if (phones == noisePhones)
        return;
    noisePhones = std::move (phones);
    post (edits);
}

bool Retuner::isCurrent() const
{
    const auto result = newestResult();
    return ! rendering.load() && result != nullptr && result->isMadeFrom (currentAnalysis) && result->edits == edits;
}

std::shared_ptr<AnalysisResult> Retuner::analysis() const { return currentAnalysis; }

std::shared_ptr<std::vector<float>> Retuner::audio() const { return currentAudio; }

void Retuner::publish (PublishKind kind, const Retuned& base, const std::vector<PlannedPiece>& plan,
                       const std::vector<Retuned::PiecePtr>& rendered, double samplesPerFrame)
{
    install (assembleRetuned (kind, base, plan, rendered, samplesPerFrame, lastPublished.get()));
}

void Retuner::install (std::shared_ptr<Retuned> result)
{
    newest.store (result);
    lastPublished = std::move (result);
}

void Retuner::run()
{
    while (! threadShouldExit())
    {
        wakeEvent.wait (-1);

        std::unique_ptr<Job> job;
        {
            std::lock_guard<std::mutex> lock (jobMutex);
            job = std::move (pendingJob);
        }
        if (job == nullptr)
            continue;

        // The render of the job's pieces plugs in here.
        ++taken;

        std::lock_guard<std::mutex> lock (jobMutex);
        if (pendingJob == nullptr)
            rendering = false;
    }
}
