/*
 * Parses dictionary text into words with lists of pronunciations, and converts between that form
 * and the flat map. readCmudictText does the parsing for both readCmudict overloads; the second of
 * them then flattens the result, and the constructor turns a flat map back into separate
 * pronunciations.
 */
#include "words/Pronunciations.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace voice
{
Pronunciations::Pronunciations (const std::map<std::string, std::vector<std::string>>& flat)
{
    for (const auto& [word, phones] : flat)
    {
        auto& entry = words[word];
        Pronunciation current;
        for (const auto& phone : phones)
        {
            // An empty entry closes the pronunciation before it: "A", "", "B", "C" becomes {A} and
            // {B, C}.
            if (phone.empty())
            {
                entry.push_back (std::move (current));
                // A moved-from vector has no guaranteed content, so it is cleared before reuse.
                current.clear();
            }
            else
            {
                current.push_back (phone);
            }
        }
        // No separator follows the last pronunciation, so it is stored here.
        if (! current.empty())
            entry.push_back (std::move (current));
    }
}

const std::vector<Pronunciations::Pronunciation>* Pronunciations::find (const std::string& word) const
{
    const auto found = words.find (word);
    return found != words.end() ? &found->second : nullptr;
}
} // namespace voice

void readCmudictText (voice::Pronunciations& dictionary, const std::string& text)
{
    std::istringstream lines (text);
    std::string line;
    while (std::getline (lines, line))
    {
        // Cut before splitting, so a line that is all comment has no first token and is skipped.
        if (const auto hash = line.find ('#'); hash != std::string::npos)
            line.resize (hash);

        std::istringstream tokens (line);
        std::string word;
        if (! (tokens >> word))
            continue;

        // Variants share one entry: "read(2)" is stored under "read", after the pronunciations
        // already there.
        if (const auto paren = word.find ('('); paren != std::string::npos && word.back() == ')')
            word.resize (paren);

        voice::Pronunciations::Pronunciation phones;
        for (std::string phone; tokens >> phone;)
            phones.push_back (std::move (phone));

        // A word without phones makes no entry, so words added here have at least one
        // pronunciation.
        if (! phones.empty())
            dictionary.words[word].push_back (std::move (phones));
    }
}

bool readCmudict (voice::Pronunciations& dictionary, const juce::String& path)
{
    std::ifstream in (path.toStdString(), std::ios::binary);
    if (! in)
        return false;

    const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    readCmudictText (dictionary, text);
    return ! dictionary.empty();
}

bool readCmudict (std::map<std::string, std::vector<std::string>>& words, const juce::String& path)
{
    voice::Pronunciations read;
    std::ifstream in (path.toStdString(), std::ios::binary);
    if (! in)
        return false;

    const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    readCmudictText (read, text);

    for (auto& [word, pronunciations] : read.words)
    {
        auto& flat = words[word];
        for (auto& phones : pronunciations)
        {
            // The separator goes between pronunciations only. Phones the map already held for the
            // word stay in front.
            if (! flat.empty())
                flat.emplace_back();
            flat.insert (flat.end(), phones.begin(), phones.end());
        }
    }
    return ! words.empty();
}
