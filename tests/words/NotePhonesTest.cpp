#include "words/NoisePhones.h"
#include "words/NotePhones.h"

#include <gtest/gtest.h>

namespace
{
enum : int
{
    blank,
    s,
    a,
    t,
    eh,
    lengthMark,
    unknownToken,
    noText,
    n,
    ts,
    dz,
    o,
};

const voice::PhoneVocab vocab { { "<blank>", "s", "a", "t", "ɛ", "ː", "<unk>", "", "n", "ts", "dz", "o" }, blank };

/** Ids of 20 ms frames: each pair is (first frame, id), holding until the next pair. */
std::vector<int> framesOf (size_t count, const std::vector<std::pair<size_t, int>>& runs)
{
    std::vector<int> ids (count, blank);
    for (size_t r = 0; r < runs.size(); ++r)
        for (size_t k = runs[r].first; k < (r + 1 < runs.size() ? runs[r + 1].first : count); ++k)
            ids[k] = runs[r].second;
    return ids;
}

std::string described (const NotePhones& phones)
{
    std::string text;
    for (const auto& consonant : phones.consonants)
        text += consonant + " ";
    return text + "/" + phones.vowel;
}
} // namespace

TEST (NotePhones, PhonesInRangeMergeRunsAndSkipWhatIsNoPhone)
{
    const std::vector<int> ids { s, s, blank, s, a, a, lengthMark, unknownToken, noText, t, -1, 99 };
    const auto phones = phonesInRange (ids, vocab, 0.0, 1.0);
    const std::vector<std::pair<double, std::string>> expected { { 0.0, "s" }, { 0.06, "s" }, { 0.08, "a" }, { 0.18, "t" } };
    EXPECT_EQ (phones, expected);

    // A range that begins inside a run starts a phone at its first frame.
    EXPECT_EQ (phonesInRange (ids, vocab, 0.02, 0.05), (std::vector<std::pair<double, std::string>> { { 0.02, "s" } }));
    EXPECT_TRUE (phonesInRange (ids, vocab, 5.0, 6.0).empty());
    EXPECT_TRUE (phonesInRange (ids, vocab, -1.0, -0.5).empty());
    EXPECT_EQ (phonesInRange (ids, vocab, -1.0, 0.01).size(), 1u);
}

TEST (NotePhones, VowelsAreTheirFirstLetter)
{
    for (const char* vowel : { "a", "ɛ", "ɑː", "aɪ", "y", "œ", "ɔɪ", "ʏ" })
        EXPECT_TRUE (isVowelPhone (vowel)) << vowel;
    for (const char* other : { "", "s", "ts", "ŋ", "ʔ", "ː", "<unk>", "\x80" })
        EXPECT_FALSE (isVowelPhone (other)) << other;
}

TEST (NotePhones, EachNoteTakesThePhonesAtItsStart)
{
    // 0.10 s "a" (the note before), 0.20 s "s", 0.24 s "ɛ".
    const auto ids = framesOf (20, { { 5, a }, { 10, s }, { 12, eh }, { 15, blank } });

    // A vowel that began more than 20 ms before the start is the previous
    // note's, with everything before it; one within 20 ms is this note's.
    EXPECT_EQ (described (phonesPerNote (ids, vocab, { 0.22 }, { 0.4 }, 0.06, 0.2)[0]), "s /ɛ");
    EXPECT_EQ (described (phonesPerNote (ids, vocab, { 0.25 }, { 0.4 }, 0.06, 0.2)[0]), "s /ɛ");
    EXPECT_EQ (described (phonesPerNote (ids, vocab, { 0.11 }, { 0.4 }, 0.06, 0.2)[0]), "/a");

    // The next note bounds the window: a note just before the "ɛ" note
    // sees only the "a".
    const auto two = phonesPerNote (ids, vocab, { 0.1, 0.2 }, { 0.2, 0.3 }, 0.06, 0.2);
    ASSERT_EQ (two.size(), 2u);
    EXPECT_EQ (described (two[0]), "/a");
    EXPECT_EQ (described (two[1]), "s /ɛ");
}

TEST (NotePhones, ANoteWithoutAVowelLooksOnToItsEnd)
{
    // "t" at 1.00 s, "s" at 1.20 s (where the first window ends), "a" at 1.24 s.
    const auto ids = framesOf (100, { { 50, t }, { 51, blank }, { 60, s }, { 62, a }, { 66, blank } });
    const auto notes = phonesPerNote (ids, vocab, { 1.01 }, { 1.5 }, 0.06, 0.2);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (described (notes[0]), "t s /a"); // the "s" at the border is not repeated

    // Without an end the note ends at the next start.
    const auto bounded = phonesPerNote (ids, vocab, { 1.01, 1.3 }, {}, 0.06, 0.2);
    EXPECT_EQ (described (bounded[0]), "t s /a");
}

TEST (NotePhones, TheLastNoteReachesOneSecondAtMost)
{
    // "t" at 0.2 s, "a" at 1.1 s, the note ends at 0.5 s: the tail of 5 s is
    // cut to the second after the start, and the extension ends at 1.01 s.
    const auto ids = framesOf (100, { { 10, t }, { 11, blank }, { 55, a } });
    EXPECT_EQ (described (phonesPerNote (ids, vocab, { 0.0 }, { 0.5 }, 0.06, 5.0)[0]), "t /");
    EXPECT_EQ (described (phonesPerNote (ids, vocab, { 0.0 }, { 1.2 }, 0.06, 5.0)[0]), "t /a");
}

TEST (NotePhones, NotesPastTheIdsAndNoNotes)
{
    const auto ids = framesOf (10, { { 0, a } });
    const auto notes = phonesPerNote (ids, vocab, { 0.0, 10.0, 20.0 }, { 1.0, 11.0, 21.0 }, 0.06, 0.2);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (described (notes[0]), "/a");
    EXPECT_EQ (described (notes[1]), "/");
    EXPECT_EQ (described (notes[2]), "/");
    EXPECT_TRUE (phonesPerNote (ids, vocab, {}, {}, 0.06, 0.2).empty());
}

TEST (NotePhones, NoisePhonesCountEveryFrame)
{
    const std::vector<int> ids { ts, ts, ts, ts, ts, t, dz, o, blank, -2, 40 };
    const auto framesAt = [] (std::vector<int> frames)
    {
        std::vector<double> times;
        for (const int k : frames)
            times.push_back (k * 0.02);
        return times;
    };
    const auto noise = noisePhones (ids, vocab);
    EXPECT_EQ (noise.sibilants, framesAt ({ 0, 1, 2, 3, 4, 6 })); // ts and dz, every frame
    EXPECT_EQ (noise.noise, framesAt ({ 0, 1, 2, 3, 4, 5, 6 }));  // and t
    EXPECT_EQ (phonesInRange (ids, vocab, 0.0, 0.1).size(), 1u); // one "ts"
}
