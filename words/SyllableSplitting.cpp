/*
 * Cuts a word into written syllables by spelling rules chosen from the language code. The English,
 * Hungarian and general rules share one scheme: filter the lowercased letters, find the vowels,
 * set one boundary between each neighbouring pair and let cutAt build the pieces. Where the
 * boundary falls depends on the consonants in between. The two character-based rules skip all this
 * and make each accepted character a syllable. Pieces come from the filtered letters, so dropped
 * characters do not return in the result.
 */
#include "words/SyllableSplitting.h"
#include "words/CodePoints.h"

#include <algorithm>
#include <string_view>

namespace
{
/** A maximal run of vowels: [start, end). */
struct VowelGroup
{
    size_t start = 0;
    size_t end = 0;
};

bool isVowelY (char c) noexcept { return std::string_view ("aeiouy").find (c) != std::string_view::npos; }
bool isVowelProper (char c) noexcept { return std::string_view ("aeiou").find (c) != std::string_view::npos; }

bool isEnglishDigraph (std::string_view pair)
{
    for (const std::string_view digraph : { "th", "sh", "ch", "ph", "wh", "ck", "gh", "ng" })
        if (pair == digraph)
            return true;
    return false;
}

const std::u32string& vowelsOfTheGroupRule()
{
    static const std::u32string vowels = U"aeiouyàáâãäåæèéêëìíîïòóôõöøùúûüýÿąęőű";
    return vowels;
}

const std::u32string& hungarianAlphabet()
{
    static const std::u32string letters = U"abcdefghijklmnopqrstuvwxyzáéíóöőúüű";
    return letters;
}

const std::u32string& hungarianVowels()
{
    static const std::u32string vowels = U"aáeéiíoóöőuúüű";
    return vowels;
}

const std::vector<std::u32string>& hungarianConsonantUnits()
{
    // The first match wins, so "dzs" has to stand before "dz"; otherwise it would be cut into "dz"
    // and "s".
    static const std::vector<std::u32string> units { U"dzs", U"cs", U"dz", U"gy", U"ly", U"ny", U"sz", U"ty", U"zs" };
    return units;
}

// Positions count elements of the text: bytes for std::string, code points for std::u32string. A
// vowel extends the last group only if that group ends right before it, so "queue" gives the
// single group [1, 5).
template <typename Text>
std::vector<VowelGroup> vowelGroups (const Text& letters, auto isVowel)
{
    std::vector<VowelGroup> groups;
    for (size_t i = 0; i < letters.size(); ++i)
    {
        if (! isVowel (letters[i]))
            continue;
        if (! groups.empty() && groups.back().end == i)
            groups.back().end = i + 1;
        else
            groups.push_back ({ i, i + 1 });
    }
    return groups;
}

/** The pieces between the boundaries (positions in order); empty pieces
    are left out. */
template <typename Piece>
std::vector<std::string> cutAt (size_t length, const std::vector<size_t>& boundaries, Piece piece)
{
    std::vector<std::string> syllables;
    size_t from = 0;
    for (const size_t boundary : boundaries)
    {
        if (boundary > from)
            syllables.push_back (piece (from, boundary));
        from = std::max (from, boundary);
    }
    // The rest after the last boundary; with no boundaries at all this is the whole word.
    if (length > from)
        syllables.push_back (piece (from, length));
    return syllables;
}

std::vector<std::string> cutAt (const std::string& letters, const std::vector<size_t>& boundaries)
{
    return cutAt (letters.size(), boundaries, [&] (size_t from, size_t to) { return letters.substr (from, to - from); });
}

std::vector<std::string> cutAt (const std::u32string& letters, const std::vector<size_t>& boundaries)
{
    return cutAt (letters.size(), boundaries, [&] (size_t from, size_t to) { return toUtf8 (letters.substr (from, to - from)); });
}
} // namespace

