// How audio files reach a track from the window: files dropped on it, the
// open button's text, the test whether a new take would lose work, and the
// alert for a file that cannot be opened. A drop is judged path by path
// with the processors as they stand at its turn. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "editor/DragOut.h"
#include "editor/MessageHook.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
/** The extensions a drop accepts, case ignored. m4a and caf stay accepted
    so that such a drop gets the clear "Can't open" alert. */
const juce::StringArray droppable { "wav", "aif", "aiff", "flac", "mp3", "m4a", "caf", "ogg" };

/** A second drop or click within this many milliseconds replaces the take. */
constexpr juce::uint32 confirmWindowMs = 4000;

/** The path's file name has a dot and, after its last one, an accepted extension. */
bool hasDroppableExtension (const juce::String& path)
{
    const auto name = path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    return name.containsChar ('.') && droppable.contains (name.fromLastOccurrenceOf (".", false, false), true);
}
} // namespace

bool VelmoraVocalEditor::isInterestedInFileDrag (const juce::StringArray& paths)
{
    return std::any_of (paths.begin(), paths.end(), [] (const juce::String& p) { return hasDroppableExtension (p); });
}

void VelmoraVocalEditor::filesDropped (const juce::StringArray& paths, int, int)
{
    const auto drags = dragOutFolder();
    VelmoraVocalProcessor* added = nullptr;
    for (const auto& path : paths)
    {
        if (! hasDroppableExtension (path))
            continue;
        if (juce::File::isAbsolutePath (path) && juce::File (path).isAChildOf (drags))
        {
            noteView.showHint ("Dropped back on itself: nothing replaced");
            continue;
        }
        if (! shown->standalone)
        {
            noteView.showHint ("In a DAW the take is the track: put the file on this track in the DAW (or open it in the Velmora Vocal app)");
            return;
        }
        const bool ownerHasTake = processor.takeLength.load() > 0.0;
        if (! ownerHasTake && trackHasWork())
        {
            const auto now = millisecondClock();
            if (dropTime == 0 || now - dropTime > confirmWindowMs || dropPath != path)
            {
                dropTime = now;
                dropPath = path;
                noteView.showHint ("Drop it again to replace this take: its edits, harmonies and note fixes go");
                return;
            }
            dropTime = 0;
        }
        if (ownerHasTake)
        {
            if (auto* track = processor.addTrack (path, nullptr))
                added = track;
            else
                showCantOpen (*this, path);
        }
        else if (shown->openTakeFile (path))
        {
            refreshOpenButton();
        }
        else
        {
            showCantOpen (*this, path);
        }
    }
    if (added != nullptr)
    {
        refreshTrackTabs();
        selectTrack (added);
    }
}

void VelmoraVocalEditor::refreshOpenButton()
{
    const bool pending = openClickTime != 0 && millisecondClock() - openClickTime < confirmWindowMs;
    const bool hasTake = shown->analysis.result() != nullptr || shown->takeName.isNotEmpty();
    const juce::String text = pending ? juce::String ("Click again to replace: the edits go")
                              : hasTake ? juce::String::fromUTF8 ("Replace audio\xe2\x80\xa6")
                                        : juce::String::fromUTF8 ("Open audio\xe2\x80\xa6");
    if (text == openButton.getButtonText())
        return;
    openButton.setButtonText (text);
    openButton.setTooltip (hasTake ? "Another file in place of this track's (its notes and edits go). For one more track: + Add audio"
                                   : "A file to transcribe and edit");
    resized();
}

bool VelmoraVocalEditor::trackHasWork() const
{
    auto& t = *shown;
    if (! t.retuner->currentEdits().empty())
        return true;
    bool voices = false, keptNewer = false;
    {
        const std::lock_guard<std::mutex> lock (t.stateLock);
        voices = ! t.harmonies.empty();
        keptNewer = t.keptNewerState.getSize() > 0 || t.keptCutState.getSize() > 0;
    }
    if (voices || t.history.size() > 1)
        return true;
    if (const auto analysis = t.retuner->analysis(); analysis != nullptr && (analysis->edited || analysis->hasSungTimes()))
        return true;
    return keptNewer || t.archiveIsNewer;
}

void showCantOpen (VelmoraVocalEditor& editor, const juce::String& path)
{
    MessageRequest request;
    request.title = "Can't open " + path.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false);
    // m4a is not named: this platform has no reader for it.
    request.text = "It has no audio in it, or it is in a format Velmora can't read. Try a wav, aiff, flac or mp3 with sound in it.";
    request.attachedTo = &editor;
    editormessages::show (request);
}
