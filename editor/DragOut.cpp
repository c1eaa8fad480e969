// The drag chips' providers, the Drag menu and the question after a harmony
// drag. Message thread.

#include "editor/DragOut.h"

#include "core/LinkFiles.h"
#include "editor/ExportNames.h"
#include "editor/HarmonyCommands.h"
#include "editor/History.h"
#include "editor/MessageHook.h"
#include "editor/MidiCommands.h"
#include "editor/VelmoraVocalEditor.h"
#include "editor/WavExportCommands.h"
#include "persistence/WavExport.h"
#include "processor/VelmoraVocalProcessor.h"

#include <unistd.h>

namespace
{
/** The base of the track's file names: the take's name, else fallback. */
juce::String dragBase (VelmoraVocalProcessor& track, const char* fallback)
{
    const auto result = track.analysis.result();
    return result != nullptr ? takeBaseName (result->name) : juce::String (fallback);
}

/** The DAW's name of the track made legal, and " - "; empty without a name. */
juce::String dragPrefix (const VelmoraVocalProcessor& track)
{
    // Without a name the separator goes too, so the file name starts at the base. A track called
    // "Lead/Vox" gives "LeadVox - ", because a slash cannot stand in a file name.
    return track.trackName.isEmpty() ? juce::String() : juce::File::createLegalFileName (track.trackName) + " - ";
}

/** An undo step of the track as it stands (its lead's notes and edits, the
    published words, no selection). */
void addUndoStep (VelmoraVocalProcessor& track)
{
    // The words come from what the track has published, the notes and edits from its retuner, so
    // call this after the change it is to record.
    HistoryEntry step;
    step.analysis = track.retuner->analysis();
    step.words = track.analysis.syllables();
    step.edits = track.retuner->currentEdits();
    recordHistoryStep (track, std::move (step));
}

const char* const missingAudioHint = "Play the track through once first: this take's audio is not here yet, so there is nothing to drag";

/** Says why nothing is dragged when the drag folder is refused. */
void showDragFolderRefused (NoteView& view)
{
    view.showHint ("Nothing dragged: " + dragOutFolder().getFullPathName()
                   + " is not your own private folder (another user's, open to others or a link); remove it and drag again");
}
} // namespace

juce::File dragOutFolder()
{
    // One folder per user: in the shared temporary folder another user could
    // make a fixed name first, or put a symlink there to somewhere else.
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("Velmora Vocal drags-" + juce::String ((juce::int64) ::geteuid()));
}

juce::File freeDragFile (const juce::String& name, const juce::String& extension)
{
    // Checked again for each drag, since the folder can be removed or replaced while the program
    // runs. Callers compare the result with an empty File and show the refusal themselves.
    if (! linkfiles::makePrivateFolder (dragOutFolder()))
        return {};
    // This picks a name and creates nothing; the name counts as taken only once the caller has
    // written there, so write before asking for the next one.
    return dragOutFolder().getNonexistentChildFile (name, extension, false);
}

void VelmoraVocalEditor::connectDragChips()
{
    // The chips call these when a drag needs its files, so each drag writes the track shown at
    // that moment, not the one shown when the chips were connected.
    midiChip.fileToDrag = [this] { return midiDragFile(); };
    midiChip.onArrow = [this] { showMidiMenu(); };
    audioChip.fileToDrag = [this] { return wavDragFile(); };
    audioChip.filesToDrag = [this] { return dragFiles(); };
    audioChip.onDragEnd = [this] { afterAudioDrag(); };
    audioChip.onArrow = [this] { showDragMenu(); };
}

juce::String VelmoraVocalEditor::midiDragFile()
{
    // A track named "Lead" with the take "verse.wav" gives "Lead - verse.mid", or "Lead -
    // notes.mid" before there is an analysis.
    const auto file = freeDragFile (dragPrefix (*shown) + dragBase (*shown, "notes"), ".mid");
    if (file == juce::File())
    {
        showDragFolderRefused (noteView);
        return {};
    }
    return writeMidiFile (*this, file);
}

juce::String VelmoraVocalEditor::wavDragFile()
{
    // Tested before a name is chosen, so a drag without audio does not even make the folder.
    if (shown->takeAudioMissing())
    {
        noteView.showHint (missingAudioHint);
        return {};
    }

    const auto voices = voicesOf (*shown);
    // The suffix follows the voices there are, not the mode alone: with harmonies chosen but no
    // voice left it stays " (edited)", one voice adds its interval, and two or more give "
    // (harmonies)".
    juce::String suffix = " (edited)";
    if (dragHarmonies && voices.size() == 1)
        suffix = " (harmony, " + harmonyIntervalName (voices.front().interval) + ")";
    else if (dragHarmonies && voices.size() > 1)
        suffix = " (harmonies)";

    const auto file = freeDragFile (dragPrefix (*shown) + dragBase (*shown, "take") + suffix, ".wav");
    if (file == juce::File())
    {
        showDragFolderRefused (noteView);
        return {};
    }
    return writeEditedWav (file);
}