//==============================================================================
std::vector<std::string> splitEnglish (const std::string& word)
{
    // Only a to z remain, so one byte is one letter and positions can index the string directly.
    // "Don't" becomes "dont".
    std::string letters;
    for (const auto c : lowerCodePoints (toCodePoints (word)))
        if (c >= U'a' && c <= U'z')
            letters += (char) c;

    if (letters.empty())
        return {};

    auto groups = vowelGroups (letters, isVowelY);

    // A leading y before a vowel is a consonant.
    if (! groups.empty() && letters.size() > 1 && letters[0] == 'y' && isVowelProper (letters[1]))
    {
        groups.front().start = 1;
        if (groups.front().start >= groups.front().end)
            groups.erase (groups.begin());
    }

    // Letters without a vowel, as in "hmm", still make one syllable.
    if (groups.empty())
        return { letters };

    const size_t n = letters.size();
    const std::string_view text (letters);
    const bool endsInLe = text.ends_with ("le");

    // An ending is dropped only when another vowel group remains, so "the" keeps its one syllable.
    // "make" loses its final e and becomes one syllable, while "table" keeps it because b precedes
    // "le".
    if (groups.size() >= 2)
    {
        const auto last = groups.back();
        if (last.start == n - 1 && last.end == n && letters[n - 1] == 'e')
        {
            // A silent final e, unless it closes a consonant + "le".
            const bool consonantLe = endsInLe && n > 2 && ! isVowelY (letters[n - 3]);
            if (! consonantLe)
                groups.pop_back();
        }
        else if ((text.ends_with ("es") || text.ends_with ("ed")) && n >= 3 && last.start == n - 2 && last.end == n - 1
                 && ! isVowelY (letters[n - 3]))
        {
            // "jumped" loses the e of its ending and is one syllable; "wanted" keeps it after t,
            // and "boxes" after x.
            const char before = letters[n - 3];
            const bool ownSyllable = letters[n - 1] == 'd' ? (before == 't' || before == 'd')
                                                           : std::string_view ("sxzh").find (before) != std::string_view::npos;
            if (! ownSyllable)
                groups.pop_back();
        }
    }

    // Letters of a dropped ending stay in the last syllable, because cutAt runs to the end of the
    // word.
    std::vector<size_t> boundaries;
    for (size_t g = 0; g + 1 < groups.size(); ++g)
    {
        const auto p = groups[g];
        const auto q = groups[g + 1];
        // The consonants between two groups, at least one. "ng" and "ck" close the first syllable
        // ("sing", "ing") and must be tested before the digraph rule, whose list also holds them.
        // A single consonant or another digraph opens the next one ("mo", "ther"). In longer
        // clusters only the last consonant or digraph does: "num", "ber" and "pan", "ther".
        const auto cluster = text.substr (p.end, q.start - p.end);

        // Has to come first: in "table" the last e is at 4, so the cut at 2 gives "ta", "ble",
        // where the general rule would cut at 3 and give "tab", "le".
        if (g + 2 == groups.size() && q.start == n - 1 && q.end == n && endsInLe && cluster.size() >= 2)
            boundaries.push_back (q.start - 2); // the consonant before "le" opens the last syllable
        else if (cluster == "ng" || cluster == "ck")
            boundaries.push_back (q.start);
        else if (cluster.size() <= 1 || (cluster.size() == 2 && isEnglishDigraph (cluster)))
            boundaries.push_back (p.end);
        else
            boundaries.push_back (isEnglishDigraph (cluster.substr (cluster.size() - 2)) ? q.start - 2 : q.start - 1);
    }
    return cutAt (letters, boundaries);
}

