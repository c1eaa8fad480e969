// Learning the voice profile from takes, the vowels of notes, comparing, the
// reference take, and one profile shared by every window and across
// processes.

#include <gtest/gtest.h>

#include "HelperProcess.h"
#include "ProfileFiles.h"
#include "PumpUntil.h"

#include "core/Settings.h"
#include "noteeditor/LaneStrip.h"
#include "noteeditor/NoteView.h"

#include <cmath>

namespace
{
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();

LaneStrip::Ladder ladderOf (float first)
{
    LaneStrip::Ladder l {};
    for (size_t h = 0; h < l.size(); ++h)
        l[h] = first - (float) h;
    return l;
}

VoiceProfile fileProfile (const juce::File& file)
{
    VoiceProfile p;
    readVoiceProfileText (file.loadFileAsString(), p);
    return p;
}

/** A take that qualifies for learning, handed to a strip with its traits
    and measured values: air 0.3, tone 0.6, ring 0.4, vibrato of two notes
    (5 Hz 30 cents, 6 Hz 40 cents) and one too shallow, and a ladder. */
std::shared_ptr<AnalysisResult> giveTake (LaneStrip& strip, double seconds = 10.0, const juce::String& name = "Take.wav")
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->duration = seconds;
    r->clean = true;
    r->name = name;
    r->notes = { { 0.5, 1.0, 60, 100, 60.0, 1 }, { 2.0, 1.0, 62, 100, 62.0, 1 }, { 4.0, 1.0, 64, 100, 64.0, 1 } };
    auto traits = std::make_shared<Retuner::Traits>();
    traits->madeFor = r;
    strip.result = r;
    strip.traits = traits;
    strip.takeAir = 0.3;
    strip.takeTone = 0.6;
    strip.takeRing = 0.4;
    strip.noteVibrato = { { 5.0, 30.0 }, { 6.0, 40.0 }, { 5.5, 7.0 } };
    strip.measured = true;
    strip.takeToneRing = -10.0;
    strip.takeEffort = 2.0;
    strip.takeToneClarity = 12.0;
    strip.takeToneBright = 1.5;
    strip.takeSteady = 8.0;
    strip.takeLadder = ladderOf (-5.0);
    return r;
}

/** A file by which the test and its helper process tell each other that a
    step is done. */
juce::File helperSignal (const juce::String& step)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("profile-helper-" + step);
}

struct ProfileLearning : ::testing::Test
{
    juce::File file = scratchProfileFile (juce::String ("learning-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    VoiceProfileStore store { [f = file] { return f; } };
    NoteView view;
    LaneStrip strip { view, store };
};
} // namespace

TEST_F (ProfileLearning, OnlyASoloTakeOfFiveSecondsWithNotesAndItsTraitsIsLearnt)
{
    struct Case
    {
        const char* name;
        std::function<void (LaneStrip&)> spoil;
    };
    const Case refused[] = {
        { "4.9 s", [] (LaneStrip& s) { std::const_pointer_cast<AnalysisResult> (s.result)->duration = 4.9; } },
        { "not a solo voice", [] (LaneStrip& s) { std::const_pointer_cast<AnalysisResult> (s.result)->clean = false; } },
        { "no notes", [] (LaneStrip& s) { std::const_pointer_cast<AnalysisResult> (s.result)->notes.clear(); } },
        { "no air value", [] (LaneStrip& s) { s.takeAir = -1.0; } },
        { "no ring value", [] (LaneStrip& s) { s.takeRing = -1.0; } },
        { "traits of another result", [] (LaneStrip& s) {
              auto other = std::make_shared<Retuner::Traits>();
              s.traits = other;
          } },
        { "no traits", [] (LaneStrip& s) { s.traits = nullptr; } },
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.name);
        giveTake (strip);
        c.spoil (strip);
        strip.learnProfile();
        EXPECT_EQ (strip.profile.takes, 0);
        EXPECT_FALSE (file.exists());
    }

    Settings::instance().set ("learnProfile", false);
    giveTake (strip);
    strip.learnProfile();
    Settings::instance().set ("learnProfile", true);
    EXPECT_EQ (strip.profile.takes, 0);

    // A refused take is offered again; this one qualifies.
    strip.learnProfile();
    EXPECT_EQ (strip.profile.takes, 1);
    EXPECT_EQ (fileProfile (file).takes, 1);
    EXPECT_EQ (strip.lastLearnedResult, strip.result->id);
}

