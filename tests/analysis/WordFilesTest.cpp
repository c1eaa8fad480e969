/*
 * Checks the readers of the word data and the step that finds noisy phones. Small JSON and
 * dictionary texts, plus files from the test models folder, go through readPhoneVocabText,
 * readPhoneVocab and readCmudict, and the filled records are compared with exact expected values.
 * Failed reads are tried on records that already hold data, to show what survives. The last test
 * needs no file: it maps a list of frame ids to times through a vocabulary built in place.
 */
#include "words/NoisePhones.h"
#include "words/PhoneVocab.h"
#include "words/Pronunciations.h"

#include <gtest/gtest.h>

namespace
{
juce::File writeTemp (const juce::String& text)
{
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("words", ".txt");
    // Written as UTF-8 without a byte order mark and with plain line feeds on every platform. The
    // caller deletes the file.
    file.replaceWithText (text, false, false, "\n");
    return file;
}
} // namespace

TEST (PhoneVocab, ReadsIdsBlankAndEscapes)
{
    struct Case
    {
        const char* name;
        std::string json;
        std::vector<std::string> phones;
        int blank;
    };

    const std::vector<Case> cases {
        { "ids 0, 1 and 5 give seven entries", R"({"vocab": {"0": "<b>", "1": "a", "5": "s"}, "blank": 3})",
          { "<b>", "a", "", "", "", "s" }, 3 },
        { "ids outside 0..100000 are skipped", R"({"vocab": {"-3": "x", "100001": "y", "2": "o"}, "blank": 0})",
          { "", "", "o" }, 0 },
        { "an escaped quote and backslash stay, the backslash goes", R"({"vocab": {"0": "a\"b\\c"}})",
          { "a\"b\\c" }, 7 },
        { "\\u escapes become UTF-8, pairs included", R"({"vocab": {"0": "\u0283", "1": "t\u0283\u02b0", "2": "\ud83d\ude00"}})",
          { "ʃ", "tʃʰ", "\xF0\x9F\x98\x80" }, 7 },
        { "a scan stops at the end of the object", R"({"vocab": {"0": "a"}, "other": {"1": "b"}})", { "a" }, 7 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        voice::PhoneVocab vocab;
        // A preset that no JSON here contains: cases without a "blank" key expect 7 back, which
        // shows the reader left the field alone.
        vocab.blank = 7;
        EXPECT_TRUE (readPhoneVocabText (vocab, c.json));
        EXPECT_EQ (vocab.phones, c.phones);
        EXPECT_EQ (vocab.blank, c.blank);
    }

    // 100000 is the last accepted id, and as ids count from 0 it needs 100001 entries.
    voice::PhoneVocab big;
    EXPECT_TRUE (readPhoneVocabText (big, R"({"vocab": {"100000": "z"}})"));
    EXPECT_EQ (big.phones.size(), 100001u);
}

TEST (PhoneVocab, UnreadableFilesLeaveTheRecordAlone)
{
    voice::PhoneVocab vocab { { "keep" }, 4 };
    EXPECT_FALSE (readPhoneVocab (vocab, "/nonexistent/phones.json"));
    // The blank of 1 must not be stored when "vocab" is absent; the check for 4 below would catch
    // it.
    EXPECT_FALSE (readPhoneVocabText (vocab, R"({"blank": 1})"));
    EXPECT_FALSE (readPhoneVocabText (vocab, "{}"));
    EXPECT_EQ (vocab.phones, std::vector<std::string> { "keep" });
    EXPECT_EQ (vocab.blank, 4);

    // An object without entries is read (and emptied) but counts as a failure.
    EXPECT_FALSE (readPhoneVocabText (vocab, R"({"vocab": {}})"));

    voice::PhoneVocab generated;
    ASSERT_TRUE (readPhoneVocab (generated, juce::String (VELMORA_TEST_MODELS_DIR) + "/phones.json"));
    EXPECT_EQ (generated.phones, (std::vector<std::string> { "<blank>", "a", "s" }));
    EXPECT_EQ (generated.blank, 0);
}

TEST (Cmudict, ReadsPronunciationsInFileOrder)
{
    const auto file = writeTemp ("hello HH AH0 L OW1 # the usual one\n"
                                 "hello(2) HH EH0 L OW1\n"
                                 "# only a comment\n"
                                 "lonely\n"
                                 "\n"
                                 "Read(x R IY1 D\n");

    voice::Pronunciations dictionary;
    ASSERT_TRUE (readCmudict (dictionary, file.getFullPathName()));
    file.deleteFile();

    ASSERT_NE (dictionary.find ("hello"), nullptr);
    EXPECT_EQ (*dictionary.find ("hello"), (std::vector<voice::Pronunciations::Pronunciation> {
                                               { "HH", "AH0", "L", "OW1" }, { "HH", "EH0", "L", "OW1" } }));
    EXPECT_EQ (dictionary.find ("lonely"), nullptr);
    ASSERT_NE (dictionary.find ("Read(x"), nullptr); // not of the form word(n): kept as written
    // Counts words, not pronunciations: "hello" with its "(2)" variant is one, "Read(x" the other.
    EXPECT_EQ (dictionary.size(), 2u);

    // A failed read keeps the entries already there.
    EXPECT_FALSE (readCmudict (dictionary, "/nonexistent/cmudict.dict"));
    EXPECT_EQ (dictionary.size(), 2u);
}

TEST (Cmudict, TheFlatMapOfTheWordModelsKeepsEveryPronunciation)
{
    std::map<std::string, std::vector<std::string>> flat;
    const juce::String path = juce::String (VELMORA_TEST_MODELS_DIR) + "/cmudict.dict";
    ASSERT_TRUE (readCmudict (flat, path));
    ASSERT_TRUE (readCmudict (flat, path)); // a second call adds

    const voice::Pronunciations dictionary (flat);
    ASSERT_NE (dictionary.find ("hello"), nullptr);
    // Two pronunciations from each of the two reads, still separate after passing through one flat
    // phone list per word.
    EXPECT_EQ (dictionary.find ("hello")->size(), 4u);
    EXPECT_EQ (dictionary.find ("hello")->at (1), (voice::Pronunciations::Pronunciation { "HH", "EH0", "L", "OW1" }));
    ASSERT_NE (dictionary.find ("sing"), nullptr);
    EXPECT_EQ (dictionary.find ("sing")->front(), (voice::Pronunciations::Pronunciation { "S", "IH1", "NG" }));
}

TEST (NoisePhones, SibilantsAndNoiseFramesAreListedFrameByFrame)
{
    // "t" counts as noise but not as a sibilant, so frame 3 appears only in the second list.
    const voice::PhoneVocab vocab { { "<blank>", "s", "t", "a", "ts", "dz" }, 0 };
    const auto phones = noisePhones ({ 1, 1, 0, 2, 3, -1, 9, 4, 5 }, vocab);

    // Frames last 0.02 s and repeats are not merged, so both leading "s" frames are listed. Ids -1
    // and 9 lie outside the vocabulary and yield nothing but still take up a frame, which puts
    // "ts" at frame 7.
    EXPECT_EQ (phones.sibilants, (std::vector<double> { 0.0, 0.02, 7 * 0.02, 8 * 0.02 }));
    EXPECT_EQ (phones.noise, (std::vector<double> { 0.0, 0.02, 3 * 0.02, 7 * 0.02, 8 * 0.02 }));
}
