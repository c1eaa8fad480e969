/*
 * Holds a WAV export back until its renders are current, then writes it through the editor's write
 * functions or tells the user why not. start() allocates the wait and starts its timer; each tick
 * finds the track again by id, then either returns to keep waiting or stops the timer and deletes
 * the object. The write functions work on the editor's shown track, so a finished wait points
 * shown at its own track for the write and puts the old one back afterwards.
 */
#include "editor/WavExportTimers.h"

#include "editor/MessageHook.h"
#include "editor/VelmoraVocalEditor.h"
#include "editor/WavExportCommands.h"
#include "processor/VelmoraVocalProcessor.h"
#include "retune/HarmonyRetuner.h"

namespace
{
/** True when the newest render of the track's lead failed, or, with
    harmonies, that of one of its harmony voices. */
bool renderFailed (const VelmoraVocalProcessor& track, bool harmonies)
{
    if (track.retuner->renderFailed())
        return true;
    // Only the first count entries are looked at; without harmonies count is 0, and any_of over an
    // empty range is false.
    std::array<HarmonyRetuner*, 4> renderers {};
    const int count = harmonies ? track.activeHarmonyRenderers (renderers) : 0;
    return std::any_of (renderers.begin(), renderers.begin() + count, [] (const HarmonyRetuner* r) { return r->retuner.renderFailed(); });
}
} // namespace

// Keeps the track's id and not its pointer, since the track may be removed during the wait.
WavExportWait::WavExportWait (VelmoraVocalEditor& e, VelmoraVocalProcessor& t, Clock c)
    : editor (&e), trackId (t.instanceId), clock (c), startedAt (c())
{
    ++live;
}

WavExportWait::~WavExportWait()
{
    --live;
}

VelmoraVocalProcessor* WavExportWait::trackIfStillThere() const
{
    if (editor == nullptr)
        return nullptr;
    return editor->trackWithId (trackId);
}

void WavExportWait::tell (const juce::String& text, const juce::String& title)
{
    MessageRequest request;
    request.title = title;
    request.text = text;
    request.icon = juce::MessageBoxIconType::WarningIcon;
    editormessages::show (request);
}

// The edited take -----------------------------------------------------------

EditedWavExport::EditedWavExport (VelmoraVocalEditor& e, VelmoraVocalProcessor& t, bool harmonies, const juce::File& file, Clock c)
    : WavExportWait (e, t, c), includeHarmonies (harmonies), target (file)
{
}

EditedWavExport* EditedWavExport::start (VelmoraVocalEditor& editor, VelmoraVocalProcessor& track, bool includeHarmonies,
                                         const juce::File& target, Clock clock)
{
    return started (new EditedWavExport (editor, track, includeHarmonies, target, clock));
}

void EditedWavExport::timerCallback()
{
    auto* t = trackIfStillThere();
    if (t == nullptr)
    {
        stopTimer();
        delete this;
        return;
    }
    const bool ready = t->retuner->isCurrent() && (! includeHarmonies || t->harmoniesReady());
    // Ready outranks failed, and a failed harmony does not end a lead-only export.
    const bool failed = ! ready && renderFailed (*t, includeHarmonies);
    // timeLeft subtracts unsigned values, so a clock that wraps does no harm: from 4294967000 to
    // 704 is 1000 ms.
    if (! ready && ! failed && timeLeft())
        return;

    stopTimer();
    // Tested before ready, so even current renders are not written while the take's audio is
    // missing.
    if (t->takeAudioMissing())
    {
        tell (target.getFileName()
              + " was not written: this take's audio is not on this computer yet. Play the track through once, start to end, then save it.");
    }
    else if (ready)
    {
        auto& e = *editor;
        // writeEditedWav reads shown and dragHarmonies, so both are swapped to what was fixed at
        // the start; showing another track or changing the mode during the wait does not alter
        // this export.
        auto* shownBefore = std::exchange (e.shown, t);
        const bool modeBefore = std::exchange (e.dragHarmonies, includeHarmonies);
        const bool written = e.writeEditedWav (target).isNotEmpty();
        e.shown = shownBefore;
        e.dragHarmonies = modeBefore;
        if (! written)
            tell ("The file could not be written to " + target.getFullPathName());
    }
    else if (failed)
    {
        tell (target.getFileName() + " was not written: the edits could not be sung (the render failed). Edit again to retry, then save it.");
    }
    else
    {
        tell (target.getFileName() + " was not written: the edits were still being sung after 10 minutes. Try again once they are.");
    }
    // Must stay last: no member may be touched after it.
    delete this;
}

// Each harmony voice ----------------------------------------------------------

HarmonyWavExport::HarmonyWavExport (VelmoraVocalEditor& e, VelmoraVocalProcessor& t, const juce::File& f, const juce::String& p, Clock c)
    : WavExportWait (e, t, c), folder (f), prefix (p)
{
}

HarmonyWavExport* HarmonyWavExport::start (VelmoraVocalEditor& editor, VelmoraVocalProcessor& track, const juce::File& folder,
                                           const juce::String& prefix, Clock clock)
{
    return started (new HarmonyWavExport (editor, track, folder, prefix, clock));
}

void HarmonyWavExport::timerCallback()
{
    auto* t = trackIfStillThere();
    if (t != nullptr && t->retuner->isCurrent() && t->harmoniesReady())
    {
        stopTimer();
        auto& e = *editor;
        auto* shownBefore = std::exchange (e.shown, t);
        const auto wavs = writeHarmonyWavs (e, folder, prefix);
        e.shown = shownBefore;
        // With three voices and only the second failing, written holds two paths and the message
        // names just that harmony; with none written, the folder is reported instead.
        if (wavs.written.isEmpty())
            tell ("The file could not be written to " + folder.getFullPathName());
        else if (! wavs.notWritten.isEmpty())
            tell ("These harmonies could not be written to " + folder.getFullPathName() + ": " + wavs.notWritten.joinIntoString (", ")
                      + ". The others are there.",
                  "Some harmonies not saved");
        delete this;
        return;
    }
    const bool failed = t != nullptr && renderFailed (*t, true);
    // A removed track falls through with failed false and t null, so neither message is shown and
    // the wait just ends.
    if (t != nullptr && ! failed && timeLeft())
        return;

    stopTimer();
    if (failed)
        tell ("The harmonies were not written: they could not be sung (the render failed). Edit again to retry, then save them.");
    else if (t != nullptr)
        tell ("The harmonies were not written: they were still being sung after 10 minutes. Try again once they are.");
    delete this;
}
