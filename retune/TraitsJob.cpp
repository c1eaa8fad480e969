/*
 * Queues the voice traits computation as a pool job and tells whether a given job was queued by a
 * given Retuner. The analysis, audio, rate and a fresh sequence number are captured at queueing
 * time, so later changes of the current ones don't reach a waiting job.
 */
#include "retune/Retuner.h"
#include "core/AnalysisResult.h"
#include "retune/PitchFrames.h"
#include "retune/VoiceTraits.h"

#include <algorithm>
#include <limits>

Retuner::TraitsJob::TraitsJob (Retuner& queuedBy, std::function<JobStatus()> work)
    : juce::ThreadPoolJob ("Velmora traits"), owner (&queuedBy), body (std::move (work))
{
}

juce::ThreadPoolJob::JobStatus Retuner::TraitsJob::runJob()
{
    return body();
}

bool isOwnTraitsJob (const Retuner& retuner, const juce::ThreadPoolJob* job) noexcept
{
    const auto* traitsJob = dynamic_cast<const Retuner::TraitsJob*> (job);
    return traitsJob != nullptr && traitsJob->owner == &retuner;
}

void Retuner::startTraits()
{
    if (currentAnalysis == nullptr || currentAudio == nullptr || currentAudio->empty() || ! (sampleRate > 0.0))
        return;

    auto body = [this, analysis = std::shared_ptr<const AnalysisResult> (currentAnalysis), audio = currentAudio,
                 rate = sampleRate, sequence = ++traitsQueued]
    {
        // These are the Retuner's own members, reached through this, so it must outlive the job.
        const voice::retune::TraitsJobTarget target { closing, stateMutex, analysisIdentity, traitsStored, traits };
        const auto frames = voice::retune::traitsFrameCount ((int64_t) audio->size(), rate);
        const auto pitch = pitchFramesOf (*analysis, (int) std::min<int64_t> (frames, std::numeric_limits<int>::max()));
        return voice::retune::traitsJobBody (target, analysis, *audio, rate, sequence, pitch);
    };
    // The true hands ownership to the pool, which deletes the job when it finishes.
    sharedPool().addJob (new TraitsJob (*this, std::move (body)), true);
}