TEST_F (ProfileLearning, RunningMeansFromTheFirstTakeOnWithTheWeightCapped)
{
    giveTake (strip);
    strip.profile.vibratoRate = 0.0; // a stored 0 is replaced, not averaged
    strip.learnProfile();
    auto& p = strip.profile;
    EXPECT_DOUBLE_EQ (p.air, 0.3);
    EXPECT_DOUBLE_EQ (p.vibratoRate, 5.5);
    EXPECT_DOUBLE_EQ (p.vibratoDepth, 35.0);
    EXPECT_DOUBLE_EQ (p.toneRing, -10.0);
    EXPECT_EQ (p.toneTakes, 1);
    EXPECT_FLOAT_EQ ((float) p.ladder[3], -8.0f);
    EXPECT_EQ (p.ladderTakes, 1);
    EXPECT_EQ (p.seen, juce::StringArray ({ "10.000:3:0.500:64" }));

    // A second take: weight 1 for the first; its shallow vibrato leaves the vibrato.
    giveTake (strip, 11.0);
    strip.takeAir = 0.5;
    strip.noteVibrato = { { 5.0, 7.9 } };
    strip.takeLadder[0] = nanF; // no ladder
    strip.learnProfile();
    EXPECT_DOUBLE_EQ (p.air, 0.4);
    EXPECT_DOUBLE_EQ (p.vibratoRate, 5.5);
    EXPECT_DOUBLE_EQ (p.vibratoDepth, 35.0);
    EXPECT_EQ (p.ladderTakes, 1);
    EXPECT_EQ (p.takes, 2);

    // Past 30 takes a take moves a value by 1/31 of its distance.
    p.takes = 40;
    p.air = 0.0;
    giveTake (strip, 12.0);
    strip.takeAir = 0.62;
    strip.learnProfile();
    EXPECT_DOUBLE_EQ (p.air, 0.02);
    EXPECT_EQ (p.takes, 41);

    // The same result again, and a new result of the same take (same key): nothing.
    const auto before = voiceProfileText (p);
    strip.learnProfile();
    auto again = std::make_shared<AnalysisResult> (*strip.result);
    again->id = nextAnalysisId();
    auto traits = std::make_shared<Retuner::Traits>();
    traits->madeFor = again;
    strip.result = again;
    strip.traits = traits;
    strip.learnProfile();
    EXPECT_EQ (voiceProfileText (p), before);
    EXPECT_EQ (strip.lastLearnedResult, again->id);
}

TEST_F (ProfileLearning, TheSixtyFifthTakeDropsTheOldestKey)
{
    for (int k = 0; k < 65; ++k)
    {
        giveTake (strip, 10.0 + k);
        strip.learnProfile();
    }
    auto& seen = strip.profile.seen;
    EXPECT_EQ (strip.profile.takes, 65);
    ASSERT_EQ (seen.size(), 64);
    EXPECT_EQ (seen[0], "11.000:3:0.500:64");
    EXPECT_EQ (seen[63], "74.000:3:0.500:64");
    EXPECT_EQ (fileProfile (file).seen, seen);

    giveTake (strip, 10.0); // the oldest comes back: learned again
    strip.learnProfile();
    EXPECT_EQ (strip.profile.takes, 66);
    EXPECT_EQ (seen[63], "10.000:3:0.500:64");
}

TEST_F (ProfileLearning, ATakeWithoutAToneValueLeavesThatValueAndTheFileHoldsNoNull)
{
    giveTake (strip);
    strip.learnProfile();
    giveTake (strip, 20.0);
    strip.takeToneRing = VoiceProfile::nan;
    strip.takeSteady = VoiceProfile::nan;
    strip.takeEffort = 4.0;
    strip.learnProfile();
    auto& p = strip.profile;
    EXPECT_DOUBLE_EQ (p.toneRing, -10.0);
    EXPECT_DOUBLE_EQ (p.steady, 8.0);
    EXPECT_DOUBLE_EQ (p.effort, 3.0);
    EXPECT_EQ (p.toneTakes, 2);

    // No take has a tone value at all: nothing of the five is learnt.
    giveTake (strip, 30.0);
    strip.takeToneRing = strip.takeEffort = strip.takeToneClarity = strip.takeToneBright = strip.takeSteady = VoiceProfile::nan;
    strip.learnProfile();
    EXPECT_EQ (p.toneTakes, 2);
    EXPECT_EQ (p.takes, 3);

    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.contains ("null"));
    EXPECT_DOUBLE_EQ (fileProfile (file).toneRing, -10.0);
}

