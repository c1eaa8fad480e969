// The clip-list half of the link step: notice a new or changed clip list of
// the companion device, read and check it, log one line and start laying
// its clips as the take. Message thread (the processor's timer).

#include "link/LinkClipList.h"
#include "core/LinkFiles.h"
#include "link/LayLinkTake.h"
#include "link/LinkFolder.h"
#include "processor/ProcessorLog.h"
#include "processor/VelmoraVocalProcessor.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cmath>

namespace
{
constexpr juce::int64 maxClipListBytes = 4 * 1024 * 1024;
constexpr int maxClips = 10000;
constexpr int parseFailuresBeforeGivingUp = 5;
constexpr double timelineSeconds = 10800.0;

bool usableClipFile (const juce::String& path)
{
    return path.startsWithChar ('/') && linkfiles::isReadableRegularFile (juce::File (path));
}

juce::String sixDecimals (double value)
{
    return juce::String (value, 6);
}
} // namespace

LinkClipList linkClipsOf (const juce::var& list)
{
    LinkClipList out;
    const auto* object = list.getDynamicObject();
    if (object == nullptr)
        return out;

    const auto& tempoValue = object->getProperty ("tempo");
    out.tempo = tempoValue.isVoid() ? 120.0 : (double) tempoValue;
    const auto* clips = object->getProperty ("clips").getArray();
    if (clips == nullptr || ! std::isfinite (out.tempo) || out.tempo < 10.0 || out.tempo > 1000.0 || clips->size() > maxClips)
        return out;
    out.usable = true;

    const double secondsPerBeat = 60.0 / out.tempo;
    for (const auto& clip : *clips)
    {
        // A clip that is not an object reads as all defaults: no path.
        if ((bool) clip.getProperty ("muted", 0))
            continue;
        const auto path = clip.getProperty ("path", juce::String()).toString();
        if (path.isEmpty() || ! usableClipFile (path))
        {
            ++out.notFound;
            continue;
        }

        double start = (double) clip.getProperty ("start", 0.0) * secondsPerBeat;
        double end = (double) clip.getProperty ("end", 0.0) * secondsPerBeat;
        double marker = (double) clip.getProperty ("marker", 0.0);
        if ((bool) clip.getProperty ("warping", 0))
        {
            ++out.warped;
            marker *= secondsPerBeat;
        }
        if (! std::isfinite (start) || ! std::isfinite (end) || ! std::isfinite (marker) || marker < 0.0)
            continue;
        start = std::max (start, 0.0);
        end = std::min (end, timelineSeconds);
        if (end > start)
            out.clips.push_back ({ juce::File (path), start, end, marker });
    }
    return out;
}

juce::String linkClipSignature (double tempo, const std::vector<LinkClip>& clips)
{
    juce::String text = sixDecimals (tempo);
    for (const auto& clip : clips)
    {
        const auto facts = linkfiles::factsOf (clip.file);
        text << "|" << clip.file.getFullPathName() << "|" << juce::String (facts.size) << "|" << juce::String (facts.modified)
             << "|" << sixDecimals (clip.start) << "|" << sixDecimals (clip.end) << "|" << sixDecimals (clip.marker);
    }
    return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
}

void VelmoraVocalProcessor::pollLinkClips (const juce::File& folder)
{
    // Before the first prepareToPlay there is no rate to lay at: the list
    // stays unread until there is one.
    const double rate = captureRate.load();
    if (linkBusy || ! (rate > 0.0))
        return;
    const auto file = folder.getChildFile (juce::String (linkIdOfParameter (linkParameter->get())) + ".json");
    // Only a regular file is looked at: a FIFO there would block the read.
    const auto facts = linkfiles::factsOf (file);
    if (! facts.regular || facts.modified == linkFileTime)
        return;
    if (facts.size > maxClipListBytes)
    {
        linkFileTime = facts.modified; // not looked at again until it changes
        return;
    }

    // A list caught while the device writes it is read again on the next
    // ticks, and given up after the fifth failure in a row.
    const auto bytes = linkfiles::readRegularFile (file, maxClipListBytes);
    const auto json = bytes.has_value() ? linkfiles::parseJson (*bytes) : juce::var();
    if (json.getDynamicObject() == nullptr) // an array is no clip list either
    {
        if (++linkParseFailures >= parseFailuresBeforeGivingUp)
        {
            linkFileTime = facts.modified;
            linkParseFailures = 0;
        }
        return;
    }
    linkParseFailures = 0;
    linkFileTime = facts.modified;

    auto list = linkClipsOf (json);
    if (! list.usable)
        return;

    warpedLinkClips = list.warped;
    writeAraLog (*this, juce::String::formatted ("Velmora Link: %d clip(s) at %.2f bpm (%d warped, %d file(s) not found)",
                                                 (int) list.clips.size(), list.tempo, list.warped, list.notFound));
    forgetAraLogRepeat (*this);
    if (list.clips.empty())
        return; // the current take stays as it is

    auto signature = linkClipSignature (list.tempo, list.clips);
    linkBusy = true;
    std::function<void()> job = [this, alive = aliveFlag, clips = std::move (list.clips), rate, signature = std::move (signature)]() mutable
    { layLinkTake (this, std::move (alive), std::move (clips), rate, std::move (signature)); };
    const bool launched = launchLayJob != nullptr ? launchLayJob (std::move (job)) : linkJobs.launch (std::move (job));
    if (! launched)
    {
        // Nothing would ever clear the flag: the list is read again on the next tick.
        linkBusy = false;
        linkFileTime = 0;
    }
}
