// The voice profile file: its members and their order, the reading rules,
// damaged files, and the store's writes and their retries.

#include <gtest/gtest.h>

#include "ProfileFiles.h"

#include "noteeditor/VoiceProfile.h"

#include <cmath>

namespace
{
// Each rung lies 2.5 below the one before, so ladderFrom (-6.0) runs from -6.0 to -28.5 over its
// ten entries. Steps of 2.5 are exact in binary, in single precision too, so the values come back
// from the text unchanged.
VoiceProfile::Ladder ladderFrom (double first)
{
    VoiceProfile::Ladder l {};
    for (size_t h = 0; h < l.size(); ++h)
        l[h] = first - 2.5 * (double) h;
    return l;
}

/** A profile with every member the file can hold. */
VoiceProfile fullProfile()
{
    VoiceProfile p;
    p.takes = 7;
    p.air = 0.25;
    p.tone = 0.5;
    p.ring = 0.375;
    p.vibratoRate = 5.5;
    p.vibratoDepth = 42.5;
    p.effort = 3.25;
    p.steady = 9.5;
    p.toneTakes = 6;
    p.toneRing = -12.5;
    p.toneClarity = 14.0;
    p.toneBright = 2.75;
    p.ladder = ladderFrom (-3.0);
    p.ladderTakes = 5;
    p.hasReference = true;
    p.referenceName = "Verse 1";
    // The last entry, the vibrato depth, is left missing on purpose, so the round trip also covers
    // a null inside the array.
    p.reference = { -11.0, 2.5, 13.0, 2.0, 8.5, VoiceProfile::nan };
    p.referenceAir = 0.125;
    p.hasReferenceLadder = true;
    p.referenceLadder = ladderFrom (-1.0);
    // A compare of 2 survives reading only beside a reference; without one it reads as 1, so this
    // value depends on hasReference above.
    p.compare = 2;
    // The vowel index maps to a letter in the file: 1 to 5 are a, e, i, o and u. Indices 1 and 4
    // here must therefore appear as "a" and "o", and the reference vowel 2 as "e".
    p.usualVowelLadders[1] = ladderFrom (-4.0);
    p.vowelTakes[1] = 3;
    p.usualVowelLadders[4] = ladderFrom (-6.0);
    p.vowelTakes[4] = 1;
    p.hasReferenceVowel[2] = true;
    p.referenceVowels[2] = ladderFrom (-2.0);
    p.vowelSeen = { "10.000:3:0.500:60" };
    p.seen = { "10.000:3:0.500:60", "12.345:40:0.520:62" };
    return p;
}

// The parsed object keeps its properties in the order they were read, so the list shows the order
// in the text. Text that is not an object gives an empty list, which fails the caller's comparison
// instead of crashing.
juce::StringArray memberOrder (const juce::String& text)
{
    juce::StringArray keys;
    const auto parsed = juce::JSON::parse (text);
    if (const auto* o = parsed.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

// Comparing the written texts covers every member the writer puts out in one step. A member the
// writer left out on both sides would pass unnoticed, so the flags, counts, key lists and missing
// values are compared directly as well.
void expectSameProfile (const VoiceProfile& a, const VoiceProfile& b)
{
    EXPECT_EQ (a.takes, b.takes);
    EXPECT_EQ (voiceProfileText (a), voiceProfileText (b));
    EXPECT_EQ (a.hasReference, b.hasReference);
    EXPECT_EQ (a.hasReferenceLadder, b.hasReferenceLadder);
    EXPECT_EQ (a.hasReferenceVowel, b.hasReferenceVowel);
    EXPECT_EQ (a.vowelTakes, b.vowelTakes);
    // NaN is not equal to itself, so two missing values can only be compared by asking whether
    // each is missing.
    EXPECT_EQ (std::isnan (a.reference[5]), std::isnan (b.reference[5]));
    EXPECT_EQ (std::isnan (a.referenceAir), std::isnan (b.referenceAir));
    EXPECT_EQ (a.seen, b.seen);
    EXPECT_EQ (a.vowelSeen, b.vowelSeen);
}
} // namespace

TEST (VoiceProfileFile, RoundTripInMemberOrder)
{
    const auto p = fullProfile();
    const auto text = voiceProfileText (p);
    // The whole list is compared as one string, so a member added, dropped or moved in the writer
    // fails here.
    EXPECT_EQ (memberOrder (text).joinIntoString (","),
               "takes,air,tone,ring,vibratoRate,vibratoDepth,effort,steady,toneVersion,compare,reference,referenceName,"
               "referenceAir,referenceLadder,ladder,ladderTakes,vowelLadders,referenceVowels,vowelSeen,toneTakes,"
               "toneRing,toneClarity,toneBright,seen");
    const auto parsed = juce::JSON::parse (text);
    // The version decides whether a reader accepts the reference and the tone takes: with version
    // 1 both are dropped, as the reading rules below show.
    EXPECT_EQ ((int) parsed["toneVersion"], 2);
    EXPECT_TRUE (parsed["reference"][5].isVoid()); // null for the missing vibrato
    EXPECT_EQ (memberOrder (juce::JSON::toString (parsed["vowelLadders"])).joinIntoString (","), "a,o");
    EXPECT_EQ (memberOrder (juce::JSON::toString (parsed["vowelLadders"]["a"])).joinIntoString (","), "ladder,takes");
    // A reference vowel is a bare array of ten, whereas a learnt vowel is an object with its
    // ladder and its takes.
    EXPECT_EQ (parsed["referenceVowels"]["e"].size(), 10);

    VoiceProfile back;
    readVoiceProfileText (text, back);
    expectSameProfile (back, p);
    EXPECT_DOUBLE_EQ (back.reference[0], -11.0);
    EXPECT_TRUE (std::isnan (back.reference[5]));
    // The last rung is nine steps of 2.5 below the first: -6.0 - 22.5 = -28.5.
    EXPECT_DOUBLE_EQ (back.usualVowelLadders[4][9], -6.0 - 22.5);
    EXPECT_EQ (back.referenceName, "Verse 1");
    EXPECT_EQ (voiceProfileText (back), text); // writing twice gives the same text

    // An empty profile: the members always written, "vowelLadders" empty.
    const auto empty = voiceProfileText (VoiceProfile {});
    // Compared with the full profile, the four members of the reference take, its vowels, and the
    // usual ladder with its count are absent, as there is nothing to put in them.
    EXPECT_EQ (memberOrder (empty).joinIntoString (","),
               "takes,air,tone,ring,vibratoRate,vibratoDepth,effort,steady,toneVersion,compare,vowelLadders,vowelSeen,"
               "toneTakes,toneRing,toneClarity,toneBright,seen");
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (empty)["vowelLadders"], true), "{}");

