/*
 * Checks the splitting of written words into syllables and the code point helpers for such text.
 * splitSyllables picks a rule set by language code, while splitByVowels is also called directly.
 * toCodePoints, lowerCodePoints and toUtf8 turn bytes into whole characters and back, so that a
 * letter such as ö counts as one unit.
 */
#include "words/CodePoints.h"
#include "words/SyllableSplitting.h"
#include "JoinedText.h"

#include <gtest/gtest.h>

namespace
{
struct Split
{
    const char* word;
    const char* language;
    const char* syllables; // joined by '|'
};
} // namespace

TEST (SyllableSplitting, WordsSplitByTheRulesOfTheirLanguage)
{
    // English keeps silent endings with their syllable (makes, walked) but splits a sounded one
    // (wan|ted), and it drops letters outside its alphabet, so café gives caf. Language codes are
    // compared exactly: "en" leaves makes whole, while "EN" falls to the vowel-group rule and
    // gives ma|kes. Japanese text keeps the case of Latin letters and drops digits; Korean drops
    // everything but the Hangul blocks.
    const std::vector<Split> cases {
        // English
        { "table", "en", "ta|ble" }, { "little", "en", "lit|tle" }, { "apple", "en", "ap|ple" },
        { "makes", "en", "makes" }, { "loves", "en", "loves" }, { "walked", "en", "walked" }, { "tale", "en", "tale" },
        { "wanted", "en", "wan|ted" }, { "boxes", "en", "bo|xes" }, { "singer", "en", "sing|er" },
        { "chicken", "en", "chick|en" }, { "mother", "en", "mo|ther" }, { "yellow", "en", "yel|low" },
        { "children", "en", "child|ren" }, { "beautiful", "en", "beau|ti|ful" }, { "you", "en", "you" },
        { "rhythm", "en", "rhythm" }, { "I'm", "en", "im" }, { "YES", "en", "yes" }, { "café", "en", "caf" },
        { "...", "en", "" }, { "1999", "en", "" }, { "Hello,", "en", "hel|lo" },
        // Hungarian
        { "gyönyörű", "hu", "gyö|nyö|rű" }, { "csillag", "hu", "csil|lag" }, { "edzés", "hu", "e|dzés" },
        { "iskola", "hu", "is|ko|la" }, { "pszt", "hu", "pszt" }, { "!", "hu", "" },
        // The vowel-group rule
        { "corazón", "es", "co|ra|zón" }, { "Liebe", "de", "lie|be" }, { "strength", "pl", "strength" },
        { "ŻYCIE", "pl", "ży|cie" }, { "«»", "fr", "" },
        // Characters and Hangul blocks
        { "你好吗!", "zh", "你|好|吗" }, { "AB1c", "ja", "A|B|c" }, { "。「」", "yue", "" },
        { "안녕하세요!", "ko", "안|녕|하|세|요" }, { "hi사랑", "ko", "사|랑" },
        // Codes with a region, another case or none take the vowel-group rule
        { "table", "en-US", "tab|le" }, { "makes", "", "ma|kes" }, { "makes", "EN", "ma|kes" },
        { "gyönyörű", "hu_HU", "gyö|nyö|rű" }, { "你好", "en", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (joined (splitSyllables (c.word, c.language)), c.syllables) << c.word << " (" << c.language << ")";
}

TEST (SyllableSplitting, SyllablesJoinToTheFilteredWord)
{
    for (const char* word : { "beautiful", "strengths", "Übermäßig", "a", "queueing", "rhythms" })
    {
        // Joining the parts must give back every letter once and in order, whatever the split
        // points are. The words hold letters only, so nothing is filtered out and the lower-cased
        // word is the whole expectation.
        std::string whole;
        for (const auto& syllable : splitByVowels (word))
            whole += syllable;
        EXPECT_EQ (whole, toUtf8 (lowerCodePoints (toCodePoints (word)))) << word;
    }
}

TEST (CodePoints, DecodingIsLenientAndEncodingAlwaysValid)
{
    EXPECT_EQ (toCodePoints ("aé€😀"), U"aé€😀");
    // The literal is cut in two because a hex escape swallows all hex digits after it: "\x80b"
    // would be read as one escape.
    EXPECT_EQ (toCodePoints ("a\x80" "b\xff"), U"ab");       // stray bytes are skipped
    EXPECT_EQ (toCodePoints ("\xc3"), std::u32string (1, 0x3)); // cut short: the bits read so far
    // The lead byte E2 gives the bits 2 and the next byte gives 2 more: 2 * 64 + 2 = 0x82.
    EXPECT_EQ (toCodePoints ("\xe2\x82"), std::u32string (1, 0x82));

    // Damaged text can decode to surrogates or values past U+10FFFF.
    EXPECT_EQ (toCodePoints ("\xed\xa0\x80"), std::u32string (1, 0xd800));
    EXPECT_EQ (toCodePoints ("\xf7\xbf\xbf\xbf"), std::u32string (1, 0x1fffff));
    // Values that UTF-8 can't carry become U+FFFD (EF BF BD): the surrogate 0xd800 and 0x1fffff
    // here. 0x10ffff is the last valid code point and is kept.
    EXPECT_EQ (toUtf8 (std::u32string { 0xd800, U'a', 0x1fffff, 0x10ffff }), "\xEF\xBF\xBD" "a\xEF\xBF\xBD\xF4\x8F\xBF\xBF");
    EXPECT_EQ (validUtf8 ("ok\xed\xa0\x80!"), "ok\xEF\xBF\xBD!");
    EXPECT_EQ (validUtf8 ("Ünïcödé ok"), "Ünïcödé ok");

    EXPECT_EQ (joinUnits ({ U"gy", U"ö", U"ny" }, 1, 3), "öny");
    // A range that reaches past the last unit is cut short, not an error.
    EXPECT_EQ (joinUnits ({ U"a" }, 0, 5), "a");
}

TEST (CodePoints, LowerCaseCoversLatinGreekAndCyrillic)
{
    // The pairs lie at different distances: Ā is even and its small letter is one higher, Ĺ is odd
    // and likewise, А is 0x20 below а but Ѐ is 0x50 below ѐ, and Ÿ goes back to ÿ in Latin-1. The
    // sign × sits among the accented capitals and must stay as it is.
    const std::u32string capitals = U"AZÀÞ×ĀĶŊŶĹŇŹŽŸΑΡΣΩАЯЀЏß";
    const std::u32string small = U"azàþ×āķŋŷĺňźžÿαρσωаяѐџß";
    EXPECT_EQ (lowerCodePoints (capitals), small);
    // ā has an odd code and ĺ an even one, so a single odd-or-even test for both ranges would
    // shift one of them.
    EXPECT_EQ (lowerCodePoints (U"āķĺ"), U"āķĺ"); // already small: unchanged
}

TEST (CodePoints, TheLetterTest)
{
    for (char32_t c : { U'a', U'Z', U'À', U'ÿ', U'ж', U'你', U'가' })
        EXPECT_TRUE (isLetter (c)) << (uint32_t) c;
    // × and ÷ lie inside the range from À to ÿ, so a plain range check would take them for
    // letters.
    for (char32_t c : { U'1', U'!', U'\'', U'×', U'÷', U'¿', U'\u2019', U'…', U'。', U'！' })
        EXPECT_FALSE (isLetter (c)) << (uint32_t) c;
}
