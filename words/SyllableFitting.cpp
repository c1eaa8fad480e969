/*
 * Turns recognised words and notes into one text entry per note. Words are trimmed and split into
 * syllables with onsets, notes up to a time limit get onsets in the same alphabet, and
 * alignSyllables pairs the two. The optional shift of the words has to come before the alignment,
 * which compares their times with the note starts. Notes left empty are then spelled from their
 * own phones, and a separate step converts a finished fit into a shared object of JUCE strings.
 */
#include "words/SyllableFitting.h"
#include "words/CodePoints.h"
#include "words/SyllableAlignment.h"
#include "words/SyllablePhones.h"
#include "words/SyllableSplitting.h"

#include <algorithm>

namespace
{
constexpr size_t offsetsForAShift = 5;
constexpr double offsetAllowance = 0.1; // a word may begin this much before its note
constexpr double latestOffset = 0.8;

std::string trimmed (const std::string& text)
{
    constexpr const char* blanks = " \t\n";
    const auto first = text.find_first_not_of (blanks);
    if (first == std::string::npos)
        return {};
    // A non-blank character was found above, so find_last_not_of cannot return npos here.
    return text.substr (first, text.find_last_not_of (blanks) - first + 1);
}

/** Moves every word by the median offset between word starts and the
    starts of the notes they begin on, when enough offsets are in range. */
void shiftOntoNotes (std::vector<WordSyllables>& words, const std::vector<double>& starts)
{
    std::vector<double> offsets;
    for (const auto& word : words)
    {
        // Finds the last note starting at most 0.1 s after the word; starts must be ascending.
        // With a word at 2.00 and notes at 1.50, 2.05 and 2.60, the search for 2.10 stops at 2.60,
        // so the note is 2.05 and the offset -0.05.
        const auto after = std::upper_bound (starts.begin(), starts.end(), word.start + offsetAllowance);
        if (after == starts.begin())
            continue;

        const double offset = word.start - *(after - 1);
        // Words 0.8 s or more into their note say little about a common delay and stay out of the
        // median.
        if (offset > -offsetAllowance && offset < latestOffset)
            offsets.push_back (offset);
    }

    // This also guarantees that middle points at an element.
    if (offsets.size() < offsetsForAShift)
        return;

    // For an even count this is the upper of the two middle values: six offsets give index 3, the
    // fourth smallest.
    const auto middle = offsets.begin() + (std::ptrdiff_t) (offsets.size() / 2);
    std::nth_element (offsets.begin(), middle, offsets.end());
    const double median = *middle;
    for (auto& word : words)
    {
        word.start -= median;
        word.end -= median;
    }
}

std::string noteOnset (const NotePhones& phones)
{
    if (phones.consonants.empty())
        return phones.vowel.empty() ? std::string() : std::string ("V");

    const auto& first = phones.consonants.front();
    const auto& table = ipaOnsetTable();
    const auto found = table.find (first);
    return found != table.end() ? found->second : first;
}

juce::String juceText (const std::string& utf8)
{
    // The length passed to fromUTF8 counts bytes, not characters.
    const auto valid = validUtf8 (utf8);
    return juce::String::fromUTF8 (valid.data(), (int) valid.size());
}
} // namespace

NoteSyllables syllablesOnNotes (const std::vector<voice::Word>& words, const std::string& language,
                                const std::vector<Note>& notes, const std::vector<NotePhones>& notePhones,
                                const voice::Pronunciations* pronunciations, bool alignWordTimes, double heardUpTo)
{
    NoteSyllables fit;
    fit.language = language;
    // Sized for all notes, so those from heardUpTo on keep an empty entry.
    fit.syllables.assign (notes.size(), { std::string(), false });

    std::vector<WordSyllables> heard;
    heard.reserve (words.size());
    for (const auto& word : words)
    {
        const auto text = trimmed (word.text);
        if (! fit.text.empty() && ! text.empty())
            fit.text += ' ';
        fit.text += text;

        WordSyllables syllables { word.start, word.end, word.probability, splitSyllables (text, language), {} };
        if (! syllables.syllables.empty())
            syllables.onsets = syllablePhones (text, syllables.syllables, language, pronunciations);
        heard.push_back (std::move (syllables));
    }

    std::vector<double> starts, ends;
    for (const auto& note : notes)
    {
        // Stopping at the first late note relies on time order and keeps index i the same in
        // starts, ends and notes.
        if (! (note.start < heardUpTo))
            break;
        starts.push_back (note.start);
        ends.push_back (note.start + note.duration);
    }

    if (alignWordTimes)
        shiftOntoNotes (heard, starts);

    std::vector<std::string> onsets (starts.size());
    for (size_t i = 0; i < starts.size() && i < notePhones.size(); ++i)
        onsets[i] = noteOnset (notePhones[i]);

    const auto sung = alignSyllables (heard, starts, onsets, ends, AlignCosts {});

    // Aligned text, "-" included, wins over the note's phones. A spelling from phones is flagged
    // false even when it comes out empty.
    for (size_t i = 0; i < sung.size(); ++i)
    {
        if (! sung[i].empty())
            fit.syllables[i] = { sung[i], true };
        else if (i < notePhones.size())
            fit.syllables[i] = { syllableFromPhones (notePhones[i]), false };
    }
    return fit;
}

std::shared_ptr<Syllables> publishedSyllables (const NoteSyllables& fit, std::shared_ptr<const AnalysisResult> result,
                                               double heardUpTo, bool complete)
{
    auto published = std::make_shared<Syllables>();
    published->result = std::move (result);
    published->language = juceText (fit.language);
    published->text = juceText (fit.text);
    published->syllables.reserve (fit.syllables.size());
    published->fromWords.reserve (fit.syllables.size());
    for (const auto& [syllable, fromWords] : fit.syllables)
    {
        published->syllables.push_back (juceText (syllable));
        published->fromWords.push_back (fromWords);
    }
    published->heardUpTo = heardUpTo;
    published->complete = complete;
    return published;
}
