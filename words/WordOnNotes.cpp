/*
 * Matches the words of a text to the notes that sing them, by letters alone. One pass over the
 * notes moves a cursor forward through the words, using up each word's letters as syllables match.
 * A last pass drops unsung words and turns note indices into times.
 */
#include "words/WordOnNotes.h"

#include "core/AnalysisResult.h"
#include "words/CodePoints.h"
#include "words/WordPassTypes.h"

#include <algorithm>

namespace
{
/** How many words past the cursor a syllable may be found in. */
constexpr size_t wordWindow = 4;
} // namespace

juce::String lettersOnly (const juce::String& text)
{
    // The word side's own letter test and case table: they hold for every
    // language whatever the process's locale (the C library's wide-character
    // classification knows only ASCII letters in the C locale).
    auto points = toCodePoints (text.toStdString());
    points.erase (std::remove_if (points.begin(), points.end(), [] (char32_t c) { return ! isLetter (c); }), points.end());
    return juce::String::fromUTF8 (toUtf8 (lowerCodePoints (std::move (points))).c_str());
}

std::vector<WordOnNotes> wordsOnNotesOf (const AnalysisResult& result, const Syllables& syllables)
{
    const auto& notes = result.notes;
    // The loop below indexes both lists by note, so a differing length ends here.
    if (syllables.syllables.size() != notes.size() || syllables.fromWords.size() != notes.size())
        return {};

    const auto pieces = juce::StringArray::fromTokens (syllables.text, " \t\r\n", "");
    std::vector<WordOnNotes> words;
    // Runs parallel to words and holds the letters of each still to be sung.
    std::vector<juce::String> keys;
    words.reserve ((size_t) pieces.size());
    keys.reserve ((size_t) pieces.size());
    for (const auto& piece : pieces)
    {
        if (piece.isEmpty())
            continue;
        words.push_back ({ piece, -1, -1, 0.0, 0.0 });
        keys.push_back (lettersOnly (piece));
    }

    // Notes are visited in ascending order, so the latest note is always the last one.
    const auto sings = [&words] (size_t w, int n) {
        words[w].lastNote = n;
        if (words[w].firstNote < 0)
            words[w].firstNote = n;
    };

    size_t cursor = 0;
    // Kept apart from the cursor, which has already moved on once a word is used up, while "-"
    // notes may still extend that word.
    int matched = -1; // the word matched last
    for (size_t n = 0; n < notes.size(); ++n)
    {
        const auto& syllable = syllables.syllables[n];
        if (syllable.isEmpty())
            continue;
        if (syllable == "-")
        {
            if (matched >= 0)
                sings ((size_t) matched, (int) n);
            continue;
        }
        if (! syllables.fromWords[n])
            continue;
        const auto key = lettersOnly (syllable);
        if (key.isEmpty())
            continue;
        for (size_t j = cursor; j < cursor + wordWindow && j < words.size(); ++j)
        {
            const int at = keys[j].indexOf (key);
            if (at < 0)
                continue;
            for (size_t skipped = cursor; skipped < j; ++skipped)
                keys[skipped].clear();
            // Everything up to the end of the match is used up. For "hello", the syllable "hel"
            // leaves "lo" and the cursor stays; "lo" then empties the key and the cursor moves on.
            keys[j] = keys[j].substring (at + key.length());
            sings (j, (int) n);
            matched = (int) j;
            cursor = keys[j].isEmpty() ? j + 1 : j;
            break;
        }
    }

    std::vector<WordOnNotes> sung;
    sung.reserve (words.size());
    for (auto& w : words)
    {
        if (w.firstNote < 0)
            continue;
        const auto& first = notes[(size_t) w.firstNote];
        const auto& last = notes[(size_t) w.lastNote];
        w.start = first.start + result.startTime;
        w.end = last.start + last.duration + result.startTime;
        sung.push_back (std::move (w));
    }
    return sung;
}