    // A reference whose take had no air value writes no "referenceAir".
    auto noAir = p;
    noAir.referenceAir = VoiceProfile::nan;
    EXPECT_FALSE (memberOrder (voiceProfileText (noAir)).contains ("referenceAir"));
}

// Each case reads one text over a profile whose takes are 41. If the text is refused as a whole,
// 41 stays; if it is accepted, members it lacks read as their defaults, such as 0 for air and 1
// for compare. A check on takes can thus tell the two outcomes apart.
TEST (VoiceProfileFile, ReadingRules)
{
    const juce::String six = "[1, 2, 3, 4, 5, 6]", ten = "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10]";
    struct Case
    {
        const char* name;
        juce::String json;
        std::function<void (const VoiceProfile&)> check;
    };
    const Case cases[] = {
        { "an older tone version loads no reference and no tone takes",
          "{\"toneVersion\": 1, \"toneTakes\": 4, \"reference\": " + six + ", \"referenceName\": \"x\"}",
          [] (const VoiceProfile& p) {
              // The reference in this text has the right six entries, so the version alone is what
              // rules it out.
              EXPECT_FALSE (p.hasReference);
              EXPECT_EQ (p.toneTakes, 0);
          } },
        { "a reference of five entries is none", "{\"toneVersion\": 2, \"reference\": [1, 2, 3, 4, 5]}",
          [] (const VoiceProfile& p) { EXPECT_FALSE (p.hasReference); } },
        { "a reference of six with nulls", "{\"toneVersion\": 2, \"reference\": [1, null, 3, 4, 5, null], \"referenceLadder\": "
                                               + ten + ", \"referenceAir\": null, \"compare\": 2}",
          [] (const VoiceProfile& p) {
              EXPECT_TRUE (p.hasReference);
              EXPECT_DOUBLE_EQ (p.reference[0], 1.0);
              EXPECT_TRUE (std::isnan (p.reference[1]));
              EXPECT_TRUE (std::isnan (p.reference[5]));
              EXPECT_TRUE (std::isnan (p.referenceAir));
              EXPECT_TRUE (p.hasReferenceLadder);
              EXPECT_DOUBLE_EQ (p.referenceLadder[9], 10.0);
              EXPECT_EQ (p.compare, 2);
          } },
        { "compare 2 without a reference", "{\"compare\": 2}", [] (const VoiceProfile& p) { EXPECT_EQ (p.compare, 1); } },
        { "compare null", "{\"compare\": null}", [] (const VoiceProfile& p) { EXPECT_EQ (p.compare, 1); } },
        { "compare missing", "{\"takes\": 3.9}",
          [] (const VoiceProfile& p) {
              EXPECT_EQ (p.compare, 1);
              EXPECT_EQ (p.takes, 3); // truncated
              EXPECT_EQ (p.air, 0.0);
          } },
        { "compare 0", "{\"compare\": 0}", [] (const VoiceProfile& p) { EXPECT_EQ (p.compare, 0); } },
        { "compare out of range", "{\"compare\": 5}", [] (const VoiceProfile& p) { EXPECT_EQ (p.compare, 1); } },
        { "compare below 0", "{\"compare\": -1}", [] (const VoiceProfile& p) { EXPECT_EQ (p.compare, 1); } },
        { "values out of their ranges read as their defaults",
          "{\"air\": 1.5, \"tone\": -0.25, \"ring\": 0.5, \"vibratoRate\": -3, \"vibratoDepth\": 1e300, \"effort\": -1e300, "
          "\"toneRing\": -4.5, \"ladder\": [1e300, 2, 3, 4, 5, 6, 7, 8, 9, -1e39], \"ladderTakes\": 1, \"toneVersion\": 2, "
          "\"reference\": [1e300, 2, 3, 4, 5, -6], \"referenceAir\": 2}",
          [] (const VoiceProfile& p) {
              EXPECT_EQ (p.air, 0.0);
              EXPECT_EQ (p.tone, 0.0);
              EXPECT_EQ (p.ring, 0.5);
              EXPECT_EQ (p.vibratoRate, 0.0);
              EXPECT_EQ (p.vibratoDepth, 0.0);
              EXPECT_EQ (p.effort, 0.0);
              // Negative values are in range for this one, unlike the vibrato rate, where -3 reads
              // as 0.
              EXPECT_EQ (p.toneRing, -4.5);
              EXPECT_EQ (p.ladder[0], 0.0); // past what a single-precision ladder holds
              EXPECT_EQ (p.ladder[1], 2.0);
              // -1e39 is beyond the largest float, about 3.4e38. Only the entries out of range
              // become 0; their neighbours keep their values.
              EXPECT_EQ (p.ladder[9], 0.0);
              // One unusable entry does not cost the whole reference: it still counts, with that
              // entry missing.
              ASSERT_TRUE (p.hasReference);
              EXPECT_TRUE (std::isnan (p.reference[0])); // missing, as a null
              EXPECT_EQ (p.reference[1], 2.0);
              EXPECT_TRUE (std::isnan (p.reference[5])); // a negative vibrato depth
              // A reference air out of range reads as missing, not as 0 like the profile's own
              // air, because 0 would pass for a measured value.
              EXPECT_TRUE (std::isnan (p.referenceAir));
          } },
        { "a ladder of nine is ignored with its takes", "{\"ladder\": [1, 2, 3, 4, 5, 6, 7, 8, 9], \"ladderTakes\": 4}",
          [] (const VoiceProfile& p) {
              // The count goes with the ladder, since 4 takes beside a ladder of zeros would give
              // those zeros weight in the running mean.
              EXPECT_EQ (p.ladderTakes, 0);
              EXPECT_EQ (p.ladder[0], 0.0);
          } },
        { "vowel ladders of the right shape only",
          "{\"vowelLadders\": {\"a\": {\"ladder\": " + ten + ", \"takes\": 2}, \"e\": {\"ladder\": [1]}, \"i\": " + ten
              + ", \"u\": {\"ladder\": " + ten + ", \"takes\": 1}}}",
          [] (const VoiceProfile& p) {
              // "e" has a ladder of one entry and "i" is an array where an object belongs, so both
              // are skipped. "u" comes after them and is still read: a bad vowel does not end the
              // reading of the others.
              EXPECT_EQ (p.vowelTakes[1], 2);
              EXPECT_EQ (p.vowelTakes[2], 0);
              EXPECT_EQ (p.vowelTakes[3], 0);
              EXPECT_EQ (p.vowelTakes[5], 1);
              EXPECT_DOUBLE_EQ (p.usualVowelLadders[5][4], 5.0);
          } },
        { "reference vowels only with a reference", "{\"referenceVowels\": {\"a\": " + ten + "}}",
          [] (const VoiceProfile& p) { EXPECT_FALSE (p.hasReferenceVowel[1]); } },
        { "key lists keep their strings", "{\"seen\": [\"k1\", 3, \"k2\"], \"vowelSeen\": \"k3\"}",
          [] (const VoiceProfile& p) {
              // The number 3 is dropped, not turned into the key "3".
              EXPECT_EQ (p.seen, juce::StringArray ({ "k1", "k2" }));
              // A single string where a list belongs gives an empty list.
              EXPECT_TRUE (p.vowelSeen.isEmpty());
          } },
        { "not an object", "[1, 2, 3]", [] (const VoiceProfile& p) { EXPECT_EQ (p.takes, 41); } },
        { "not JSON", "{\"takes\": ", [] (const VoiceProfile& p) { EXPECT_EQ (p.takes, 41); } },
        { "nesting deeper than a profile's", juce::String::repeatedString ("[", 200000),
          [] (const VoiceProfile& p) { EXPECT_EQ (p.takes, 41); } },
        { "a number the parser would wrap (2^64 + 3)", "{\"takes\": 18446744073709551619, \"air\": 0.5}",
          [] (const VoiceProfile& p) {
              // Wrapped to 64 bits the number would read as a believable 3. The text is refused as
              // a whole instead, so the valid air of 0.5 is not taken either.
              EXPECT_EQ (p.takes, 41);
              EXPECT_EQ (p.air, 0.0);
          } },
        { "counts below 0 or past the range", "{\"takes\": -3, \"ladder\": " + ten + ", \"ladderTakes\": 1e12}",
          [] (const VoiceProfile& p) {
              EXPECT_EQ (p.takes, 0);
              // 1e12 does not fit an int, so the count is held at 1 << 30, which leaves room to
              // add further takes without overflow.
              EXPECT_EQ (p.ladderTakes, 1 << 30);
          } },
    };
    for (const auto& c : cases)
    {
        // The checks are lambdas that share a few line numbers between cases, so the trace is what
        // names the failing case.
        SCOPED_TRACE (c.name);
        VoiceProfile p;
        p.takes = 41; // kept when the text is refused
        readVoiceProfileText (c.json, p);
        c.check (p);
    }
}

