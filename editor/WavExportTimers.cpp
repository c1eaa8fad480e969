#include "editor/WavExportTimers.h"

#include "core/VelmoraVocalProcessor.h"
#include "editor/MessageHook.h"
#include "editor/VelmoraVocalEditor.h"

WavExportWait::WavExportWait (VelmoraVocalEditor& e, VelmoraVocalProcessor& t, Clock c)
    : editor (&e), track (&t), clock (c), startedAt (c())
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
    const auto tracks = editor->tracks();
    return std::find (tracks.begin(), tracks.end(), track) != tracks.end() ? track : nullptr;
}

void WavExportWait::tell (const juce::String& text)
{
    MessageRequest request;
    request.title = "Not saved";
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
    if (! ready && timeLeft())
        return;

    stopTimer();
    if (t->takeAudioMissing())
    {
        tell (target.getFileName()
              + " was not written: this take's audio is not on this computer yet. Play the track through once, start to end, then save it.");
    }
    else if (ready)
    {
        auto& e = *editor;
        auto* shownBefore = std::exchange (e.shown, t);
        const bool modeBefore = std::exchange (e.dragHarmonies, includeHarmonies);
        const bool written = e.writeEditedWav (target).isNotEmpty();
        e.shown = shownBefore;
        e.dragHarmonies = modeBefore;
        if (! written)
            tell ("The file could not be written to " + target.getFullPathName());
    }
    else
    {
        tell (target.getFileName() + " was not written: the edits were still being sung after 10 minutes. Try again once they are.");
    }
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
        const bool written = ! writeHarmonyWavs (e, folder, prefix).isEmpty();
        e.shown = shownBefore;
        if (! written)
            tell ("The file could not be written to " + folder.getFullPathName());
        delete this;
        return;
    }
    if (t != nullptr && timeLeft())
        return;

    stopTimer();
    if (t != nullptr)
        tell ("The harmonies were not written: they were still being sung after 10 minutes. Try again once they are.");
    delete this;
}
