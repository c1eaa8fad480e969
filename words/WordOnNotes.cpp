#include "words/WordOnNotes.h"

#include "analysis/AnalysisResult.h"
#include "analysis/WordPassTypes.h"

namespace
{
/** How many words past the cursor a syllable may be found in. */
constexpr size_t wordWindow = 4;
} // namespace

juce::String lettersOnly (const juce::String& text)
{
    juce::String letters;
    letters.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (juce::CharacterFunctions::isLetter (c))
            letters += juce::CharacterFunctions::toLowerCase (c);
    }
    return letters;
}

std::vector<WordOnNotes> wordsOnNotesOf (const AnalysisResult& result, const Syllables& syllables)
{
    const auto& notes = result.notes;
    if (syllables.syllables.size() != notes.size() || syllables.fromWords.size() != notes.size())
        return {};

    const auto pieces = juce::StringArray::fromTokens (syllables.text, " \t\r\n", "");
    std::vector<WordOnNotes> words;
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

    const auto sings = [&words] (size_t w, int n) {
        words[w].lastNote = n;
        if (words[w].firstNote < 0)
            words[w].firstNote = n;
    };

    size_t cursor = 0;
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
