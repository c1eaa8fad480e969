#include "retune/Retuner.h"
#include "core/Settings.h"
#include "retune/Retuned.h"
#include "retune/StereoSide.h"

int Retuner::workerCountFor (bool allCores, int cores) noexcept
{
    if (allCores)
        return std::max (1, cores - 1);
    return cores / 2 < 2 ? 1 : cores / 2;
}

Retuner::Retuner() : juce::Thread ("Velmora retune")
{
    workerCount = workerCountFor (Settings::instance().getBool ("renderAllCores"), juce::SystemStats::getNumCpus());
    startThread (juce::Thread::Priority::normal);
}

Retuner::~Retuner()
{
    signalThreadShouldExit();
    wakeEvent.signal();
    stopThread (-1);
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
    side = hasStereoSide (*audio, sideChannel) ? std::make_shared<std::vector<float>> (std::move (sideChannel)) : nullptr;
    currentAudio = std::move (audio);
    sampleRate = rate;
    post (edits);
}

void Retuner::setAnalysisAndEdits (std::shared_ptr<AnalysisResult> analysis, EditMap newEdits)
{
    currentAnalysis = std::move (analysis);
    post (std::move (newEdits));
}

void Retuner::setAudio (std::vector<float> main, double rate, std::vector<float> sideChannel)
{
    side = hasStereoSide (main, sideChannel) ? std::make_shared<std::vector<float>> (std::move (sideChannel)) : nullptr;
    currentAudio = std::make_shared<std::vector<float>> (std::move (main));
    sampleRate = rate;
    post (edits);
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
    return ! rendering.load() && result != nullptr && result->madeFrom == currentAnalysis.get() && result->edits == edits;
}

std::shared_ptr<AnalysisResult> Retuner::analysis() const { return currentAnalysis; }

std::shared_ptr<std::vector<float>> Retuner::audio() const { return currentAudio; }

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
