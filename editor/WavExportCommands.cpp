// The WAV save commands of the Drag menu and the writes they end in (also
// used by the drag-out). Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "core/VelmoraVocalProcessor.h"
#include "editor/ExportNames.h"
#include "editor/WavExportTimers.h"
#include "persistence/WavExport.h"

juce::String VelmoraVocalEditor::writeEditedWav (const juce::File& file)
{
    juce::AudioBuffer<float> buffer;
    double rate = 0.0;
    const bool rendered = dragHarmonies && voicesOf (*shown).size() > 0
                              ? renderHarmoniesForExport (*shown, buffer, rate, false)
                              : renderTakeForExport (*shown, buffer, rate);
    return rendered && writeWavFile (file, buffer, rate) ? file.getFullPathName() : juce::String();
}

juce::StringArray writeHarmonyWavs (VelmoraVocalEditor& editor, const juce::File& folder, const juce::String& prefix)
{
    auto& track = *editor.shown;
    const auto voices = voicesOf (track);
    juce::StringArray written;
    if (voices.empty() || ! track.harmoniesReady() || ! folder.createDirectory())
        return written;

    for (size_t v = 0; v < voices.size(); ++v)
    {
        if (track.retuner->analysis() == nullptr || ! track.harmoniesReady())
            continue;
        juce::AudioBuffer<float> buffer;
        double rate = 0.0;
        if (! renderHarmonyVoiceForExport (track, (int) v, buffer, rate))
            continue;
        const auto file = folder.getNonexistentChildFile (
            prefix + " (harmony " + juce::String ((int) v + 1) + ", " + harmonyIntervalName (voices[v].interval) + ")", ".wav", false);
        if (writeWavFile (file, buffer, rate))
            written.add (file.getFullPathName());
    }
    return written;
}

void VelmoraVocalEditor::saveWavAs()
{
    const auto result = shown->retuner->analysis();
    if (result == nullptr)
        return;
    const auto name = takeBaseName (result->name);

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
    if (chosen == juce::File())
        return;
    EditedWavExport::start (*this, *shown, dragHarmonies, chosen.withFileExtension ("wav"), millisecondClock);
}

void VelmoraVocalEditor::exportHarmonyWavs (const juce::File& chosenFolder, const juce::String& prefix)
{
    if (chosenFolder == juce::File())
        return;
    HarmonyWavExport::start (*this, *shown, chosenFolder.getNonexistentChildFile (prefix + " (harmonies)", {}, false), prefix,
                             millisecondClock);
}
