// Installing the take an ARA read composed, and what becomes of the notes
// and edits: the first composition that brings back the audio of the take
// saved with the project keeps them, a composition that yields the audio
// already installed keeps them (and the render's buffers), anything else is
// a new take that is analysed, the edits following their notes by time.
// Message thread.

#include "ara/ReadAraSources.h"
#include "core/OneShotJobs.h"
#include "core/SnapshotLock.h"
#include "daw/TestEnv.h"
#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
constexpr double savedStartTolerance = 0.001;   // seconds
constexpr double savedLengthTolerance = 0.05;   // seconds
constexpr size_t releaseAsideSamples = 1 << 22; // about 90 s at 48 kHz

// Lets go of channels no longer installed. Long ones that nothing else holds
// are freed on a thread of their own: giving an hour's take back to the
// system takes longer than the message thread should stall.
void release (std::shared_ptr<std::vector<float>> a, std::shared_ptr<std::vector<float>> b)
{
    const auto lastLong = [] (const std::shared_ptr<std::vector<float>>& c)
    { return c != nullptr && c.use_count() == 1 && c->size() >= releaseAsideSamples; };
    if (lastLong (a) || lastLong (b))
        launchDetached ([a = std::move (a), b = std::move (b)]() mutable
                        {
                            a.reset();
                            b.reset();
                        });
}
} // namespace

void VelmoraVocalProcessor::composeTake (AraReadResult& r)
{
    if (r.alive == nullptr || ! r.alive->load())
        return;
    araReading = false;
    araReadPending = false;
    if (! sameRegions (r.regions, requestedRegions) || r.mid == nullptr || ! (r.sampleRate > 0.0))
        return; // the answer of an older request

    // The cache is replaced, without the sources whose samples changed
    // while they were read (araRecompose, set by that change, reads them
    // again on the next tick).
    sourceAudio.clear();
    for (auto& [source, audio] : r.audio)
    {
        const auto changes = sourceChanges.find (source);
        const auto was = r.readers.find (source);
        const juce::int64 now = changes != sourceChanges.end() ? changes->second : 0;
        if (was != r.readers.end() && was->second.changes == now)
            sourceAudio.emplace (source, std::move (audio));
    }

    const double duration = (double) r.mid->size() / r.sampleRate;
    std::shared_ptr<std::vector<float>> was0, was1;
    {
        SnapshotWriteLock lock (snapshotLock);
        was0 = std::exchange (takeAudio0, r.mid);
        was1 = std::exchange (takeAudio1, r.side);
        takeRate = r.sampleRate;
        takeLength = duration;
    }

    const bool same = sameRegions (r.regions, takeRegions);
    const bool wasEmpty = takeRegions.empty();
    takeRegions = r.regions;
    stretchedClips = r.stretchedClips;
    takeStart = r.start;
    araComposed = true;
    lastComposeTime = millisecondClock();
    ++composeCount;

    // The take whose notes and edits came with the project.
    const auto current = analysis.result();
    if (wasEmpty && current != nullptr && std::abs (current->startTime - r.start) < savedStartTolerance
        && std::abs (current->duration - duration) < savedLengthTolerance)
    {
        writeAraLog (*this, "composed: the saved take's audio again (notes and edits kept)");
        // The render sings from the take's own channel 0 (it is never
        // changed), so only the side signal is copied. Installing the audio
        // with its analysis forgets the edits; they are posted again.
        auto side = r.side != nullptr ? *r.side : std::vector<float>();
        {
            const std::lock_guard<std::mutex> lock (stateLock); // a save sees the audio together with its completeness
            auto kept = retuner->currentEdits();
            retuner->setAnalysis (retuner->analysis(), r.mid, r.sampleRate, std::move (side));
            retuner->post (std::move (kept));
            takeComplete = true;
        }
        audition->request (retuner->analysis(), retuner->audio(), retuner->getSampleRate());
        release (std::move (was0), std::move (was1));
        return;
    }

    // The audio already installed: what the render holds stays the take.
    const bool hadSide = was1 != nullptr;
    if (! wasEmpty && same && r.sameAsInstalled && was0 != nullptr && was0 == r.installed.mid.lock()
        && was1 == r.installed.side.lock() && hadSide == r.installed.hasSide)
    {
        writeAraLog (*this, "composed again: the same audio (notes and edits kept)");
        {
            SnapshotWriteLock lock (snapshotLock);
            std::swap (takeAudio0, was0);
            std::swap (takeAudio1, was1);
        }
        r.mid.reset();
        r.side.reset();
        release (std::move (was0), std::move (was1)); // the new copies
        return;
    }

    // A new take: the render in play is held back until one of the new
    // analysis is published.
    {
        SnapshotWriteLock lock (snapshotLock);
        renderBypassFor = retunedInPlay != nullptr ? retunedInPlay->madeFrom : std::weak_ptr<const AnalysisResult>();
        renderBypass = true;
    }
    release (std::move (was0), std::move (was1));
    keepEdits();

    const juce::String name = r.regions.size() == 1 ? juce::String ("the clip") : juce::String ((int) r.regions.size()) + " clips";
    char line[128];
    std::snprintf (line, sizeof (line), "composed %.2f s from %.2f s at %.0f Hz; transcribing", duration, r.start, r.sampleRate);
    writeAraLog (*this, line);

    if (testEnv ("VELMORA_ARA_TEST_TRANSPORT") != nullptr)
    {
        goTo (r.start + 0.5);
        playOrStop();
    }

    bool keepsNewerState = false;
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        keepsNewerState = keptNewerState.getSize() > 0;
    }
    if (! keepsNewerState && ! archiveIsNewer)
        analysis.submit (r.mid, r.sampleRate, r.start, name);
}