TEST_F (ProfileLearning, NotesTakeTheirVowelsAndVowelsAreLearntOnceOnTheirOwnKeys)
{
    auto r = giveTake (strip);
    // Notes: 0 and 1 on an "a" started before them, 2 on an "a" starting
    // inside it after a consonant, 3 and 4 on "e", 5 more than four seconds
    // after the last vowel ("o") began.
    r->notes = { { 0.5, 1.0, 60, 100, 60.0, 1 }, { 2.0, 1.0, 62, 100, 62.0, 1 }, { 4.0, 1.0, 64, 100, 64.0, 1 },
                 { 5.5, 0.5, 60, 100, 60.0, 1 }, { 6.5, 0.5, 60, 100, 60.0, 1 }, { 12.5, 0.4, 60, 100, 60.0, 1 } };
    auto line = std::make_shared<Analysis::PhoneLine>();
    line->times = { 0.3f, 3.9f, 4.6f, 5.4f, 7.3f };
    line->vowels = { 1, 0, 1, 2, 4 };
    strip.phoneLine = line;
    strip.noteLadders = { ladderOf (-2.0f), ladderOf (-4.0f), ladderOf (-6.0f), ladderOf (-1.0f), ladderOf (-3.0f),
                          ladderOf (-9.0f) };
    strip.vowelsOfNotes();
    EXPECT_EQ (strip.noteVowels, (std::vector<uint8_t> { 1, 1, 1, 2, 2, 0 }));
    EXPECT_EQ (strip.vowelNotes[1], 3);
    EXPECT_EQ (strip.vowelNotes[2], 2);
    EXPECT_FLOAT_EQ (strip.takeVowelLadders[1][0], -4.0f);
    EXPECT_TRUE (std::isnan (strip.takeVowelLadders[2][0])); // two notes only

    // A note without a ladder does not count for its vowel.
    strip.noteLadders[1][0] = nanF;
    strip.vowelsOfNotes();
    EXPECT_TRUE (std::isnan (strip.takeVowelLadders[1][0]));
    strip.noteLadders[1] = ladderOf (-4.0f);
    strip.vowelsOfNotes();

    // The overall values first, the vowels when the phones come: both learn.
    strip.learnProfile();
    strip.learnVowels();
    auto& p = strip.profile;
    EXPECT_EQ (p.vowelTakes[1], 1);
    EXPECT_EQ (p.vowelTakes[2], 0);
    EXPECT_DOUBLE_EQ (p.usualVowelLadders[1][1], -5.0);
    EXPECT_EQ (p.vowelSeen.size(), 1);
    strip.learnVowels();
    EXPECT_EQ (p.vowelTakes[1], 1);
    EXPECT_EQ (fileProfile (file).vowelTakes[1], 1);

    // Without the phone line nothing is found.
    strip.phoneLine = nullptr;
    strip.vowelsOfNotes();
    EXPECT_TRUE (strip.noteVowels.empty());
}

TEST_F (ProfileLearning, TraitsForFallsBackFromTheVowelToAllVowelsToTheTake)
{
    giveTake (strip);
    strip.noteVowels = { 1, 2, 0 };
    strip.takeVowelLadders[1] = ladderOf (-11.0f);
    auto& p = strip.profile;

    struct Case
    {
        uint64_t note;
        int mode;
        float first;
        bool sameVowel;
    };
    const auto check = [&] (std::initializer_list<Case> cases) {
        for (const auto& c : cases)
        {
            bool same = ! c.sameVowel;
            EXPECT_FLOAT_EQ (strip.traitsFor (c.note, c.mode, same)[0], c.first) << c.note << " " << c.mode;
            EXPECT_EQ (same, c.sameVowel) << c.note << " " << c.mode;
        }
    };
    // Nothing learnt and no reference: the take's own ladder (-5), or its vowel's.
    check ({ { 0, 0, -11.0f, true }, { 1, 0, -5.0f, false }, { 7, 0, -5.0f, false }, { 0, 1, -5.0f, false },
             { 0, 2, -5.0f, false }, { 2, 2, -5.0f, false } });

    p.ladder = { -20.0 };
    p.ladderTakes = 1;
    p.vowelTakes[2] = 1;
    p.usualVowelLadders[2] = { -22.0 };
    p.hasReferenceLadder = true;
    p.referenceLadder = { -30.0 };
    p.hasReferenceVowel[1] = true;
    p.referenceVowels[1] = { -31.0 };
    check ({ { 0, 1, -20.0f, false }, { 1, 1, -22.0f, true }, { 0, 2, -31.0f, true }, { 1, 2, -30.0f, false },
             { 2, 2, -30.0f, false } });
}

