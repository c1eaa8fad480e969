#pragma once

#include "words/WordOnNotes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/*  The words panel beside the roll: the take's words, each on its notes,
    as a flow of chips; a click on a word goes to it.

    This is the panel's least form: it keeps what the editor hands it and
    paints a counted placeholder; the flow of chips comes with the panel
    itself. Message thread only. */
class LyricsPanel : public juce::Component
{
public:
    LyricsPanel() = default;

    // What the editor writes.
    std::vector<WordOnNotes> words;
    int hoveredWord = -1;
    int currentWord = -1;     // the found word the search points at
    std::vector<int> foundWords; // sorted word indices
    juce::String language;
    juce::String wordsStatus;

    /** The user clicked a word (its index). */
    std::function<void (int word)> onWordClicked;

    /** The word last scrolled into view, -1 none. */
    int shownWord = -1;

    int paintCount = 0;

    /** Scrolls so that the word is in view; an index out of range does nothing. */
    void showWord (int word);

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LyricsPanel)
};
