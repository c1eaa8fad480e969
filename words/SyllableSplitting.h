#pragma once

#include <string>
#include <vector>

/*  Splitting one heard word into its written syllables, by the language the
    recogniser reports: English and Hungarian have rules of their own, Korean
    takes each Hangul syllable block, Chinese, Japanese and Cantonese each
    character, and every other language one vowel-group rule.

    The syllables are plain written text: each splitter keeps only the
    letters it works on (and, except for the character splitters, lower
    cases them), and the syllables joined give back exactly that filtered
    word. A word without a usable letter has no syllables. The character
    sets are constants; every function may be called from any thread. */

/** The syllables of a trimmed word (UTF-8). The language code is matched
    whole and case-sensitively: "en", "hu", "ko", "zh", "ja" and "yue" have
    their own splitters; every other code (empty, or with a region such as
    "en-US") takes the vowel-group rule. */
std::vector<std::string> splitSyllables (const std::string& word, const std::string& language);

/** English: the letters a-z only, with silent final e, the -es and -ed
    endings, a consonant before a final "le", and digraphs kept whole. */
std::vector<std::string> splitEnglish (const std::string& word);

/** Hungarian: letters of its alphabet, its multi-letter consonants as one
    unit; one consonant unit opens the next syllable. */
std::vector<std::string> splitHungarian (const std::string& word);

/** Korean: every Hangul syllable block; everything else is dropped. */
std::vector<std::string> splitHangul (const std::string& word);

/** Chinese, Japanese, Cantonese: every letter on its own, case kept. */
std::vector<std::string> splitCharacters (const std::string& word);

/** Every other language: cuts between groups of vowels (accented ones
    included), the last consonant before a vowel group opening it. */
std::vector<std::string> splitByVowels (const std::string& word);