juce::StringArray VelmoraVocalEditor::dragFiles()
{
    // Without a voice, this mode falls through to the single file below.
    if (dragHarmonies && dragAllHarmonies && ! voicesOf (*shown).empty())
    {
        if (shown->takeAudioMissing())
        {
            noteView.showHint (missingAudioHint);
            return {};
        }
        const auto name = dragPrefix (*shown) + dragBase (*shown, "take");
        // The empty extension asks for a folder name. Only the folder carries the suffix; the
        // voices' files are named from the plain name handed to writeHarmonyWavs.
        const auto folder = freeDragFile (name + " (harmonies)", {});
        if (folder == juce::File())
        {
            showDragFolderRefused (noteView);
            return {};
        }
        const auto wavs = writeHarmonyWavs (*this, folder, name);
        if (wavs.written.isEmpty() || ! wavs.notWritten.isEmpty())
        {
            // Made for this drag. A drag holds every voice or none: the
            // receiving program would take some of them for the whole set.
            folder.deleteRecursively();
            if (! wavs.notWritten.isEmpty())
                noteView.showHint ("These harmonies could not be written, so nothing was dragged: " + wavs.notWritten.joinIntoString (", "));
            return {};
        }
        return wavs.written;
    }

    juce::StringArray paths;
    // An empty path means wavDragFile gave up. The file is also looked for on disk, so the list
    // never names one that was not written.
    if (const auto path = wavDragFile(); path.isNotEmpty() && juce::File (path).existsAsFile())
        paths.add (path);
    return paths;
}

void VelmoraVocalEditor::afterAudioDrag()
{
    if (! dragHarmonies)
        return;
    const auto voices = voicesOf (*shown);
    // Also true for an empty list, so the question is asked only while at least one voice can
    // still be heard here.
    if (std::none_of (voices.begin(), voices.end(), [] (const HarmonyVoice& v) { return ! v.muted; }))
        return;

    const bool one = voices.size() == 1;
    MessageRequest request;
    request.icon = juce::MessageBoxIconType::InfoIcon;
    request.title = one ? "The harmony is on a track of its own" : "The harmonies are on tracks of their own";
    request.text = juce::String (one ? "If you dropped it in the DAW, it plays from there too. Mute it here, so it is not heard twice?"
                                     : "If you dropped them in the DAW, they play from there too. Mute them here, so they are not heard twice?")
                   + "\n\n(Unmute them on the Harmony step any time.)";
    request.buttons = { one ? "Mute it here" : "Mute them here", "Keep them" };
    request.attachedTo = this;
    // The answer may come after the user has switched tracks: it mutes the
    // track that was dragged, when that is still one of the editor's.
    request.answered = [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this), draggedId = shown->instanceId] (int result) {
        // The answer comes later, when the window may be closed; the safe pointer is then null and
        // must be tested before anything else. Only result 1 mutes, any other answer leaves the
        // voices alone.
        if (safe == nullptr || result != 1)
            return;
        auto* dragged = safe->trackWithId (draggedId);
        if (dragged == nullptr)
            return;
        // Counted anew, as voices may have been added or removed while the question stood open.
        // Only the last change asks for an undo step: with three voices, 0 and 1 pass false and 2
        // passes true, so the mutes are not recorded one by one.
        const auto count = (int) voicesOf (*dragged).size();
        for (int i = 0; i < count; ++i)
            safe->changeHarmonyVoiceOf (*dragged, i, [] (HarmonyVoice& v) { v.muted = true; }, i == count - 1);
        safe->repaint();
    };
    editormessages::show (request);
}

juce::PopupMenu VelmoraVocalEditor::dragMenu()
{
    const auto voices = voicesOf (*shown).size();
    juce::PopupMenu menu;
    // With no voices there is nothing to choose between, and the menu holds the save command
    // alone.
    if (voices > 0)
    {
        menu.addSectionHeader ("Drag");
        menu.addItem (singingItem, "The singing as edited", true, ! dragHarmonies);
        menu.addItem (harmoniesMixedItem, voices == 1 ? "The harmony alone" : "The harmonies alone, mixed", true,
                      dragHarmonies && ! dragAllHarmonies);
        if (voices >= 2)
            menu.addItem (eachHarmonyItem, "Each harmony alone, a file each", true, dragHarmonies && dragAllHarmonies);
        menu.addSeparator();
    }
    const char* save = "Save as WAV file...";
    // The each-voice wording needs two voices, like its menu entry; with one voice the label falls
    // to the next case, and with none it stays the plain one.
    if (dragHarmonies && dragAllHarmonies && voices >= 2)
        save = "Save each harmony as a WAV file...";
    else if (dragHarmonies && voices > 0)
        save = "Save the harmonies as WAV file...";
    menu.addItem (saveWavItem, save);
    return menu;
}

void VelmoraVocalEditor::showDragMenu()
{
    audioChip.showMenu (dragMenu(), [this] (int item) { dragMenuChosen (item); });
}

void VelmoraVocalEditor::dragMenuChosen (int item)
{
    switch (item)
    {
        case singingItem: setDragMode (DragMode::singingAsEdited); break;
        case harmoniesMixedItem: setDragMode (DragMode::harmoniesMixed); break;
        case eachHarmonyItem: setDragMode (DragMode::eachHarmony); break;
        case saveWavItem: saveWavAs(); break;
        default: break;
    }
}

void VelmoraVocalEditor::changeHarmonyVoiceOf (VelmoraVocalProcessor& track, int index,
                                               const std::function<void (HarmonyVoice&)>& change, bool record)
{
    // The shown track goes through the editor's own command. Another track is changed directly,
    // and its undo step is built from that track's state rather than from the note view.
    if (&track == shown)
    {
        changeHarmonyVoice (index, change, record);
        return;
    }
    // The change stands first in the condition so that it runs even when record is false; a step
    // is added only if it also reported success.
    if (changeVoiceOf (track, index, change) && record)
        addUndoStep (track);
}
