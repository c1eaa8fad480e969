#pragma once

#include "words/WordPassTypes.h"

#include <string>
#include <utility>
#include <vector>

/*  The phones sung at the start of each note, from the phone recogniser's
    ids (one per 20 ms, id k covering k / 50 s to (k + 1) / 50 s): the
    consonants before the note's vowel, and the vowel. The syllable fitting
    compares them with the syllables' onsets and spells a syllable from them
    for a note that no heard word reaches. Pure functions; any thread. */

/** The phones at one note's start (IPA, UTF-8). */
struct NotePhones
{
    std::vector<std::string> consonants; // before the vowel, in time order
    std::string vowel;                   // the first vowel; empty when none was found
};

/** The phones that begin in [from, to) seconds, in time order: a run of one
    id gives one phone at its first frame; blanks, unknown ids, marks and
    special tokens ("<...>") are left out. */
std::vector<std::pair<double, std::string>> phonesInRange (const std::vector<int>& ids, const voice::PhoneVocab& vocab,
                                                           double from, double to);

/** True when the phone begins with a vowel letter. */
bool isVowelPhone (const std::string& phone);

/** One NotePhones per note start. Each note looks from lead seconds before
    its start to at most tail seconds after it (not into the next note);
    a vowel that began more than 20 ms before the start belongs to the note
    before, and a note without a vowel in that window looks on to its end.
    ends may be shorter than starts (then a note ends where the next one
    starts). */
std::vector<NotePhones> phonesPerNote (const std::vector<int>& ids, const voice::PhoneVocab& vocab,
                                       const std::vector<double>& starts, const std::vector<double>& ends,
                                       double lead, double tail);
