/*
 * Checks how the opening sound of each syllable is found from a pronunciation dictionary, from the
 * written letters and from IPA phones. Dictionary text goes through readCmudictText into a
 * Pronunciations object, which dictionaryOnsets searches for an entry with the wanted number of
 * vowels. syllablePhones sits above it: it may use the dictionary for English and falls back to
 * the letters of the syllables it is given. Results are joined with '|', and "V" stands for a
 * syllable that opens with a vowel.
 */
#include "words/DictionaryOnsets.h"
#include "words/Pronunciations.h"
#include "words/SyllablePhones.h"
#include "JoinedText.h"

#include <gtest/gtest.h>

namespace
{
/** A small dictionary with stress digits, as the full one writes them. */
voice::Pronunciations stressedDictionary()
{
    voice::Pronunciations dictionary;
    // The entries are picked for the cases below: fire has one form with two vowels (AY1 ER0) and
    // one with three (AY1 AH0 IY0), so the syllable count must choose between them, and cant is
    // stored without an apostrophe.
    readCmudictText (dictionary, "extra EH1 K S T R AH0\n"
                                 "happy HH AE1 P IY0\n"
                                 "strength S T R EH1 NG K TH\n"
                                 "fire F AY1 ER0\n"
                                 "fire(2) F AY1 AH0 R IY0\n"
                                 "don't D OW1 N T\n"
                                 "cant K AE1 N T\n"
                                 "abrupt AH0 B R AH1 P T\n"
                                 "outfit AW1 T F IH2 T\n"
                                 "unit Y UW1 N IH0 T\n"
                                 "xq Q AA1\n");
    return dictionary;
}
} // namespace

