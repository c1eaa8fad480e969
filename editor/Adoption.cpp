// The adoption of what the shown track's Analysis publishes: its newest
// result, its syllables and its status reach the note view, the strips
// under the roll, the overview, the words panel, the search and the edit
// panel's summary in one pass. Each view is handed only what differs from
// what it holds, so adopting the same result again rebuilds neither the
// strips' pictures nor the lanes. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "core/NoteSet.h"
#include "editor/NoteChecks.h"
#include "processor/VelmoraVocalProcessor.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr double longestFittedTake = 12.0; // seconds of notes shown whole; a longer take opens on its first 12 s

/** Whether result is there and holds notes. */
bool hasNotes (const AnalysisResult* result)
{
    return result != nullptr && ! result->notes.empty();
}
} // namespace

void VelmoraVocalEditor::adoptAnalysis()
{
    auto& track = *shown;

    // What is adopted: the timer compares the next publication with it.
    adoptedResult = track.analysis.result();
    adoptedWords = track.analysis.syllables();
    adoptedStatus = track.analysis.status();
    const auto& result = adoptedResult;

    const bool newTake = ! keepView && result != nullptr && (noteView.analysis == nullptr || noteView.analysis->name != result->name);

    // The note view. The same note set published again (with the take's
    // pictures, or where a moved region now starts) keeps the gesture under
    // way and the chosen harmony note; other notes end both, as their note
    // indices would name other notes.
    if (result != noteView.analysis)
    {
        noteView.retunedLine.clear();
        noteView.sungHz.clear();
        noteView.sungHzFrom.clear();
        noteView.timeMap = result != nullptr ? timeMapOf (*result) : TimeMap {};
        noteView.linesBuilt = false;
        if (result == nullptr || noteView.analysis == nullptr || ! sameNoteSet (*noteView.analysis, *result))
        {
            if (noteView.dragMode != 0)
                noteView.finishDrag (false);
            noteView.forgetHarmonyNote();
        }
    }
    noteView.analysis = result;
    noteView.hoverNote = -1;
    noteView.checkReasons.clear();
    if (result != nullptr)
        noteView.checkReasons = checkReasonsOf (*result);
    noteView.rebuildLines();
    noteView.findClashes();
    if (newTake)
        fitViewToTake (*result);
    noteView.repaint();
    keepView = false;

    // The strips under the roll, only for a result they do not hold yet.
    if (result != spectrumStrip.analysis)
    {
        spectrumStrip.analysis = result;
        spectrumStrip.timeMap = noteView.timeMap;
        spectrumStrip.cacheKey = {};
        buildSpectrumPictures();
        spectrumStrip.repaint();
    }
    if (result != laneStrip.result)
    {
        const bool otherTake = result == nullptr || laneStrip.result == nullptr || result->id != laneStrip.result->id;
        if (otherTake)
            laneStrip.setTraits (nullptr); // the timer hands in the new take's
        laneStrip.result = result;
        if (measureLanes())
            laneStrip.vowelsOfNotes();
        laneStrip.measureTake();
        laneStrip.learnProfile();
        laneStrip.repaint();
        if (laneStrip.onChanged)
            laneStrip.onChanged();
    }

    // The overview's pitch range.
    if (result != overview.analysis)
    {
        overview.analysis = result;
        overview.lowestNote = 127;
        overview.highestNote = 0;
        if (result != nullptr)
            for (const auto& note : result->notes)
            {
                overview.lowestNote = std::min (overview.lowestNote, (int) note.midiNote);
                overview.highestNote = std::max (overview.highestNote, (int) note.midiNote);
            }
        overview.repaint();
    }

    // The words on the roll, the status line, the drag chips.
    if (adoptedWords != noteView.syllables)
    {
        noteView.syllables = adoptedWords;
        noteView.repaint();
    }
    statusText = statusLine();
    const bool notes = hasNotes (result.get());
    if (notes != overview.isVisible())
        resized();
    midiChip.setEnabled (notes);
    audioChip.setEnabled (notes && track.retuner->isCurrent());

    // The words matched to notes, and their status.
    const bool wordsOfResult = result != nullptr && adoptedWords != nullptr && adoptedWords->result == result;
    wordsOnNotes = wordsOfResult ? wordsOnNotesOf (*result, *adoptedWords) : std::vector<WordOnNotes>();
    juce::String wordsStatus;
    if (! notes)
        wordsStatus = "The words come with the notes.";
    else if (wordsOfResult)
        wordsStatus = wordsOnNotes.empty() ? "No words heard in this take." : "";
    else
        wordsStatus = statusText.contains ("no syllables") ? juce::String ("No words heard in this take.")
                                                           : juce::String::fromUTF8 ("Listening for the words\xe2\x80\xa6");

    lyricsPanel.words = wordsOnNotes;
    lyricsPanel.hoveredWord = -1;
    lyricsPanel.currentWord = -1;
    lyricsPanel.foundWords.clear();
    lyricsPanel.language = wordsOfResult ? adoptedWords->language : juce::String();
    lyricsPanel.wordsStatus = wordsStatus;
    lyricsPanel.resized();
    lyricsPanel.repaint();

    findWords();
    refreshWords();
    repaint (0, 0, getWidth(), std::min (getHeight(), 50));
}

void VelmoraVocalEditor::fitViewToTake (const AnalysisResult& result)
{
    const int width = noteView.getWidth();
    if (result.notes.empty() || width <= NoteView::keyboardWidth)
        return;

    // The view jumps there: a fit is no move of the user's.
    const auto jump = [this] (auto&& move) {
        const bool moved = noteView.userMovedView;
        move();
        noteView.userMovedView = moved;
    };
    jump ([this] { noteView.fitAll (true); });

    // A long take opens on its first seconds.
    const auto& first = result.notes.front();
    const auto& last = result.notes.back();
    if (last.start + last.duration - first.start > longestFittedTake)
    {
        jump ([&] {
            noteView.view.pixelsPerSecond = (width - NoteView::keyboardWidth) / longestFittedTake;
            noteView.view.viewStart = first.start + result.startTime - 0.5;
            noteView.clampView();
            noteView.stopViewAnimation();
            noteView.repaint();
        });
    }
}
