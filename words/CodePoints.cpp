/*
 * Converts text between UTF-8 bytes and code points, with lower-casing and a letter test on the
 * code point side. Bytes are produced in appendUtf8 alone, so its replacement rule also governs
 * toUtf8, and through it joinUnits and validUtf8. A lenient decode followed by that strict encode
 * is how validUtf8 repairs a text.
 */
#include "words/CodePoints.h"

std::u32string toCodePoints (const std::string& text)
{
    std::u32string codePoints;
    // Each code point uses up at least one byte, so the byte count is enough room.
    codePoints.reserve (text.size());

    const size_t size = text.size();
    for (size_t i = 0; i < size;)
    {
        const auto lead = (unsigned char) text[i];
        size_t length = 0;
        char32_t c = 0;

        if (lead < 0x80)
        {
            length = 1;
            c = lead;
        }
        else if ((lead & 0xe0) == 0xc0)
        {
            length = 2;
            c = lead & 0x1fu;
        }
        else if ((lead & 0xf0) == 0xe0)
        {
            length = 3;
            c = lead & 0x0fu;
        }
        else if ((lead & 0xf8) == 0xf0)
        {
            length = 4;
            c = lead & 0x07u;
        }
        else
        {
            ++i; // a stray continuation byte, or 0xF8..0xFF
            continue;
        }

        size_t k = 1;
        // Stops at the end of the text, and i then moves on by the bytes really taken. E2 82 AC
        // gives 0x02, then 0x82, then 0x20ac.
        for (; k < length && i + k < size; ++k)
            c = (c << 6) | ((unsigned char) text[i + k] & 0x3fu);

        codePoints.push_back (c);
        i += k;
    }
    return codePoints;
}

std::u32string lowerCodePoints (std::u32string codePoints)
{
    for (auto& c : codePoints)
    {
        // 0xd7 is the multiplication sign amid the Latin-1 capitals. In Latin Extended-A a capital
        // stands just before its small letter, on even values in some stretches and odd in others,
        // hence the two parity tests: 0x100 becomes 0x101, 0x139 becomes 0x13a.
        if ((c >= U'A' && c <= U'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7))
            c += 32;
        else if ((c >= 0x100 && c <= 0x137) || (c >= 0x14a && c <= 0x177))
            c += (c % 2 == 0) ? 1 : 0;
        else if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e))
            c += (c % 2 == 1) ? 1 : 0;
        else if (c == 0x178)
            c = 0xff;
        else if ((c >= 0x391 && c <= 0x3a1) || (c >= 0x3a3 && c <= 0x3a9))
            c += 32;
        else if (c >= 0x410 && c <= 0x42f)
            c += 32;
        else if (c >= 0x400 && c <= 0x40f)
            c += 80;
    }
    return codePoints;
}

void appendUtf8 (std::string& out, char32_t c)
{
    // Must come before the length tests, so that a replaced value is written as the three bytes EF
    // BF BD.
    if ((c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
        c = 0xfffd;

    if (c < 0x80)
    {
        out += (char) c;
    }
    else if (c < 0x800)
    {
        out += (char) (0xc0 | (c >> 6));
        out += (char) (0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += (char) (0xe0 | (c >> 12));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
    else
    {
        out += (char) (0xf0 | (c >> 18));
        out += (char) (0x80 | ((c >> 12) & 0x3f));
        out += (char) (0x80 | ((c >> 6) & 0x3f));
        out += (char) (0x80 | (c & 0x3f));
    }
}

std::string toUtf8 (const std::u32string& codePoints)
{
    std::string out;
    out.reserve (codePoints.size());
    for (const auto c : codePoints)
        appendUtf8 (out, c);
    return out;
}

std::string joinUnits (const std::vector<std::u32string>& units, size_t first, size_t last)
{
    std::string out;
    // A last beyond the end is cut to the units there are; first at or past last gives an empty
    // text.
    for (size_t u = first; u < last && u < units.size(); ++u)
        out += toUtf8 (units[u]);
    return out;
}

bool isLetter (char32_t c) noexcept
{
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'))
        return true;

    return c >= 0xc0 && c != 0xd7 && c != 0xf7 && ! (c >= 0x2000 && c <= 0x2bff) && ! (c >= 0x3000 && c <= 0x303f)
           && ! (c >= 0xff00 && c <= 0xff20);
}

std::string validUtf8 (const std::string& text)
{
    return toUtf8 (toCodePoints (text));
}