TEST (VoiceProfileFile, ATruncatedFileIsRefusedOrReadWholeNeverInPart)
{
    // A profile with a reference name of two-byte characters, so that cuts
    // also fall inside a character; read over a profile of its own.
    auto written = fullProfile();
    // A hex escape takes in every hex digit that follows it, so the letter after one must not be a
    // to f; p and t are fine.
    written.referenceName = juce::CharPointer_UTF8 ("Str\xc3\xb6phe \xc3\xa9t\xc3\xa9");
    // The cuts are counted in bytes of UTF-8, not in characters.
    const auto bytes = voiceProfileText (written).toStdString();
    // Takes, compare and seen all differ from the written profile, so a cut that was read in part
    // would show in the text comparison.
    const auto before = []
    {
        VoiceProfile p;
        p.takes = 41;
        p.compare = 0;
        p.seen = { "kept" };
        return p;
    }();
    // The reader: every cut is refused and changes nothing.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        // A fresh copy for each cut, so that a change made by one cut is not carried into the
        // next.
        auto p = before;
        EXPECT_FALSE (readVoiceProfile (juce::MemoryBlock (bytes.data(), cut), p)) << cut;
        EXPECT_EQ (voiceProfileText (p), voiceProfileText (before)) << cut;
    }

    // The store: another program's write cut short leaves the profile as it
    // was (the next write puts it back); the whole file replaces it.
    const auto file = scratchProfileFile ("cut");
    VoiceProfileStore store ([file] { return file; });
    store.profile = before;
    store.write();
    // The whole file has to come last: it replaces the store's profile, after which no cut could
    // be compared with the earlier one.
    for (size_t cut = 0; cut <= bytes.size(); ++cut)
    {
        file.replaceWithData (bytes.data(), cut);
        store.catchUp();
        EXPECT_EQ (voiceProfileText (store.profile), voiceProfileText (cut < bytes.size() ? before : written)) << cut;
    }
}

