#pragma once

#include "words/NotePhones.h"

#include <map>
#include <string>
#include <vector>

/*  Onsets and spelling from phones. Syllables and notes meet in one small
    alphabet of onsets: a consonant spelled in letters ("t", "th", "sh",
    "ng", ...), "V" for a vowel, "y", or empty when nothing is known. A
    written syllable gets its onset from the pronunciation dictionary
    (English) or from its letters; a note gets its onset from its first
    heard consonant through the IPA onset table, and its phones can be
    spelled out through the IPA spelling table when no heard word reaches
    it. The tables are constants built once; any thread. */

namespace voice
{
class Pronunciations;
}

/** IPA consonant (exact code points: g and ɡ are both keys) to onset. */
const std::map<std::string, std::string>& ipaOnsetTable();

/** IPA phone to the letters that spell it; plain Latin letters are not
    keys and spell themselves. */
const std::map<std::string, std::string>& ipaSpellingTable();

/** The onset of a written syllable (UTF-8): a digraph, "V" for a vowel
    a e i o u, "y" before a vowel, soft or hard c, x as "z", else the first
    letter. Empty for an empty syllable and for "-". */
std::string writtenOnset (const std::string& syllable);

/** One onset per written syllable of the word: from the dictionary for
    English when it knows the word with that many syllables, else the
    written onsets. pronunciations may be null. */
std::vector<std::string> syllablePhones (const std::string& word, const std::vector<std::string>& syllables,
                                         const std::string& language, const voice::Pronunciations* pronunciations);

/** A syllable spelled from a note's phones: the consonants, then the vowel
    without its length marks; may be empty. */
std::string syllableFromPhones (const NotePhones& phones);
