// The two buttons that bring audio files in through a chooser: "Open audio"
// (the shown track's take; over work only at a second click within 4 s)
// and "+ Add audio" (tracks of their own). Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "processor/VelmoraVocalProcessor.h"

namespace
{
const juce::String audioFilter = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.m4a;*.caf";
constexpr juce::uint32 secondClickMs = 3999; // a second click up to 3999 ms after the first opens the chooser
} // namespace

void VelmoraVocalEditor::chooseTakeFile()
{
    if (trackHasWork())
    {
        const auto now = millisecondClock();
        if (openClickTime == 0 || now - openClickTime > secondClickMs)
        {
            openClickTime = now;
            refreshOpenButton();
            return;
        }
    }
    openClickTime = 0;
    refreshOpenButton();
    launchChooser ("Audio to transcribe", {}, audioFilter,
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::FileChooser& fc) { takeFileChosen (fc.getResult()); });
}

void VelmoraVocalEditor::takeFileChosen (const juce::File& chosen)
{
    if (chosen == juce::File() || ! chosen.existsAsFile())
        return;
    if (shown->openTakeFile (chosen.getFullPathName()))
        refreshOpenButton();
    else
        showCantOpen (*this, chosen.getFullPathName());
}

void VelmoraVocalEditor::chooseTrackFiles()
{
    launchChooser ("Audio to add as a track", {}, audioFilter,
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectMultipleItems,
                   [this] (const juce::FileChooser& fc) { trackFilesChosen (fc.getResults()); });
}

void VelmoraVocalEditor::trackFilesChosen (const juce::Array<juce::File>& chosen)
{
    juce::StringArray paths;
    for (const auto& file : chosen)
        paths.add (file.getFullPathName());
    if (! paths.isEmpty())
        filesDropped (paths, 0, 0);
}