TEST (VoiceProfileFile, DamagedFilesAreReadWithoutHarm)
{
    const auto text = voiceProfileText (fullProfile());
    const auto bytes = text.toStdString();
    // The fixed seed damages the same bytes in every run, so a failing round can be repeated.
    juce::Random random (34);
    for (int round = 0; round < 300; ++round)
    {
        auto damaged = bytes;
        for (int k = 0; k < 4; ++k)
            damaged[(size_t) random.nextInt ((int) damaged.size())] = (char) random.nextInt (256);
        VoiceProfile p;
        // The result is not checked, because a round may be refused or accepted: changed bytes can
        // still leave valid JSON. What is tested is that the profile keeps its rules either way.
        readVoiceProfileText (juce::String::fromUTF8 (damaged.data(), (int) damaged.size()), p);
        // This reads as an implication: if compare is 2, there is a reference.
        EXPECT_TRUE (p.compare != 2 || p.hasReference);
        // The reference values are left out of this list, since NaN is a legal value there and
        // means missing.
        for (const double v : { p.air, p.tone, p.ring, p.effort, p.steady, p.toneRing, p.ladder[0] })
            EXPECT_TRUE (std::isfinite (v));
    }

    // Through the store: a file too big to be a profile, one of bytes that
    // are not UTF-8, and one of binary noise.
    const auto file = scratchProfileFile ("damaged");
    VoiceProfileStore store ([file] { return file; });
    // The byte 0xff does not occur anywhere in UTF-8.
    const unsigned char notUtf8[] = { 0xff, 0xff, 0x7e, 0xff, 0xff, 0xff };
    file.replaceWithData (notUtf8, sizeof (notUtf8));
    store.profile.takes = 9;
    store.read();
    // A refused read leaves the profile in memory as it was.
    EXPECT_EQ (store.profile.takes, 9);
    store.profile = {};
    // 13 characters repeated 120000 times make 1,560,000 bytes.
    file.replaceWithText (juce::String::repeatedString ("{\"takes\": 5, ", 120000));
    store.read();
    // A refused file still counts as loaded, and the profile stays empty instead of taking the 5.
    EXPECT_TRUE (store.profileLoaded);
    EXPECT_EQ (store.profile.takes, 0);
    juce::MemoryBlock noise (5000);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);
    file.replaceWithData (noise.getData(), noise.getSize());
    store.profile = {};
    store.read();
    EXPECT_EQ (store.profile.takes, 0);
}

