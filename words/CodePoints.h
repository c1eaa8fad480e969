#pragma once

#include <string>
#include <vector>

/*  The small text toolkit of the word side: heard words arrive as UTF-8 from
    the recogniser and are split, compared and spelled as code points.

    Decoding is lenient on purpose: the recogniser's token texts can cut a
    character in two or carry stray bytes, and a damaged word must still be
    split rather than refused. Encoding is strict: whatever decoding made of
    damaged bytes (a surrogate, a value past U+10FFFF) is written as U+FFFD,
    so every text handed on is valid UTF-8. All functions are pure and may be
    called from any thread. */

/** UTF-8 to code points. A lead byte 110xxxxx, 1110xxxx or 11110xxx takes
    the low six bits of the next one, two or three bytes without testing
    them; a sequence cut short by the end gives the bits read so far; any
    other byte of 0x80 and above (a stray continuation byte, 0xF8..0xFF) is
    skipped. */
std::u32string toCodePoints (const std::string& text);

/** Capitals to small letters for Latin (Basic, Latin-1 and Extended-A),
    Greek and Cyrillic; every other code point unchanged. */
std::u32string lowerCodePoints (std::u32string codePoints);

/** One code point appended as UTF-8; surrogates and values past U+10FFFF
    become U+FFFD. */
void appendUtf8 (std::string& out, char32_t codePoint);

/** Code points to UTF-8 (see appendUtf8). */
std::string toUtf8 (const std::u32string& codePoints);

/** The units [first, last) joined and written as UTF-8. */
std::string joinUnits (const std::vector<std::u32string>& units, size_t first, size_t last);

/** A letter for the syllable rules: a-z, A-Z, or U+00C0 and above except
    the multiplication and division signs, the general punctuation to
    miscellaneous symbol blocks (U+2000..U+2BFF), CJK punctuation
    (U+3000..U+303F) and full-width punctuation (U+FF00..U+FF20). */
bool isLetter (char32_t c) noexcept;

/** The text as valid UTF-8: decoded leniently and written again; valid
    UTF-8 comes back unchanged. */
std::string validUtf8 (const std::string& text);
