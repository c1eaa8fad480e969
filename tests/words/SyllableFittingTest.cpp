#include "words/CodePoints.h"
#include "words/Pronunciations.h"
#include "words/SyllableFitting.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace
{
using Entries = std::vector<std::pair<std::string, bool>>;
constexpr double everything = std::numeric_limits<double>::infinity();

std::vector<Note> notesAt (std::vector<double> starts, double length = 0.9)
{
    std::vector<Note> notes;
    for (const double start : starts)
        notes.push_back ({ start, length, 60, 100, 60.0, 1 });
    return notes;
}

/** Single-syllable words starting `late` seconds after each of the first notes. */
std::vector<voice::Word> wordsAfter (const std::vector<Note>& notes, size_t count, double late)
{
    const char* texts[] { " la", " le", " li", " lo", " lu", " ly" };
    std::vector<voice::Word> words;
    for (size_t k = 0; k < count; ++k)
        words.push_back ({ notes[k].start + late, notes[k].start + late + 0.2, 0.9, texts[k] });
    return words;
}

Entries entries (const NoteSyllables& fit) { return fit.syllables; }
} // namespace

TEST (SyllableFitting, WordsMoveOntoTheNotesWhenFiveOffsetsAgree)
{
    const auto notes = notesAt ({ 0, 1, 2, 3, 4, 5 });

    // Five words 0.7 s late: shifted by the median, each sits on its note.
    const auto five = syllablesOnNotes (wordsAfter (notes, 5, 0.7), "xx", notes, {}, nullptr, true, everything);
    EXPECT_EQ (entries (five), (Entries { { "la", true }, { "le", true }, { "li", true }, { "lo", true }, { "lu", true }, { "-", true } }));
    EXPECT_EQ (five.text, "la le li lo lu");
    EXPECT_EQ (five.language, "xx");

    // Four offsets are not enough: the words stay late, the first one
    // carried over to the next note.
    const auto four = syllablesOnNotes (wordsAfter (notes, 4, 0.7), "xx", notes, {}, nullptr, true, everything);
    EXPECT_EQ (entries (four), (Entries { { "la", true }, { "-", true }, { "le", true }, { "li", true }, { "lo", true }, { "-", true } }));

    const auto second = [&] (double late, bool align)
    {
        return syllablesOnNotes (wordsAfter (notes, 5, late), "xx", notes, {}, nullptr, align, everything).syllables[1].first;
    };
    EXPECT_EQ (second (0.7, false), "-");  // without word-time alignment nothing moves
    EXPECT_EQ (second (0.8, true), "-");   // 0.8 s late is out of range: no offset counts
    EXPECT_EQ (second (0.79, true), "le");
    EXPECT_EQ (second (-0.05, true), "le"); // a word 0.05 s early counts for the note it precedes
}

TEST (SyllableFitting, OnlyNotesBeforeTheHeardTimeTakePart)
{
    const auto notes = notesAt ({ 0, 1, 2, 3 });
    const std::vector<NotePhones> phones (4, NotePhones { { "s" }, "ɑː" });
    const std::vector<voice::Word> words { { 0.0, 0.4, 0.9, " la" }, { 2.0, 2.4, 0.2, "\tli\n" }, { 3.0, 3.4, 0.9, "  " } };

    const auto fit = syllablesOnNotes (words, "xx", notes, phones, nullptr, true, 1.5);
    EXPECT_EQ (entries (fit), (Entries { { "la", true }, { "sa", false }, { "", false }, { "", false } }));
    EXPECT_EQ (fit.text, "la li"); // every word, trimmed; the blank one adds nothing

    const auto none = syllablesOnNotes (words, "xx", notes, phones, nullptr, true, -1.0);
    EXPECT_EQ (entries (none), Entries (4, { "", false }));
    EXPECT_EQ (none.text, "la li");
}

TEST (SyllableFitting, NotesNoWordReachesAreSpelledFromTheirPhones)
{
    const auto notes = notesAt ({ 0, 1, 2, 3 }, 0.5); // gaps: no melismas
    const std::vector<NotePhones> phones { { { "l" }, "a" }, { { "h" }, "ɛ" }, { {}, "" }, { { "ð" }, "ə" } };

    const auto noWords = syllablesOnNotes ({}, "en", notes, phones, nullptr, true, everything);
    EXPECT_EQ (entries (noWords), (Entries { { "la", false }, { "he", false }, { "", false }, { "the", false } }));
    EXPECT_TRUE (noWords.text.empty());

    // The phones may cover fewer notes; the processor's refit passes none.
    const auto someWords = syllablesOnNotes ({ { 0.0, 0.3, 0.9, " la" } }, "en", notes, { phones[0], phones[1] }, nullptr, true, everything);
    EXPECT_EQ (entries (someWords), (Entries { { "la", true }, { "he", false }, { "", false }, { "", false } }));
    const auto refit = syllablesOnNotes ({ { 0.0, 0.3, 0.9, " la" } }, "en", notes, {}, nullptr, true, everything);
    EXPECT_EQ (entries (refit), (Entries { { "la", true }, { "", false }, { "", false }, { "", false } }));
}

