// Play/stop and locate: a standalone processor moves its own transport; the
// plug-in asks the DAW first (through the ARA host's playback controller),
// then the companion device, and only when neither answers plays the take
// by itself. Message thread.

#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

void VelmoraVocalProcessor::playOrStop()
{
    if (standalone)
    {
        if (takeLength.load() <= 0.0)
            return;
        // The longest track sets the end. With tracks of 8 s and 12 s, play pressed at 11.995 s
        // starts over from 0, while at 11.9 s it resumes there.
        double longest = takeLength.load();
        {
            const juce::SpinLock::ScopedLockType lock (trackLock);
            for (auto& child : extraTracks)
                longest = std::max (longest, child->takeLength.load());
        }
        if (! ownPlaying.load() && ownPosition.load() >= longest - 0.01)
            ownPosition = 0.0;
        ownPlaying = ! ownPlaying.load();
        return;
    }

    // The link command is tried only when the DAW request was not handed over, so one press never
    // goes to both.
    const int kind = hostPlaying.load() ? 2 : 1;
    if (requestDawTransport (kind, 0.0) || sendLinkCommand (kind, 0.0))
        return;

    if (ownPlaying.load())
    {
        ownPlaying = false;
        return;
    }

    const auto r = analysis.result();
    if (r == nullptr || hostPlaying.load())
        return;

    double start = r->startTime;
    const double end = araComposed.load() ? takeStart + takeLength.load() : r->startTime + r->duration;
    // While a locate is pending the wanted place is in ownPosition, not yet in the playhead. For a
    // take from 10 s to 20 s, p = 15 starts at 15, but p = 19.97 lies in the last 50 ms and starts
    // at 10.
    const double p = locatePending.load() ? ownPosition.load() : playhead.load();
    if (start - 1e-6 <= p && p < end - 0.05)
        start = p;

    ownEnd = end;
    ownPosition = start;
    locatePending = true;
    ownPlayStart = millisecondClock();
    resetRequest = true;
    // Set last, so that an audio thread that sees the flag finds the end, position and reset
    // request in place.
    ownPlaying = true;
}

void VelmoraVocalProcessor::goTo (double seconds)
{
    ownPosition = seconds > 0.0 ? seconds : 0.0;
    resetRequest = true;
    if (standalone)
        return;

    locatePending = true;
    if (! hostPlaying.load())
        playhead = ownPosition.load();

    if (! requestDawTransport (0, seconds))
        sendLinkCommand (0, seconds);
}

bool VelmoraVocalProcessor::requestDawTransport (int kind, double seconds)
{
    ara::Renderer* renderer = getPlaybackRenderer();
    if (renderer == nullptr)
        renderer = getEditorRenderer();
    if (renderer == nullptr)
        return false;

    auto* controller = renderer->getHostPlaybackController();
    if (controller == nullptr)
        return false;

    if (kind == 1)
    {
        controller->requestStartPlayback();
        writeAraLog (*this, "asked the DAW to play");
    }
    else if (kind == 2)
    {
        controller->requestStopPlayback();
        writeAraLog (*this, "asked the DAW to stop");
    }
    else
    {
        controller->requestSetPlaybackPosition (seconds);
        writeAraLog (*this, juce::String::formatted ("asked the DAW to go to %.2f s", seconds));
    }

    forgetAraLogRepeat (*this); // the next identical request is logged again
    // True says only that the request was handed to the host, not that its transport moved.
    return true;
}

void VelmoraVocalProcessor::markChanged()
{
    {
        const std::lock_guard<std::mutex> lock (stateLock);
        // Dropped before the host is told, since a save made in answer would otherwise still find
        // the cut state. The lock is released first because the host must not be called under it.
        keptCutState.reset();
    }
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));

    ara::Renderer* renderer = getPlaybackRenderer();
    if (renderer == nullptr)
        renderer = getEditorRenderer();
    if (renderer != nullptr)
        renderer->markDocumentChanged();
}
