// The WAV save commands of the Drag menu and the writes they end in (also
// used by the drag-out). Message thread.

#include "editor/WavExportCommands.h"

#include "editor/ExportNames.h"
#include "editor/ReplaceQuestion.h"
#include "editor/VelmoraVocalEditor.h"
#include "editor/WavExportTimers.h"
#include "persistence/WavExport.h"
#include "processor/VelmoraVocalProcessor.h"

// The harmony mix is rendered only when dragHarmonies is set and the track has voices; otherwise
// the take render is written. A failed render skips the write, and either failure returns an empty
// string, which EditedWavExport reads as not written.
juce::String VelmoraVocalEditor::writeEditedWav (const juce::File& file)
{
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    const bool rendered = dragHarmonies && voicesOf (*shown).size() > 0
                              ? renderHarmoniesForExport (*shown, buffer, rate, false)
                              : renderTakeForExport (*shown, buffer, rate);
    return rendered && writeWavFile (file, buffer, rate) ? file.getFullPathName() : juce::String();
}

HarmonyWavs writeHarmonyWavs (VelmoraVocalEditor& editor, const juce::File& folder, const juce::String& prefix)
{
    auto& track = *editor.shown;
    const auto voices = voicesOf (track);
    HarmonyWavs wavs;
    // Checked before the folder is made, so a call with nothing to write leaves no empty folder
    // behind.
    if (voices.empty() || ! track.harmoniesReady())
        return wavs;

    // A failure here does not return early: the loop still runs, so each voice ends up in
    // notWritten.
    const bool folderMade = folder.createDirectory().wasOk();
    for (size_t v = 0; v < voices.size(); ++v)
    {
        // Names count from 1 while the render takes the index from 0: v = 1 is "harmony 2".
        const auto number = juce::String ((int) v + 1);
        const auto interval = harmonyIntervalName (voices[v].interval);
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        // Picks a name not yet in use, so a file already in the folder is kept.
        const auto file = folder.getNonexistentChildFile (prefix + " (harmony " + number + ", " + interval + ")", ".wav", false);
        if (folderMade && renderHarmonyVoiceForExport (track, (int) v, buffer, rate) && writeWavFile (file, buffer, rate))
            wavs.written.add (file.getFullPathName());
        else
            wavs.notWritten.add ("harmony " + number + " (" + interval + ")");
    }
    return wavs;
}

void VelmoraVocalEditor::saveWavAs()
{
    const auto result = shown->retuner->analysis();
    if (result == nullptr)
        return;
    const auto name = takeBaseName (result->name);

    // A single voice falls through to the one-file save below, which writes the mix while
    // dragHarmonies is set.
    if (dragHarmonies && dragAllHarmonies && voicesOf (*shown).size() >= 2)
    {
        const auto prefix = "Velmora Vocal - " + name;
        launchChooser ("Save each harmony as a WAV file (pick a folder)", desktopFolder(), {},
                       juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                       [this, prefix] (const juce::FileChooser& fc) { exportHarmonyWavs (fc.getResult(), prefix); });
        return;
    }
    launchChooser ("Save the singing as edited", desktopFolder().getChildFile ("Velmora Vocal - " + name + " (edited).wav"), "*.wav",
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting,
                   [this] (const juce::FileChooser& fc) { exportEditedWav (fc.getResult()); });
}

void VelmoraVocalEditor::exportEditedWav (const juce::File& chosen)
{
    // A cancelled chooser hands back an empty File.
    if (chosen == juce::File())
        return;
    // "take.aiff" becomes "take.wav", a file the chooser's own overwrite warning did not cover, so
    // both names go to askBeforeReplacing.
    const auto target = chosen.withFileExtension ("wav");
    askBeforeReplacing (*this, chosen, target, "the singing", [target] (VelmoraVocalEditor& editor) {
        EditedWavExport::start (editor, *editor.shown, editor.dragHarmonies, target, editor.millisecondClock);
    });
}

void VelmoraVocalEditor::exportHarmonyWavs (const juce::File& chosenFolder, const juce::String& prefix)
{
    if (chosenFolder == juce::File())
        return;
    // The folder is only named here; writeHarmonyWavs makes it once the wait ends, so a wait that
    // gives up leaves none.
    HarmonyWavExport::start (*this, *shown, chosenFolder.getNonexistentChildFile (prefix + " (harmonies)", {}, false), prefix,
                             millisecondClock);
}
