#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

/*  Syllable onsets of English words from the pronunciation dictionary: the
    first consonant sound of each syllable as the word is said rather than
    spelled, in the onset alphabet the alignment compares ("th", "sh", "p",
    ..., "V" for a syllable that begins with a vowel).

    A vowel of a pronunciation is a phone ending in its stress digit. A
    dictionary without stress digits (Debian's) therefore never matches a
    syllable count, and the written onsets are used instead. The tables are
    constants built once; every function may be called from any thread. */

namespace voice
{
class Pronunciations;
}

/** ARPAbet consonant to onset label (24 rows). */
const std::map<std::string, std::string>& arpabetOnsetTable();

/** Pairs of ARPAbet consonants that may open a syllable together (27). */
const std::set<std::pair<std::string, std::string>>& legalOnsetPairs();

/** One onset label per syllable from the first pronunciation of the word
    with exactly `syllables` vowels; empty when the word is unknown (looked
    up lower-cased with its apostrophes, then without) or no pronunciation
    has that many syllables. */
std::vector<std::string> dictionaryOnsets (const std::string& word, uint64_t syllables, const voice::Pronunciations& dictionary);