TEST_F (ProfileLearning, TheShownTakeBecomesTheReference)
{
    giveTake (strip, 10.0, "Verse 1 (final).wav");
    strip.takeVowelLadders[3] = ladderOf (-7.0f);
    strip.takeAir = -1.0;
    strip.noteVibrato = { { 5.0, 4.0 } }; // no vibrato to keep
    strip.readProfile();
    int changes = 0;
    strip.onChanged = [&] { ++changes; };

    strip.takeAsReference();
    auto& p = strip.profile;
    EXPECT_TRUE (p.hasReference);
    EXPECT_EQ (p.referenceName, "Verse 1 (final)");
    EXPECT_EQ (p.compare, 2);
    EXPECT_DOUBLE_EQ (p.reference[0], -10.0);
    EXPECT_DOUBLE_EQ (p.reference[4], 8.0);
    EXPECT_TRUE (std::isnan (p.reference[5]));
    EXPECT_TRUE (std::isnan (p.referenceAir));
    EXPECT_TRUE (p.hasReferenceLadder);
    EXPECT_TRUE (p.hasReferenceVowel[3]);
    EXPECT_FALSE (p.hasReferenceVowel[1]);
    EXPECT_EQ (p.referenceVowels[1][0], 0.0);
    EXPECT_EQ (changes, 1);

    const auto stored = fileProfile (file);
    EXPECT_TRUE (stored.hasReference);
    EXPECT_TRUE (std::isnan (stored.reference[5]));
    EXPECT_TRUE (std::isnan (stored.referenceAir));
    EXPECT_EQ (stored.compare, 2);
    EXPECT_TRUE (stored.hasReferenceVowel[3]);

    for (const auto& [name, want] : { std::pair<juce::String, juce::String> { "no extension", "no extension" },
                                      { "a.b.c.wav", "a.b.c" },
                                      { "Chorus take number twelve, the best one.flac", "Chorus take number twelve, t" } })
    {
        giveTake (strip, 10.0, name);
        strip.takeAsReference();
        EXPECT_EQ (strip.profile.referenceName, want);
    }

    // Without a measured take nothing happens.
    strip.measured = false;
    giveTake (strip, 10.0, "Other.wav");
    strip.measured = false;
    strip.takeAsReference();
    EXPECT_NE (strip.profile.referenceName, "Other");
}

TEST_F (ProfileLearning, ACompareModeIsWrittenOnlyWhenItChanges)
{
    strip.readProfile();
    int changes = 0;
    strip.onChanged = [&] { ++changes; };
    strip.setCompare (1);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (changes, 1);
    strip.setCompare (0);
    EXPECT_EQ (fileProfile (file).compare, 0);
    EXPECT_EQ (changes, 2);
}

TEST_F (ProfileLearning, TwoWindowsAndAnotherProcessKeepEveryLearning)
{
    NoteView otherView;
    LaneStrip otherWindow { otherView, store };
    strip.readProfile();
    int otherChanges = 0;
    otherWindow.onChanged = [&] { ++otherChanges; };

    giveTake (strip, 10.0);
    strip.learnProfile();
    giveTake (otherWindow, 11.0);
    otherWindow.learnProfile();
    EXPECT_EQ (strip.profile.takes, 2);
    EXPECT_EQ (&strip.profile, &otherWindow.profile);
    EXPECT_EQ (otherChanges, 1); // told of the first window's learning

    // Another process shares only the file.
    VoiceProfileStore otherProcess ([f = file] { return f; });
    NoteView processView;
    LaneStrip processWindow { processView, otherProcess };
    giveTake (processWindow, 12.0);
    processWindow.learnProfile();
    EXPECT_EQ (processWindow.profile.takes, 3);

    giveTake (strip, 13.0);
    strip.learnProfile();
    EXPECT_EQ (strip.profile.takes, 4);
    const auto stored = fileProfile (file);
    EXPECT_EQ (stored.takes, 4);
    EXPECT_EQ (stored.seen.joinIntoString (" "), "10.000:3:0.500:64 11.000:3:0.500:64 12.000:3:0.500:64 13.000:3:0.500:64");

    giveTake (processWindow, 14.0);
    processWindow.learnProfile();
    EXPECT_EQ (fileProfile (file).takes, 5);
}

