/*
 * Turns the latest note request into a rendered clip on a background thread. startNote leaves a
 * job in a single slot and wakes run, which takes it together with the current take, renders it
 * outside the lock and publishes the clip through the ring. A take has to be handed over with
 * request first, or the job yields no clip.
 */
#include "processor/Audition.h"

#include "core/AnalysisResult.h"
#include "retune/PitchFrames.h"

#include <cmath>
#include <limits>

namespace
{
constexpr int kIdleWaitMs = 200;
}

Audition::Audition() : juce::Thread ("Velmora audition") {}

Audition::~Audition()
{
    signalThreadShouldExit();
    // run waits on this event, which stopThread does not signal; without it the exit would be
    // noticed only when the idle wait times out.
    wake.signal();
    stopThread (-1);
    // The ring's clips, the cache and a pending request go with the members.
}

void Audition::request (std::shared_ptr<AnalysisResult> analysis, std::shared_ptr<std::vector<float>> audio, double rate)
{
    playing.store (false);
    analysisCopy = analysis;
    audioCopy = audio;
    rateCopy = rate;
    {
        const std::lock_guard<std::mutex> lock (requestLock);
        std::swap (sourceAnalysis, analysis);
        std::swap (sourceAudio, audio);
        sourceRate = rate;
    }
    // The replaced take is released here, outside the lock.
}

void Audition::startNote (int noteIndex, const NoteEdit& edit)
{
    // Pressing note 4 gives serial 1, and a changed edit while it is held keeps 1; releasing it
    // and pressing it again gives 2.
    if (! playing.load() || noteIndex != lastNote)
        serial.store (++requestCount);
    lastNote = noteIndex;

    auto job = std::make_unique<Request>();
    job->note = noteIndex;
    job->edit = edit;
    job->serial = serial.load();
    {
        const std::lock_guard<std::mutex> lock (requestLock);
        std::swap (pendingRequest, job);
    }
    // Set only now because the test at the top needs the state from before this call.
    playing.store (true);
    wake.signal();
}

void Audition::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<Request> job;
        std::shared_ptr<AnalysisResult> analysis;
        std::shared_ptr<std::vector<float>> audio;
        double rate = 0.0;
        {
            const std::lock_guard<std::mutex> lock (requestLock);
            // The swap empties the slot, so a job is rendered once. The shared pointers copied
            // with it keep this take alive through the render even if request replaces it
            // meanwhile.
            std::swap (job, pendingRequest);
            analysis = sourceAnalysis;
            audio = sourceAudio;
            rate = sourceRate;
        }
        if (job == nullptr)
        {
            wake.wait (kIdleWaitMs);
            continue;
        }
        try
        {
            if (auto clip = renderRequest (*job, analysis, audio.get(), rate))
                publish (std::move (clip));
        }
        catch (const std::exception&)
        {
            // A clip that cannot be rendered is not heard; the mixer keeps what it had.
        }
    }
}

std::unique_ptr<AuditionClip> Audition::renderRequest (const Request& job, const std::shared_ptr<AnalysisResult>& analysis,
                                                       const std::vector<float>* audio, double rate)
{
    if (analysis == nullptr || audio == nullptr || audio->empty() || ! (rate > 0.0) || job.note < 0
        || (size_t) job.note >= analysis->notes.size())
        return nullptr;

    // The pitch frames of the whole take, made again only for another
    // analysis or another take length.
    const double frames = std::floor ((double) audio->size() / (rate * 0.01)) + 1.0;
    // One frame per 10 ms plus one: 96000 samples at 48 kHz give 201. The negated test also
    // refuses NaN.
    if (! (frames <= (double) std::numeric_limits<int>::max()))
        return nullptr;
    // The address alone is not enough, since a new analysis can be allocated where a freed one
    // was; the weak pointer rules that out.
    const bool cached = cachedAnalysisPointer == analysis.get() && ! cachedAnalysis.expired()
                        && pitchFramesCache.size() == (size_t) frames;
    if (! cached)
    {
        pitchFramesCache = pitchFramesOf (*analysis, (int) frames);
        cachedAnalysis = analysis;
        cachedAnalysisPointer = analysis.get();
    }
    return renderAuditionClip (*analysis, *audio, rate, pitchFramesCache, job.note, job.edit, job.serial, scratch);
}

bool Audition::isMarked (const AuditionClip* clip) const noexcept
{
    for (const auto& mark : clipsInUse)
        if (mark.load() == clip)
            return true;
    return false;
}

void Audition::publish (std::unique_ptr<AuditionClip> clip)
{
    const AuditionClip* newest = newestClip.load();
    for (int tries = 0; tries < ringSize; ++tries)
    {
        ringIndex = (ringIndex + 1) % ringSize;
        auto& slot = clipRing[(size_t) ringIndex];
        if (slot != nullptr && (slot.get() == newest || isMarked (slot.get())))
            continue;
        // newestClip moves on before the swapped-out clip is destroyed at the return. If no slot
        // is free, the new clip is dropped and the newest stays.
        std::swap (slot, clip);
        newestClip.store (slot.get());
        return; // the clip the slot held before goes here
    }
}
