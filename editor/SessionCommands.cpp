// The session commands: save, save as and open of the standalone program's
// session files (".velmora", one session stream each). They act on the
// owning processor, whatever track is shown. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "editor/ReplaceQuestion.h"
#include "editor/SessionSave.h"

#include "persistence/SessionStream.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
const juce::String sessionFilter = "*.velmora";
const juce::String notSavedTitle = "Not saved";
const juce::String notSavedText = "The session could not be written to ";
const juce::String nothingOpenedTitle = "Nothing opened";
const juce::String unreadableSession = "No file of that session could be read (moved, from a newer Velmora Vocal, or not a session). "
                                       "What is open stays.";
// Shown after a failed open has been rolled back; unreadableSession is for a file refused before
// any open track was touched.
const juce::String noTrackOpened = "No file of that session could be read (moved, unreadable, or not an Velmora Vocal session). "
                                   "What was open stays.";

/** The user's documents folder (the XDG one), else the home folder. */
juce::File documentsFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    return documents.isDirectory() ? documents : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

/** How many entries of session bytes name an existing file; -1 when the
    bytes are no session this program reads whole (the session reader's own
    walk, readSessionEntries) or hold no entries. */
int openableEntries (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    std::vector<SessionEntry> entries;
    if (! readSessionEntries (in, entries) || entries.empty())
        return -1;

    int existing = 0;
    // The absolute path test comes before the File is made, as juce::File expects a full path. Of
    // three entries, one with an empty path and one whose file is missing, the count is 1.
    for (const auto& entry : entries)
        if (entry.path.isNotEmpty() && juce::File::isAbsolutePath (entry.path) && juce::File (entry.path).existsAsFile())
            ++existing;
    return existing;
}
} // namespace

// Shows no message on failure; the callers do that. sessionFile changes only after a successful
// write, so a failed save leaves the next plain save aimed at the earlier file.
bool VelmoraVocalEditor::saveSession (const juce::String& file)
{
    if (! juce::File::isAbsolutePath (file))
        return false;
    const juce::File target (file);
    const bool saved = writeSessionFile (processor, target);
    if (saved)
        sessionFile = target.getFullPathName();
    return saved;
}

void VelmoraVocalEditor::saveSessionAs (bool as)
{
    if (! processor.standalone)
        return;
    // The owning processor's take decides here, even when another track is shown.
    if (processor.takeFilePath.isEmpty())
    {
        showMessage ("Nothing to save", "Open a file first: the session keeps the files, their notes and edits, and the mix.");
        return;
    }
    // A plain save with a known session file writes straight to it; "save as", or a first save,
    // goes on to the chooser.
    if (! as && sessionFile.isNotEmpty())
    {
        saveToSessionFile();
        return;
    }

    // Without a session file the proposed name comes from the take: "Song.wav" proposes
    // "Song.velmora" in the documents folder.
    const auto startAt = sessionFile.isNotEmpty()
                             ? juce::File (sessionFile)
                             : documentsFolder().getChildFile (juce::File (processor.takeFilePath).getFileNameWithoutExtension() + ".velmora");
    launchChooser ("Save the session", startAt, sessionFilter,
                   juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::warnAboutOverwriting,
                   [this] (const juce::FileChooser& fc) { saveSessionChosen (fc.getResult()); });
}

bool VelmoraVocalEditor::saveToSessionFile()
{
    if (saveSession (sessionFile))
        return true;
    showMessage (notSavedTitle, notSavedText + juce::File (sessionFile).getFullPathName());
    return false;
}

void VelmoraVocalEditor::saveSessionChosen (const juce::File& chosen)
{
    // A cancelled chooser answers with an empty File.
    if (chosen == juce::File())
        return;
    // The extension is set after the chooser's own overwrite question, so "Song" becomes
    // "Song.velmora", a file it never asked about. askBeforeReplacing covers that case.
    const auto target = chosen.withFileExtension (".velmora");
    askBeforeReplacing (*this, chosen, target, "the session", [target] (VelmoraVocalEditor& editor) {
        if (! editor.saveSession (target.getFullPathName()))
            editor.showMessage (notSavedTitle, notSavedText + target.getFullPathName());
    });
}

void VelmoraVocalEditor::openSessionChooser()
{
    const auto startAt = sessionFile.isNotEmpty() ? juce::File (sessionFile).getParentDirectory() : juce::File();
    launchChooser ("Open a session", startAt, sessionFilter,
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [this] (const juce::FileChooser& fc) { openSessionFile (fc.getResult()); });
}

// Opens in an order that allows a way back: the bytes are loaded and checked first, then the open
// session is kept in memory, and only then are the tracks cleared and the new session read. If
// that read opens nothing, the kept session is read back.
void VelmoraVocalEditor::openSessionFile (const juce::File& chosen)
{
    if (chosen == juce::File() || ! chosen.existsAsFile())
        return;
    juce::MemoryBlock bytes;
    if (! chosen.loadFileAsData (bytes))
        return;
    // Both -1 (not a readable session) and 0 (none of its files exist) stop here, while the open
    // tracks are still untouched.
    if (openableEntries (bytes) <= 0)
    {
        showMessage (nothingOpenedTitle, unreadableSession);
        return;
    }

    // The owner is selected before clearTracks, so the editor is not showing a track that is being
    // cleared.
    selectTrack (&processor);
    juce::MemoryOutputStream snapshot (256);
    // Must be written before clearTracks, since the rollback below has no other source for the
    // open tracks.
    processor.writeSession (snapshot);

    processor.clearTracks();
    juce::MemoryInputStream in (bytes, false);
    // The earlier check only proved that a file exists; it can still fail to open as audio, so the
    // count is tested again here.
    if (processor.readSession (in) > 0)
    {
        sessionFile = chosen.getFullPathName();
        refreshTrackTabs();
        refreshOtherTracks();
        adoptAnalysis();
        return;
    }

    // Clears what the failed read may have left before the snapshot is read. sessionFile was not
    // changed on this path, so a later save still goes to the earlier session's file.
    processor.clearTracks();
    juce::MemoryInputStream again (snapshot.getData(), snapshot.getDataSize(), false);
    processor.readSession (again);
    refreshTrackTabs();
    refreshOtherTracks();
    adoptAnalysis();
    showMessage (nothingOpenedTitle, noTrackOpened);
}