TEST (DictionaryOnsets, OnsetsFollowThePronunciation)
{
    const auto dictionary = stressedDictionary();
    struct Case
    {
        const char* word;
        uint64_t syllables;
        const char* onsets;
    };
    // For extra, the consonants between the vowels EH1 and AH0 are K S T R; the last two form a
    // legal pair, so T opens the second syllable instead of R. The vowel count must match exactly:
    // happy has two vowels, so asking for one syllable gives an empty list, just like a word that
    // isn't found.
    const std::vector<Case> cases {
        { "extra", 2, "V|t" },          // T R opens the second syllable
        { "happy", 2, "h|p" },
        { "strength", 1, "s" },         // the word's first consonant, not the last before the vowel
        { "Strength!", 1, "s" },        // looked up lower-cased, punctuation dropped
        { "fire", 2, "f|V" },
        { "fire", 3, "f|V|r" },         // the first pronunciation with three vowels
        { "fire", 4, "" },
        { "happy", 1, "" },
        { "don't", 1, "d" },            // found with its apostrophe
        { "can't", 1, "k" },            // found without it
        { "abrupt", 2, "V|b" },         // B R is a legal pair
        { "outfit", 2, "V|f" },         // T F is not: the last consonant
        { "unit", 2, "y|n" },
        { "xq", 1, "q" },               // a phone the table lacks: lower-cased
        { "привет", 2, "" },            // no Latin letter: no key
        { "unknown", 2, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (joined (dictionaryOnsets (c.word, c.syllables, dictionary)), c.onsets) << c.word << " " << c.syllables;

    // The counts are pinned, so adding or dropping a row in either table means changing the number
    // here too.
    EXPECT_EQ (arpabetOnsetTable().size(), 24u);
    EXPECT_EQ (legalOnsetPairs().size(), 27u);
}

TEST (DictionaryOnsets, ADictionaryWithoutStressDigitsGivesNothing)
{
    voice::Pronunciations debianStyle;
    // Apart from case and digits this is the entry that gives h|p above. An empty result, not a
    // partial one, is what lets syllablePhones notice that it must turn to the spelling.
    readCmudictText (debianStyle, "happy hh ae p iy\n");
    EXPECT_TRUE (dictionaryOnsets ("happy", 2, debianStyle).empty());

    // ... so the written onsets are used.
    EXPECT_EQ (joined (syllablePhones ("happy", { "hap", "py" }, "en", &debianStyle)), "h|p");
}

TEST (SyllablePhones, WrittenOnsets)
{
    // The letter after the first one decides many cases: c is s before e, i or y and k otherwise,
    // and y is a consonant before a vowel (yo) but a vowel alone or before s. Accented and
    // Cyrillic letters come back as themselves in lower case, so é doesn't become V. Text without
    // a letter gives an empty onset.
    const std::vector<std::pair<const char*, const char*>> cases {
        { "The", "th" }, { "shoe", "sh" }, { "chin", "ch" }, { "phone", "f" }, { "when", "w" }, { "knee", "n" },
        { "wry", "r" }, { "qu", "k" }, { "quick", "k" }, { "ck", "k" }, { "ghost", "g" },
        { "cy", "s" }, { "ce", "s" }, { "ci", "s" }, { "ca", "k" }, { "c", "k" }, { "x", "z" }, { "xa", "z" },
        { "y", "V" }, { "yo", "y" }, { "ys", "V" }, { "a", "V" }, { "Ice", "V" }, { "é", "é" }, { "Über", "ü" },
        { "t", "t" }, { "h", "h" }, { "q", "q" }, { "", "" }, { "-", "" }, { "ж", "ж" },
    };
    for (const auto& [syllable, onset] : cases)
        EXPECT_EQ (writtenOnset (syllable), onset) << syllable;
}

TEST (SyllablePhones, TheDictionaryServesEnglishOnly)
{
    const auto dictionary = stressedDictionary();
    EXPECT_EQ (joined (syllablePhones ("extra", { "ex", "tra" }, "en", &dictionary)), "V|t");
    EXPECT_EQ (joined (syllablePhones ("extra", { "ex", "tra" }, "de", &dictionary)), "V|t"); // written: t of tra
    EXPECT_EQ (joined (syllablePhones ("happy", { "hap", "py" }, "en", nullptr)), "h|p");
    // The fallback applies writtenOnset to each part: c before y gives s, c before l gives k.
    EXPECT_EQ (joined (syllablePhones ("cycle", { "cy", "cle" }, "en", &dictionary)), "s|k"); // unknown word
    EXPECT_EQ (joined (syllablePhones ("outfit", { "out", "fit" }, "en-US", &dictionary)), "V|f");
    // The number of parts is the number of vowels looked for. One part asks for one vowel, the
    // entries of fire have two and three, so f comes from the spelling.
    EXPECT_EQ (joined (syllablePhones ("fire", { "fire" }, "en", &dictionary)), "f");            // no one-vowel entry
    EXPECT_TRUE (syllablePhones ("", {}, "en", &dictionary).empty());
}

TEST (SyllablePhones, SpellingFromPhones)
{
    struct Case
    {
        std::vector<std::string> consonants;
        std::string vowel;
        const char* spelled;
    };
    // The spelling is put together phone by phone, consonants first: ŋ gives ng, ɡ gives g and ɚ
    // gives er, hence ngger. Length marks vanish, so ɑː is a and a vowel of nothing but marks is
    // empty; the diphthongs aɪ and ɔɪ keep just their first letter.
    const std::vector<Case> cases {
        { { "h" }, "ɛ", "he" },      { { "s", "t" }, "ɑː", "sta" }, { { "ð" }, "ə", "the" },
        { {}, "aɪ", "a" },           { { "ɹ" }, "", "r" },          { {}, "ɔɪ", "o" },
        { {}, "ɜː", "er" },          { { "ts" }, "", "ts" },        { { "ɾ" }, "i", "ri" },
        { { "x" }, "a", "xa" },      { { "ç" }, "", "ç" },          { {}, "ːː", "" },
        { {}, "", "" },              { { "ŋ", "ɡ" }, "ɚ", "ngger" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (syllableFromPhones ({ c.consonants, c.vowel }), c.spelled) << c.spelled;

    EXPECT_EQ (ipaOnsetTable().size(), 30u);
    EXPECT_EQ (ipaSpellingTable().size(), 30u);
    EXPECT_EQ (ipaOnsetTable().at ("ɾ"), "t");     // the flap sounds like t ...
    EXPECT_EQ (ipaSpellingTable().at ("ɾ"), "r");  // ... and is spelled r
    // The IPA ɡ and the ASCII g look alike but are different code points, so each needs its own
    // key; at() throws if one is missing.
    EXPECT_EQ (ipaOnsetTable().at ("ɡ"), ipaOnsetTable().at ("g"));
}