TEST_F (ProfileLearning, ForgetInOneWindowEmptiesEveryWindowAndTheFileForGood)
{
    NoteView otherView;
    LaneStrip otherWindow { otherView, store };
    VoiceProfileStore otherProcess ([f = file] { return f; });
    NoteView processView;
    LaneStrip processWindow { processView, otherProcess };

    giveTake (strip, 10.0);
    strip.learnProfile();
    giveTake (otherWindow, 11.0);
    otherWindow.learnProfile();
    giveTake (processWindow, 12.0);
    processWindow.learnProfile();
    ASSERT_EQ (fileProfile (file).takes, 3);

    strip.forgetProfile();
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (strip.profile.takes, 0);
    EXPECT_EQ (otherWindow.profile.takes, 0);
    EXPECT_TRUE (strip.profile.seen.isEmpty());
    EXPECT_TRUE (strip.profileLoaded);
    EXPECT_EQ (strip.lastLearnedResult, 0);
    EXPECT_EQ (otherWindow.lastLearnedResult, 0);

    // The other process learns next: the file gone, it starts from empty.
    giveTake (processWindow, 20.0);
    processWindow.learnProfile();
    auto stored = fileProfile (file);
    EXPECT_EQ (stored.takes, 1);
    EXPECT_EQ (stored.seen, juce::StringArray ({ "20.000:3:0.500:64" }));

    // The take on this window's roll can be learnt again.
    strip.learnProfile();
    EXPECT_EQ (fileProfile (file).takes, 2);
    EXPECT_EQ (strip.profile.takes, 2);
}

// Runs only as the helper process of the test below, in the same home: a
// window of the other program, over the same profile file. It learns a take,
// waits until the test has forgotten the profile, and learns another one.
TEST (VoiceProfileHelperProcess, LearnsBeforeAndAfterAForgetElsewhere)
{
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_PROFILE_HELPER", {}) != "1")
        GTEST_SKIP() << "only as a helper process";
    NoteView view;
    LaneStrip window { view };
    giveTake (window, 11.0);
    window.takeAir = 0.6;
    window.learnProfile();
    ASSERT_EQ (window.profile.takes, 2); // the test's take, read from the file, and this one
    helperSignal ("learned").replaceWithText ("");

    ASSERT_TRUE (pumpUntil ([] { return helperSignal ("forgotten").exists(); }, 20000));
    giveTake (window, 20.0);
    window.takeAir = 0.2;
    window.learnProfile();
    EXPECT_EQ (window.profile.takes, 1);
}

TEST (VoiceProfileProcesses, AnotherProgramsLearningIsKeptAndAForgetHereHoldsThere)
{
    auto& store = VoiceProfileStore::shared();
    store.forget();
    const auto file = store.file();
    for (const char* step : { "learned", "forgotten" })
        helperSignal (step).deleteFile();
    juce::ChildProcess helper;
    const juce::ScopeGuard cleanUp { [&] {
        if (helper.isRunning())
            helper.kill();
        for (const char* step : { "learned", "forgotten" })
            helperSignal (step).deleteFile();
        store.forget();
    } };

    NoteView view;
    LaneStrip strip { view };
    giveTake (strip, 10.0);
    strip.learnProfile();
    ASSERT_EQ (fileProfile (file).takes, 1);

    ASSERT_TRUE (startHelperProcess (helper, "VoiceProfileHelperProcess.LearnsBeforeAndAfterAForgetElsewhere",
                                     "VELMORA_PROFILE_HELPER"));
    pumpUntil ([&] { return helperSignal ("learned").exists() || ! helper.isRunning(); }, 20000);
    ASSERT_TRUE (helperSignal ("learned").exists()) << helper.readAllProcessOutput();

    // This window learns next: the other program's take stays beside both of ours.
    giveTake (strip, 12.0);
    strip.takeAir = 0.9;
    strip.learnProfile();
    auto stored = fileProfile (file);
    EXPECT_EQ (stored.takes, 3);
    EXPECT_EQ (stored.seen.joinIntoString (" "), "10.000:3:0.500:64 11.000:3:0.500:64 12.000:3:0.500:64");
    EXPECT_NEAR (stored.air, 0.6, 1.0e-12); // 0.3, 0.6 and 0.9 in turn
    EXPECT_EQ (strip.profile.takes, 3);

    // Forget here; the other program, which read the file before, learns again.
    strip.forgetProfile();
    EXPECT_FALSE (file.exists());
    helperSignal ("forgotten").replaceWithText ("");
    ASSERT_TRUE (helper.waitForProcessToFinish (20000));
    EXPECT_EQ (helper.getExitCode(), 0u) << helper.readAllProcessOutput();

    stored = fileProfile (file);
    EXPECT_EQ (stored.takes, 1);
    EXPECT_EQ (stored.seen, juce::StringArray ({ "20.000:3:0.500:64" }));
    EXPECT_DOUBLE_EQ (stored.air, 0.2);
    EXPECT_EQ (stored.toneTakes, 1);
    EXPECT_EQ (stored.ladderTakes, 1);
}
