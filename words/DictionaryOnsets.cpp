/*
 * Derives the opening sound of each syllable of a word from its dictionary phones.
 * dictionaryOnsets looks the word up under a simplified key, picks a pronunciation by its vowel
 * count, then walks the phones, collecting consonants until a vowel turns them into one label. Two
 * constant tables serve that last step: one translates phones to labels, the other tells which two
 * consonants may stand together.
 */
#include "words/DictionaryOnsets.h"
#include "words/CodePoints.h"
#include "words/Pronunciations.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace
{
bool isStressedVowel (const std::string& phone)
{
    // The cast matters: std::isdigit is undefined for negative values, which a plain char can
    // hold.
    return ! phone.empty() && std::isdigit ((unsigned char) phone.back()) != 0;
}

std::string onsetLabel (const std::string& phone)
{
    const auto& table = arpabetOnsetTable();
    // A phone without a row in the table falls back to its own lower-case spelling.
    if (const auto found = table.find (phone); found != table.end())
        return found->second;

    std::string lowered = phone;
    for (auto& c : lowered)
        c = (char) std::tolower ((unsigned char) c);
    return lowered;
}

// The result points into the dictionary, so it must not outlive the entry it refers to.
const std::vector<voice::Pronunciations::Pronunciation>* pronunciationsOf (const std::string& word,
                                                                           const voice::Pronunciations& dictionary)
{
    std::string key;
    // Everything but a-z and the apostrophe is dropped, so "Don't!" becomes "don't" and "café"
    // becomes "caf". What remains is ASCII, which makes the narrowing cast lossless.
    for (const auto c : lowerCodePoints (toCodePoints (word)))
        if ((c >= U'a' && c <= U'z') || c == U'\'')
            key += (char) c;

    if (key.empty())
        return nullptr;

    // An entry without pronunciations counts as a miss here, which leaves the second spelling its
    // chance.
    if (const auto* found = dictionary.find (key); found != nullptr && ! found->empty())
        return found;

    std::erase (key, '\'');
    return key.empty() ? nullptr : dictionary.find (key);
}
} // namespace

const std::map<std::string, std::string>& arpabetOnsetTable()
{
    static const std::map<std::string, std::string> table {
        { "B", "b" },  { "CH", "ch" }, { "D", "d" }, { "DH", "th" }, { "F", "f" },   { "G", "g" },
        { "HH", "h" }, { "JH", "j" },  { "K", "k" }, { "L", "l" },   { "M", "m" },   { "N", "n" },
        { "NG", "ng" }, { "P", "p" },  { "R", "r" }, { "S", "s" },   { "SH", "sh" }, { "T", "t" },
        { "TH", "th" }, { "V", "v" },  { "W", "w" }, { "Y", "y" },   { "Z", "z" },   { "ZH", "zh" },
    };
    return table;
}

const std::set<std::pair<std::string, std::string>>& legalOnsetPairs()
{
    // The groups give 8 + 10 + 4 + 5 = 27 pairs, with no pair in two groups.
    static const auto pairs = []
    {
        std::set<std::pair<std::string, std::string>> set;
        for (const char* second : { "P", "T", "K", "M", "N", "L", "W", "F" })
            set.emplace ("S", second);
        for (const char* first : { "P", "B", "K", "G", "F" })
            for (const char* second : { "L", "R" })
                set.emplace (first, second);
        for (const char* first : { "T", "D", "TH", "SH" })
            set.emplace (first, "R");
        for (const char* first : { "T", "D", "K", "G", "TH" })
            set.emplace (first, "W");
        return set;
    }();
    return pairs;
}

std::vector<std::string> dictionaryOnsets (const std::string& word, uint64_t syllables, const voice::Pronunciations& dictionary)
{
    const auto* entry = pronunciationsOf (word, dictionary);
    if (entry == nullptr)
        return {};

    // The count must match exactly, since the caller gets one label per syllable; among several
    // matches the dictionary's order decides.
    const auto chosen = std::find_if (entry->begin(), entry->end(), [syllables] (const auto& phones)
    {
        return (uint64_t) std::count_if (phones.begin(), phones.end(), isStressedVowel) == syllables;
    });
    if (chosen == entry->end())
        return {};

    std::vector<std::string> labels;
    std::vector<const std::string*> consonants; // since the previous vowel
    for (const auto& phone : *chosen)
    {
        if (phone.empty())
            continue;

        if (! isStressedVowel (phone))
        {
            consonants.push_back (&phone);
            continue;
        }

        // The first syllable opens with the word's first consonant; a later
        // one with the last consonant before its vowel, or with the last two
        // when they may open a syllable together.
        std::string label = "V";
        // With the phones EH1 K S T R AH0 the first label is "V". Before AH0 the last two
        // consonants, T and R, are a legal pair, so the second label is "t". For W IH1 N T ER0 the
        // pair N, T is not legal, and T alone gives "t".
        if (! consonants.empty())
        {
            const std::string* onset = labels.empty() ? consonants.front() : consonants.back();
            if (! labels.empty() && consonants.size() >= 2
                && legalOnsetPairs().count ({ *consonants[consonants.size() - 2], *consonants.back() }) != 0)
                onset = consonants[consonants.size() - 2];
            label = onsetLabel (*onset);
        }
        labels.push_back (std::move (label));
        consonants.clear();
    }
    // Consonants after the last vowel close the final syllable and yield no label.
    return labels;
}