std::vector<std::string> splitHungarian (const std::string& word)
{
    std::u32string letters;
    for (const auto c : lowerCodePoints (toCodePoints (word)))
        if (hungarianAlphabet().find (c) != std::u32string::npos)
            letters += c;

    std::vector<std::u32string> units;
    // Works in units so that a consonant written with several letters is never cut apart: "magyar"
    // becomes m, a, gy, a, r. Near the end, compare sees a shorter piece, which cannot equal a
    // longer unit.
    for (size_t i = 0; i < letters.size();)
    {
        size_t length = 1;
        for (const auto& consonant : hungarianConsonantUnits())
        {
            if (letters.compare (i, consonant.size(), consonant) == 0)
            {
                length = consonant.size();
                break;
            }
        }
        units.push_back (letters.substr (i, length));
        i += length;
    }

    // Indices into units, not letters. Each vowel counts by itself, so adjacent vowels fall into
    // separate syllables, unlike in the vowel-group rules.
    std::vector<size_t> vowelUnits;
    for (size_t u = 0; u < units.size(); ++u)
        if (units[u].size() == 1 && hungarianVowels().find (units[u][0]) != std::u32string::npos)
            vowelUnits.push_back (u);

    if (vowelUnits.empty())
        return units.empty() ? std::vector<std::string>() : std::vector<std::string> { joinUnits (units, 0, units.size()) };

    std::vector<size_t> boundaries;
    for (size_t v = 0; v + 1 < vowelUnits.size(); ++v)
    {
        const size_t a = vowelUnits[v];
        const size_t b = vowelUnits[v + 1];
        // With at most one consonant unit between the vowels the cut follows the first vowel;
        // otherwise only the last unit moves on. "magyar" has vowels at 1 and 3 and is cut at 2:
        // "ma", "gyar". "asztal" has them at 0 and 3 and is cut at 2: "asz", "tal".
        boundaries.push_back (b <= a + 2 ? a + 1 : b - 1);
    }
    return cutAt (units.size(), boundaries, [&] (size_t from, size_t to) { return joinUnits (units, from, to); });
}

std::vector<std::string> splitByVowels (const std::string& word)
{
    std::u32string letters;
    for (const auto c : lowerCodePoints (toCodePoints (word)))
        if (isLetter (c))
            letters += c;

    const auto groups = vowelGroups (letters, [] (char32_t c) { return vowelsOfTheGroupRule().find (c) != std::u32string::npos; });
    // With one vowel group or none there is nothing to cut between.
    if (groups.size() < 2)
        return letters.empty() ? std::vector<std::string>() : std::vector<std::string> { toUtf8 (letters) };

    std::vector<size_t> boundaries;
    for (size_t g = 0; g + 1 < groups.size(); ++g)
    {
        const auto p = groups[g];
        const auto q = groups[g + 1];
        // One consonant goes to the next syllable; of several, only the last does. "banda" has
        // groups ending at 2 and starting at 4, so the cut at 3 gives "ban", "da".
        boundaries.push_back (q.start - p.end <= 1 ? p.end : q.start - 1);
    }
    return cutAt (letters, boundaries);
}

std::vector<std::string> splitCharacters (const std::string& word)
{
    // Unlike the vowel-based rules, this keeps the case of the letters.
    std::vector<std::string> syllables;
    for (const auto c : toCodePoints (word))
        if (isLetter (c))
            syllables.push_back (toUtf8 (std::u32string (1, c)));
    return syllables;
}

std::vector<std::string> splitHangul (const std::string& word)
{
    std::vector<std::string> syllables;
    // The range of precomposed Hangul in Unicode, where one code point is already a whole
    // syllable. Everything else is dropped, so a word in Latin letters gives an empty list.
    for (const auto c : toCodePoints (word))
        if (c >= 0xac00 && c <= 0xd7a3)
            syllables.push_back (toUtf8 (std::u32string (1, c)));
    return syllables;
}

std::vector<std::string> splitSyllables (const std::string& word, const std::string& language)
{
    // Codes are compared exactly; a form such as "en-US" would reach the general vowel rule at the
    // end.
    if (language == "en")
        return splitEnglish (word);
    if (language == "hu")
        return splitHungarian (word);
    if (language == "ko")
        return splitHangul (word);
    if (language == "zh" || language == "ja" || language == "yue")
        return splitCharacters (word);
    return splitByVowels (word);
}
