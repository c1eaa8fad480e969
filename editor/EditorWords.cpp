// The words in the editor: the "Find words" search over the words matched
// to notes, the side panel beside the roll, and the edit panel's summary
// that every edit ends with (the target notes' values, the take's
// separation, the words status, the notes to check, the first step of a new
// take, and the controls over the roll). Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "processor/VelmoraVocalProcessor.h"

#include <algorithm>

namespace
{
/** Every note of the found words, sorted, without repeats. */
std::vector<int> notesOfWords (const std::vector<WordOnNotes>& words, const std::vector<int>& found)
{
    std::vector<int> notes;
    for (const int w : found)
        for (int n = words[(size_t) w].firstNote; n <= words[(size_t) w].lastNote; ++n)
            notes.push_back (n);
    // Neighbouring words can share a note: words on notes 2 to 4 and 4 to 5 give 2, 3, 4, 4, 5.
    // std::unique drops only adjacent repeats, so sorting comes first.
    std::sort (notes.begin(), notes.end());
    notes.erase (std::unique (notes.begin(), notes.end()), notes.end());
    return notes;
}
} // namespace

void VelmoraVocalEditor::findWords()
{
    const auto key = lettersOnly (findField.getText());
    int kept = -1;
    // Remembers the word's own number, not its place among the matches, since that place can
    // shift. It must be read before the list is cleared.
    if (key == lastSearchKey && foundIndex >= 0 && foundIndex < (int) foundWords.size())
        kept = foundWords[(size_t) foundIndex];

    lastSearchKey = key;
    foundWords.clear();
    // Without letters to look for the list stays empty, and markFoundWords then clears the marks.
    if (key.isNotEmpty())
        for (size_t i = 0; i < wordsOnNotes.size(); ++i)
            if (lettersOnly (wordsOnNotes[i].text).contains (key))
                foundWords.push_back ((int) i);

    // If word 7 was current in 3, 7, 9 and the new matches are 7, 9, the index moves from 1 to 0
    // and the same word stays current.
    if (const auto at = std::find (foundWords.begin(), foundWords.end(), kept); kept >= 0 && at != foundWords.end())
    {
        // The current match stays, and so does the view.
        foundIndex = (int) (at - foundWords.begin());
        noteView.setFoundNotes (notesOfWords (wordsOnNotes, foundWords));
        lyricsPanel.foundWords = foundWords;
        lyricsPanel.currentWord = kept;
        lyricsPanel.repaint();
        return;
    }

    foundIndex = foundWords.empty() ? -1 : 0;
    markFoundWords();
}

void VelmoraVocalEditor::markFoundWords()
{
    noteView.setFoundNotes (notesOfWords (wordsOnNotes, foundWords));
    // With no valid match, -1 tells the lyrics panel that no word is current, and neither view is
    // moved.
    const int current = foundIndex >= 0 && foundIndex < (int) foundWords.size() ? foundWords[(size_t) foundIndex] : -1;
    lyricsPanel.foundWords = foundWords;
    lyricsPanel.currentWord = current;
    lyricsPanel.repaint();
    if (current >= 0)
    {
        noteView.showNote (wordsOnNotes[(size_t) current].firstNote);
        lyricsPanel.showWord (current);
    }
    repaint (0, 0, getWidth(), std::min (getHeight(), 50));
}

void VelmoraVocalEditor::showNextFoundWord()
{
    if (foundWords.empty())
        return;
    // Wraps round: after the last of three matches, index 2, comes 0 again.
    foundIndex = (foundIndex + 1) % (int) foundWords.size();
    markFoundWords();
}

void VelmoraVocalEditor::refreshWords()
{
    auto& track = *shown;
    const auto result = track.retuner->analysis();
    const bool notes = result != nullptr && ! result->notes.empty();

    editPanel.showSelection (notes ? targetNotes() : std::vector<int>(), noteView.edits, track.retuner->rendering.load(),
                             noteView.selection.empty(), scaleName (track.userKey.load()));
    // A negative pendingSeparation means none is waiting, and the result's own value is shown. The
    // second argument needs both the note probabilities and the pitch line.
    if (result != nullptr) // a separation still being decoded is shown until its notes are there
        editPanel.setSeparation (pendingSeparation >= 0.0 ? pendingSeparation : result->sensitivity,
                                 ! result->noteProbabilities.empty() && ! result->pitchLine.frames.empty());

    juce::String wordsStatus;
    if (result != nullptr)
    {
        const auto words = track.analysis.syllables();
        // The words must belong to this very result, compared by pointer; those heard for an
        // earlier analysis count as none.
        if (words != nullptr && words->result == result)
            wordsStatus = words->complete ? juce::String ("words heard") : juce::String::fromUTF8 ("hearing the words\xe2\x80\xa6");
        else
            wordsStatus = "no words yet";
    }
    const auto toCheck = std::count_if (noteView.checkReasons.begin(), noteView.checkReasons.end(),
                                        [] (const juce::String& r) { return r.isNotEmpty(); });
    editPanel.setToCheck (result != nullptr ? (int) result->notes.size() : 0, wordsStatus, (int) toCheck);
    refreshEditPanel();

    // Opens the first step once for each new take id, so later edits leave the user's step alone.
    // The id is stored first, so a refresh set off by openStep would not come back here.
    if (result != nullptr && result->id != lastStepTake)
    {
        lastStepTake = result->id;
        editPanel.openStep (0);
    }
    refreshOverlays();
}

void VelmoraVocalEditor::refreshOverlays()
{
    const auto result = shown->retuner->analysis();
    const bool notes = result != nullptr && ! result->notes.empty();
    const auto roll = noteView.getBounds();
    // Placed from the roll's corner, each from the one before: with the roll at x 0 the pill spans
    // 66 to 216 and the button starts at 224. This has to run again when the roll moves.
    toolPill.setBounds (roll.getX() + 66, roll.getY() + 34, 150, 26);
    notesButton.setBounds (toolPill.getRight() + 8, toolPill.getY(), 76, 26);
    editPanel.notesCard.setBounds (notesButton.getX(), notesButton.getBottom() + 6, 300, 170);
    toolPill.setVisible (notes);
    notesButton.setVisible (notes);
    // The card is only closed here, never opened, so notes coming back do not bring it up by
    // themselves.
    if (! notes)
        editPanel.notesCard.setVisible (false);
}

void VelmoraVocalEditor::showSidePanel (int panel)
{
    // Asking for the open panel again changes nothing; it is not a toggle.
    if (panel == sidePanel)
        return;
    sidePanel = panel;
    // Panel 1 is the edit panel and 2 the words; another number hides both. The buttons are set
    // without notification, so their own handlers are not run by this.
    wordsButton.setToggleState (panel == 2, juce::dontSendNotification);
    editButton.setToggleState (panel == 1, juce::dontSendNotification);
    lyricsPanel.setVisible (panel == 2);
    editPanel.setVisible (panel == 1);
    resized();
}
