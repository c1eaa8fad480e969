/*
 * Brings phones and written letters into a common set of onset strings, and spells phones as
 * readable letters. For a word, the dictionary is asked first and the letters of each syllable are
 * the fallback; for a note without a word, the phones go through the spelling table instead. Both
 * tables are built on first use and handed out by constant reference.
 */
#include "words/SyllablePhones.h"
#include "words/CodePoints.h"
#include "words/DictionaryOnsets.h"

#include <string_view>

namespace
{
// Accented vowels do not count, so writtenOnset returns them as plain letters, not as "V".
bool isPlainVowel (char32_t c) noexcept { return c == U'a' || c == U'e' || c == U'i' || c == U'o' || c == U'u'; }

/** The table's letters for a phone, or the phone itself. */
std::string spelled (const std::string& phone)
{
    const auto& table = ipaSpellingTable();
    const auto found = table.find (phone);
    return found != table.end() ? found->second : phone;
}
} // namespace

const std::map<std::string, std::string>& ipaOnsetTable()
{
    // Several phones share an onset, so the table cannot be read backwards: "x", "ç" and "h" all
    // give "h".
    static const std::map<std::string, std::string> table {
        { "p", "p" },   { "b", "b" },   { "t", "t" },   { "d", "d" },    { "k", "k" },   { "g", "g" },
        { "ɡ", "g" },   { "f", "f" },   { "v", "v" },   { "θ", "th" },   { "ð", "th" },  { "s", "s" },
        { "z", "z" },   { "ʃ", "sh" },  { "ʒ", "zh" },  { "tʃ", "ch" },  { "dʒ", "j" },  { "m", "m" },
        { "n", "n" },   { "ŋ", "ng" },  { "l", "l" },   { "ɹ", "r" },    { "r", "r" },   { "ɾ", "t" },
        { "ʁ", "r" },   { "w", "w" },   { "j", "y" },   { "h", "h" },    { "x", "h" },   { "ç", "h" },
    };
    return table;
}

const std::map<std::string, std::string>& ipaSpellingTable()
{
    // Not interchangeable with the onset table: "ɾ" is spelled "r" here but has the onset "t"
    // there.
    static const std::map<std::string, std::string> table {
        { "θ", "th" }, { "ð", "th" }, { "ʃ", "sh" }, { "ʒ", "zh" }, { "tʃ", "ch" }, { "dʒ", "j" },
        { "ŋ", "ng" }, { "ɹ", "r" },  { "ɾ", "r" },  { "ʁ", "r" },  { "j", "y" },   { "ɡ", "g" },
        { "æ", "a" },  { "ɑ", "a" },  { "ɐ", "a" },  { "ʌ", "u" },  { "ə", "e" },   { "ɚ", "er" },
        { "ɝ", "er" }, { "ɛ", "e" },  { "ɜ", "er" }, { "ɪ", "i" },  { "ʊ", "u" },   { "ɔ", "o" },
        { "ɒ", "o" },  { "ɯ", "u" },  { "ɨ", "i" },  { "ø", "o" },  { "œ", "o" },   { "ʏ", "u" },
    };
    return table;
}

std::string writtenOnset (const std::string& syllable)
{
    const auto letters = lowerCodePoints (toCodePoints (syllable));
    if (letters.empty() || letters == U"-")
        return {};

    if (letters.size() >= 2)
    {
        static const std::pair<std::u32string_view, const char*> digraphs[] {
            { U"th", "th" }, { U"sh", "sh" }, { U"ch", "ch" }, { U"ph", "f" }, { U"wh", "w" },
            { U"kn", "n" },  { U"wr", "r" },  { U"qu", "k" },  { U"ck", "k" }, { U"gh", "g" },
        };
        // Digraphs have to be tried before single letters; otherwise "phone" would give "p"
        // instead of "f" and "knee" would give "k" instead of "n".
        const std::u32string_view firstTwo (letters.data(), 2);
        for (const auto& [digraph, onset] : digraphs)
            if (firstTwo == digraph)
                return onset;
    }

    const char32_t first = letters[0];
    // Zero stands for no second letter, so a lone "y" gives "V" and a lone "c" gives "k".
    const char32_t second = letters.size() > 1 ? letters[1] : 0;
    if (isPlainVowel (first))
        return "V";
    if (first == U'y')
        return isPlainVowel (second) ? "y" : "V";
    if (first == U'c')
        return second == U'e' || second == U'i' || second == U'y' ? "s" : "k";
    if (first == U'x')
        return "z";
    return toUtf8 (std::u32string (1, first));
}

std::vector<std::string> syllablePhones (const std::string& word, const std::vector<std::string>& syllables,
                                         const std::string& language, const voice::Pronunciations* pronunciations)
{
    // The null test has to precede the dereference in the call. An empty dictionary answer falls
    // through to the written onsets.
    if (language == "en" && pronunciations != nullptr)
        if (auto onsets = dictionaryOnsets (word, syllables.size(), *pronunciations); ! onsets.empty())
            return onsets;

    std::vector<std::string> onsets;
    onsets.reserve (syllables.size());
    for (const auto& syllable : syllables)
        onsets.push_back (writtenOnset (syllable));
    return onsets;
}

std::string syllableFromPhones (const NotePhones& phones)
{
    std::string text;
    for (const auto& consonant : phones.consonants)
        text += spelled (consonant);

    std::string_view vowel (phones.vowel);
    constexpr std::string_view lengthMark = "ː";
    // Repeated marks are all removed. The mark takes two bytes in UTF-8, so its size is cut, not
    // one character.
    while (vowel.ends_with (lengthMark))
        vowel.remove_suffix (lengthMark.size());

    if (vowel.empty())
        return text;

    const std::string whole (vowel);
    // The whole vowel is tried first, then its first code point alone. "ɔɪ" is no key, so "ɔ" is
    // looked up and gives "o"; spelling the whole would have left the phones unchanged.
    if (ipaSpellingTable().count (whole) != 0)
        return text + spelled (whole);

    const auto codePoints = toCodePoints (whole);
    if (codePoints.empty())
        return text;
    return text + spelled (toUtf8 (codePoints.substr (0, 1)));
}
