#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

struct AnalysisResult;
struct Syllables;

/** One word of the take's text matched to the notes that sing it: built
    when the editor adopts an analysis, searched by "Find words" and shown
    by the words panel. Words without a note are left out. A plain value. */
struct WordOnNotes
{
    juce::String text;
    int32_t firstNote = -1; // -1 while unmatched
    int32_t lastNote = -1;
    double start = 0.0; // first note's start, seconds on the host timeline
    double end = 0.0;   // last note's end, seconds on the host timeline

    bool operator== (const WordOnNotes&) const = default;
};

/** The letters of text (the word side's isLetter, words/CodePoints.h, one
    code point at a time, every other character dropped), each lower-cased:
    the key words are matched and searched by, so that "Don't" and "DONT"
    meet. The same in every locale. Any thread. */
juce::String lettersOnly (const juce::String& text);

/** The words of the syllables' text (split at spaces, tabs and line breaks)
    that the notes sing, in text order. Walking the notes, a syllable from
    the words is looked for in the next four unfinished words (by letters,
    from where the previous syllable of the word ended); a "-" syllable
    carries the word matched last on to its note; other syllables are
    skipped. Words that no note sings are left out. Empty when the
    syllables do not hold one entry and one from-words flag per note of
    result. Any thread. */
std::vector<WordOnNotes> wordsOnNotesOf (const AnalysisResult& result, const Syllables& syllables);
