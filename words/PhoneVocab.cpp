#include "words/PhoneVocab.h"
#include "words/CodePoints.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace
{
/** Four hex digits at pos, or -1. */
long hex4 (const std::string& text, size_t pos)
{
    if (pos + 4 > text.size())
        return -1;

    long value = 0;
    for (size_t i = pos; i < pos + 4; ++i)
    {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0)
            return -1;
        // "0283" runs through 0, 2, 40 and 643, which is 0x283.
        value = value * 16 + digit;
    }
    return value;
}

/** The string value starting at pos (just after its opening quote) up to
    the next unescaped quote or the end of the text; pos ends on the
    closing quote (or at the end). */
std::string readValue (const std::string& text, size_t& pos)
{
    std::string value;
    while (pos < text.size() && text[pos] != '"')
    {
        if (text[pos] != '\\')
        {
            value += text[pos++];
            continue;
        }

        // A backslash that ends the text is dropped, and what was read so far is returned.
        if (++pos >= text.size())
            break;

        const char escaped = text[pos++];
        switch (escaped)
        {
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            case 'u':
            {
                long unit = hex4 (text, pos);
                if (unit < 0)
                {
                    value += 'u'; // not a code: the letter itself, as for any other escape
                    break;
                }
                pos += 4;

                uint32_t code = (uint32_t) unit;
                if (code >= 0xd800 && code <= 0xdbff)
                {
                    const long low = text.compare (pos, 2, "\\u") == 0 ? hex4 (text, pos + 2) : -1;
                    if (low >= 0xdc00 && low <= 0xdfff)
                    {
                        code = 0x10000 + ((code - 0xd800) << 10) + ((uint32_t) low - 0xdc00);
                        pos += 6;
                    }
                    else
                    {
                        // pos is not moved past whatever follows, so a next escape is still
                        // decoded on its own.
                        code = 0xfffd;
                    }
                }
                else if (code >= 0xdc00 && code <= 0xdfff)
                {
                    code = 0xfffd;
                }
                appendUtf8 (value, code);
                break;
            }
            default: value += escaped; break; // \" \\ \/ and anything else: the byte itself
        }
    }
    return value;
}
} // namespace

bool readPhoneVocabText (voice::PhoneVocab& vocab, const std::string& text)
{
    const std::string marker = "\"vocab\"";
    const size_t at = text.size() < marker.size() ? std::string::npos : text.find (marker);
    if (at == std::string::npos)
        return false;

    const size_t brace = text.find ('{', at);
    if (brace != std::string::npos)
    {
        vocab.phones.clear();
        size_t pos = brace + 1;

        for (;;)
        {
            const size_t quote = text.find ('"', pos);
            const size_t close = text.find ('}', pos);
            // A closing brace before the next quote ends the object. A brace inside a phone text
            // does not, because readValue has already carried pos beyond it.
            if (quote == std::string::npos || (close != std::string::npos && close < quote))
                break;

            const size_t keyEnd = text.find ('"', quote + 1);
            if (keyEnd == std::string::npos)
                break;
            const long id = std::atol (text.substr (quote + 1, keyEnd - quote - 1).c_str());

            const size_t colon = text.find (':', keyEnd + 1);
            if (colon == std::string::npos)
                break;
            const size_t open = text.find ('"', colon + 1);
            if (open == std::string::npos)
                break;

            pos = open + 1;
            auto value = readValue (text, pos);

            // The upper limit bounds how far one id can grow the list. Ids may come in any order:
            // if 5 comes first, entries 0 to 4 are empty until filled. A repeated id keeps its
            // last text.
            if (id >= 0 && id <= 100000)
            {
                if (vocab.phones.size() < (size_t) id + 1)
                    vocab.phones.resize ((size_t) id + 1);
                vocab.phones[(size_t) id] = std::move (value);
            }

            if (pos >= text.size())
                break;
            // Left on the closing quote, the next search would take it for the start of a key.
            ++pos; // past the closing quote
        }
    }

    // Searched from the start of the text, so "blank" may stand before or after "vocab".
    const size_t blank = text.find ("\"blank\"");
    if (blank != std::string::npos)
    {
        const size_t colon = text.find (':', blank);
        if (colon != std::string::npos)
            vocab.blank = (int) std::atol (text.c_str() + colon + 1);
    }

    return ! vocab.phones.empty();
}

bool readPhoneVocab (voice::PhoneVocab& vocab, const juce::String& path)
{
    std::ifstream in (path.toStdString(), std::ios::binary);
    if (! in)
        return false;

    const std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    return readPhoneVocabText (vocab, text);
}