TEST (SyllableFitting, HeardOnsetsAndTheDictionaryPickTheNote)
{
    // "ocean" is spelled o-cean but said o-sh: with the dictionary its
    // second syllable goes to the note where sh was heard, without it to
    // the nearer note where s was heard.
    voice::Pronunciations dictionary;
    readCmudictText (dictionary, "ocean OW1 SH AH0 N\n");
    const auto notes = notesAt ({ 0.0, 0.5, 1.0 }, 0.45);
    const std::vector<NotePhones> phones { { {}, "oʊ" }, { { "s" }, "i" }, { { "ʃ" }, "ə" } };
    const std::vector<voice::Word> words { { 0.0, 1.2, 0.9, " Ocean!" } };

    const auto said = syllablesOnNotes (words, "en", notes, phones, &dictionary, true, everything);
    EXPECT_EQ (entries (said), (Entries { { "o", true }, { "si", false }, { "cean", true } }));
    EXPECT_EQ (said.text, "Ocean!");

    const auto spelled = syllablesOnNotes (words, "en", notes, phones, nullptr, true, everything);
    EXPECT_EQ (entries (spelled), (Entries { { "o", true }, { "cean", true }, { "she", false } }));
}

TEST (SyllableFitting, PublishedSyllablesAreValidText)
{
    NoteSyllables fit { "en", "ok \xed\xa0\x80", { { "la", true }, { "\xff" "a", false } } };
    const auto result = std::make_shared<const AnalysisResult>();
    const auto published = publishedSyllables (fit, result, 2.5, false);

    EXPECT_EQ (published->result, result);
    EXPECT_EQ (published->language, "en");
    EXPECT_EQ (published->text, juce::String::fromUTF8 ("ok \xEF\xBF\xBD"));
    EXPECT_EQ (published->syllables, (std::vector<juce::String> { "la", "a" }));
    EXPECT_EQ (published->fromWords, (std::vector<bool> { true, false }));
    EXPECT_DOUBLE_EQ (published->heardUpTo, 2.5);
    EXPECT_FALSE (published->complete);
}

TEST (SyllableFitting, DamagedRecogniserTextEndsInValidEntries)
{
    // Every cut of a word with multi-byte letters, and random bytes, in
    // every splitter; the entries are always valid UTF-8, one per note.
    const std::string whole = " Ünïcödé 사랑 你好 gyönyörű\xed\xa0\x80\xf7\xbf\xbf\xbf";
    std::vector<std::string> texts;
    for (size_t cut = 0; cut <= whole.size(); ++cut)
        texts.push_back (whole.substr (0, cut));

    std::mt19937 random (11);
    for (int k = 0; k < 200; ++k)
    {
        std::string bytes (random() % 12, ' ');
        for (auto& b : bytes)
            b = (char) (random() % 256);
        texts.push_back (bytes);
    }

    voice::Pronunciations dictionary;
    readCmudictText (dictionary, "hello HH AH0 L OW1\n");
    const auto notes = notesAt ({ 0.0, 0.4, 0.8, 1.2 }, 0.3);

    for (const char* language : { "en", "hu", "ko", "zh", "es", "" })
    {
        for (size_t t = 0; t + 2 < texts.size(); t += 3)
        {
            const std::vector<voice::Word> words { { 0.0, 0.3, 0.9, texts[t] }, { 0.4, 0.9, 0.2, texts[t + 1] } };
            const std::vector<NotePhones> phones { { { texts[t + 2] }, texts[t] }, { {}, texts[t + 1] } };
            const auto fit = syllablesOnNotes (words, language, notes, phones, &dictionary, true, everything);

            ASSERT_EQ (fit.syllables.size(), notes.size());
            for (const auto& [syllable, fromWords] : fit.syllables)
            {
                if (fromWords)
                {
                    EXPECT_EQ (validUtf8 (syllable), syllable) << language;
                }
            }

            const auto published = publishedSyllables (fit, nullptr, 1.0, true);
            for (const auto& entry : published->syllables)
                EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (entry.toRawUTF8(), std::numeric_limits<int>::max()));
        }
    }
}
