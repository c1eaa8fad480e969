/*
 * Each class is a function-local static, built at the first call and handed out by reference, so
 * callers share one copy.
 */
#include "words/PhoneSets.h"

const std::set<std::string>& sibilantPhones()
{
    static const std::set<std::string> set { "s", "z", "ʃ", "ʒ", "ts", "tʃ", "dʒ", "ç", "ɕ", "ʂ",
                                             "tɕ", "tɕʰ", "tʂ", "tʂʰ", "tsʰ", "ʐ", "dz" };
    return set;
}

const std::set<std::string>& noisePhoneSet()
{
    static const std::set<std::string> set { "f", "θ", "h", "x", "t", "k", "p", "tʰ", "kʰ", "pʰ", "b", "d", "g" };
    return set;
}

const std::u32string& vowelLetters()
{
    // One string of code points, so a single find on a phone's first code point decides.
    static const std::u32string letters = U"aeiouyæɑɒɐəɘɚɛɜɝɞɤɨɪɯɵɶʉʊʌʏøœɔ";
    return letters;
}

const std::set<std::string>& markPhones()
{
    static const std::set<std::string> set { "ʔ", "ː", "ˈ", "ˌ" };
    return set;
}
