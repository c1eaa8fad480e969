// The texts that say what a track waits for: the title and body of an
// empty roll in the plug-in (by the track's ARA state and the host) and the
// header's status line (the analysis status, a failed render, the routing
// hints and the counts of warped and stretched clips). Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "processor/VelmoraVocalProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The kinds studioOne and other have no advice of their own: they leave the switch and get the
// general sentence at its end. emptyRollTexts shows the result as a body under a title ending in a
// colon, so a text must read on from it.
juce::String dawBounceHint (const DawHost& host)
{
    switch (host.kind)
    {
        case DawHost::Kind::abletonLive:
            return "Live Suite: Velmora Link on the master (Max for Live), nothing to play; else right-click the track, Freeze Track, then Unfreeze";
        case DawHost::Kind::logic:
            return "Logic: select the region, Track > Bounce in Place (Ctrl B), then delete the bounce";
        case DawHost::Kind::flStudio:
            return "FL Studio: route the vocal clip's channel to this mixer insert and play it through once in SONG mode";
        case DawHost::Kind::reaper:
            return "REAPER: select the item, Shift+E (its take FX chain), add Velmora Vocal there: ARA, nothing to play";
        case DawHost::Kind::cubaseOrNuendo:
            return "Cubase: select the event, Audio > Extensions > Velmora Vocal (ARA: nothing to play); or Edit > Render in Place";
        case DawHost::Kind::studioOne:
        case DawHost::Kind::other:
            break;
    }
    return "bounce in place, freeze, or export the track";
}

// Decides in order: the ARA states, which return at once, then the host, and last the no-audio
// hint, which can take over the title. shown must point to a track.
std::pair<juce::String, juce::String> VelmoraVocalEditor::emptyRollTexts()
{
    auto& track = *shown;
    // 0: not bound to ARA; 1: bound with neither flag set; 2: reading; 3: composed. araComposed is
    // tested first, so a track with both flags set counts as 3. States 2 and 3 share one text
    // below.
    const int araState = ! track.isBoundToARA() ? 0 : track.araComposed.load() ? 3 : track.araReading ? 2 : 1;
    juce::String title = "Play the track in your DAW";
    juce::String body = "Its take is heard as it plays (with ARA: handed over by the DAW)";

    if (araState == 1)
    {
        title = "Connected through ARA: waiting for the DAW to hand over the clip";
        body = host.kind == DawHost::Kind::reaper ? "in REAPER only on the item's take FX: select the item, Shift+E, add it there (not on the track)"
               : host.kind == DawHost::Kind::cubaseOrNuendo ? "select the vocal event, then Audio > Extensions > Velmora Vocal"
                                                            : "the audio region on this track";
        return { title, body };
    }
    if (araState >= 2)
        return { "Reading the clip the DAW handed over (ARA)", {} };

    if (host.kind == DawHost::Kind::abletonLive)
    {
        title = "Live: put Velmora Link on the master track, nothing to play";
        body = "without Max for Live: right-click the track, Freeze Track, then Unfreeze Track";
    }
    else if (host.kind == DawHost::Kind::studioOne || host.path.contains ("Studio Pro"))
    {
        // The path is tested besides the kind, so a host with "Studio Pro" in its path gets this
        // advice even when its kind is other, instead of the bounce hint.
        title = "Drag Velmora Vocal from the browser onto the vocal event";
        body = "not on an insert: there it hears the track only as it plays";
    }
    else if (host.path.contains ("LUNA.app"))
    {
        title = "LUNA: on the vocal track, WARP > ARA > Velmora Vocal";
        body = "not on an insert; not in that menu? Settings > Manage Plugins, rescan it (VST3)";
    }
    else if (host.kind == DawHost::Kind::cubaseOrNuendo)
    {
        title = "Cubase: select the vocal event, then Audio > Extensions > Velmora Vocal";
        body = "not on an insert: there it hears the track only as it plays (take it off the insert)";
    }
    else
    {
        title = "Play the track once, or render it offline to have it in seconds:";
        body = dawBounceHint (host);
    }

    // The hint becomes the title. A title ending in a colon only introduces its body, so that body
    // stays: in Logic, the bounce sentence. Any other title is itself the advice and replaces the
    // body: in Cubase "select the vocal event" moves down and the remark about inserts goes.
    if (const auto noAudio = track.noAudioHint(); noAudio.isNotEmpty())
    {
        if (! title.endsWith (":"))
            body = title;
        title = noAudio;
    }
    return { title, body };
}

namespace
{
/** Appends " · " (when text is not empty), n and " clip is" / " clips are", then what. */
void appendClipCount (juce::String& text, int n, const char* what)
{
    if (n <= 0)
        return;
    if (text.isNotEmpty())
        text << juce::String::fromUTF8 (" \xc2\xb7 ");
    text << n << (n == 1 ? " clip is" : " clips are") << what;
}
} // namespace

// The first condition that holds wins: no audio, failed render, device output, stalled playback.
// These return alone, without the analysis status; the clip counts are appended to it only when
// none holds.
juce::String VelmoraVocalEditor::statusLine()
{
    auto& track = *shown;
    auto& analysis = track.analysis;
    juce::String base;
    {
        // Both texts are compared and copied under the analysis mutex, which is released before
        // the calls below. A status equal to resultStatus leaves base empty.
        const std::lock_guard<std::mutex> lock (analysis.mutex);
        if (analysis.statusText.isEmpty() || analysis.statusText != analysis.resultStatus)
            base = analysis.statusText;
    }

    if (const auto noAudio = track.noAudioHint(); noAudio.isNotEmpty() && ! analysis.busy.load())
        return noAudio;

    if (track.retuner->renderFailed())
        return "The edits could not be sung (the render failed): edit again to retry";

    if (track.deviceOutOpen.load())
        return "Playing straight to " + track.deviceOutName + " (the system's default output, not the DAW's)";
    if (track.ownPlaybackStalled())
        return "Select the track in the DAW to hear it here (a standing DAW sends audio only to the selected track)";

    // With an empty base, 1 warped and 2 stretched clips give "1 clip is warped ... · 2 clips are
    // stretched ...".
    appendClipCount (base, track.warpedLinkClips, " warped in Live: laid as recorded (Warp off, or consolidate it, for it to match)");
    appendClipCount (base, track.stretchedClips, " stretched in the DAW: heard here at the speed sung (unstretch it, or bounce it first)");
    return base;
}
