#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

/*  The pronunciation dictionary ("cmudict.dict", the plain-text form of the
    CMU Pronouncing Dictionary): each word, as the file writes it, with its
    pronunciations in file order, each a list of ARPAbet phones (vowels with
    their stress digit).

    The word models record carries the dictionary as a flat map from a word
    to one list of phones; a word with several pronunciations holds them one
    after the other, separated by an empty entry (a phone is never empty).
    The word pass turns that map into a const Pronunciations once per
    analysis; the syllable side only reads it. */

namespace voice
{
class Pronunciations
{
public:
    using Pronunciation = std::vector<std::string>;

    Pronunciations() = default;

    /** The dictionary held in the word models record's flat map. */
    explicit Pronunciations (const std::map<std::string, std::vector<std::string>>& flat);

    /** The pronunciations of a word as the file writes it, or null. */
    const std::vector<Pronunciation>* find (const std::string& word) const;

    bool empty() const noexcept { return words.empty(); }
    size_t size() const noexcept { return words.size(); }

    std::unordered_map<std::string, std::vector<Pronunciation>> words;
};
} // namespace voice

/** Adds the file's words to the dictionary (it is not emptied first); true
    when the dictionary holds any word afterwards. An unreadable file leaves
    it unchanged and gives false. Any thread. */
bool readCmudict (voice::Pronunciations& dictionary, const juce::String& path);

/** The same into the word models record's flat map (see above). */
bool readCmudict (std::map<std::string, std::vector<std::string>>& words, const juce::String& path);

/** The lines of a dictionary already in memory. */
void readCmudictText (voice::Pronunciations& dictionary, const std::string& text);