TEST (VoiceProfileFile, AFailedWriteIsRetriedOnATimerFiveAttemptsInAll)
{
    const auto file = scratchProfileFile ("retry");
    VoiceProfileStore store ([file] { return file; });
    store.profile.takes = 3;

    // A folder in the file's place: the move over it fails.
    file.getChildFile ("inside").create();
    EXPECT_FALSE (store.write());
    // The direct call above is the first of the five attempts, so four are left for the timer.
    EXPECT_EQ (store.retriesLeft(), 4);
    EXPECT_TRUE (file.isDirectory());

    // The folder goes away; a later attempt writes the profile as it is then.
    file.deleteRecursively();
    // Changed after the failed write: finding 4 in the file proves that a retry writes the current
    // profile and not a copy kept from the first attempt.
    store.profile.takes = 4;
    // The timer needs a running message loop, so a plain sleep would let no retry happen. The wait
    // must be long enough for at least one.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    ASSERT_TRUE (file.existsAsFile());
    // Success cancels the remaining attempts.
    EXPECT_EQ (store.retriesLeft(), 0);
    VoiceProfile back;
    readVoiceProfileText (file.loadFileAsString(), back);
    EXPECT_EQ (back.takes, 4);

    // A write that never can: five attempts, then the old state stays and
    // no temporary file is left.
    file.deleteFile();
    // Creating the inner file also creates its missing parent folders, so a folder that is not
    // empty stands at the profile's path. The plain file had to be deleted first, or it would
    // block that path.
    file.getChildFile ("inside").create();
    EXPECT_FALSE (store.write());
    // This wait has to outlast all four retries, so it must grow if their spacing does.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    // Zero is also what a success leaves, so the next check, that the folder still stands, is what
    // shows the attempts were used up.
    EXPECT_EQ (store.retriesLeft(), 0);
    EXPECT_TRUE (file.isDirectory());
    // Only plain files are counted, so the folder in the profile's place does not add to the
    // number while a leftover temporary file would. This relies on the scratch folder holding
    // nothing else.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 0);
}
