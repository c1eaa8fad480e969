/*
 * Checks how a harmony voice is derived from a lead vocal: the notes it sings, the edits that turn
 * the lead's notes into its own, and the delay, gain, pan and drift it is mixed with. A
 * HarmonyVoice holds the settings, and harmonyEdits combines it with an analysis result, the
 * lead's edits, a scale code and the voice's index. Several expected values rest on its defaults,
 * two steps up, humanize 0.4 and -6 dB, so a changed default breaks tests that do not name it.
 * Voices refer to notes by start time in milliseconds, while edits are keyed by note index.
 */
#include "retune/HarmonyVoice.h"

#include "core/AnalysisResult.h"
#include "retune/NoiseSegment.h"
#include "retune/ScaleCodes.h"
#include "RetuneFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace retune_fixtures;

namespace
{
constexpr int32_t kCMajor = 0;
constexpr int32_t kNoKey = -1;

/** A result whose f0 line is voiced (at 220 Hz) on the given frames only. */
void voiceFrames (AnalysisResult& r, int firstFrame, int endFrame)
{
    r.f0Start = 0.0;
    r.f0Hop = 0.01;
    // One frame more than the duration divided by the hop, so 0.5 s gives 51; frames left at 0 are
    // unvoiced.
    r.f0.write().assign ((size_t) (r.duration / 0.01) + 1, 0.0f);
    for (int i = firstFrame; i < endFrame; ++i)
        r.f0.write()[(size_t) i] = 220.0f;
}
} // namespace

TEST (HarmonyVoice, IntervalNames)
{
    // Steps count from 0, so a third is 2 and an octave 7. A distance without a name of its own,
    // such as 6 or 12, gets its direction alone.
    const std::pair<int, const char*> names[] = { { 0, "Double" },       { 2, "3rd above" },    { -2, "3rd below" },
                                                  { 5, "6th above" },    { 7, "Octave above" }, { -7, "Octave below" },
                                                  { 6, "Above" },        { -8, "Below" },       { 12, "Above" } };
    for (const auto& [steps, name] : names)
        EXPECT_EQ (harmonyIntervalName (steps), juce::String (name)) << steps;
}

TEST (HarmonyVoice, DiatonicShiftInAKeyAndWithout)
{
    struct Case
    {
        int note, steps, code, expected;
    };
    // Seven steps make an octave, so 9 steps from 60 are 12 semitones plus a third of 4, giving
    // 76. A note outside the key lands where the scale note just below it would: 61 counts from C
    // and gives E, 66 counts from F and gives A. Without a key the size is fixed: 4 semitones for
    // 2 steps either way, 9 for 5.
    const Case cases[] = {
        { 60, 2, kCMajor, 64 }, { 64, 2, kCMajor, 67 }, { 61, 2, kCMajor, 64 }, { 66, 2, kCMajor, 69 },
        { 60, -2, kCMajor, 57 }, { 60, 9, kCMajor, 76 }, { 60, 7, kCMajor, 72 }, { 62, 0, kCMajor, 62 },
        { 60, 2, kNoKey, 64 },  { 60, -2, kNoKey, 56 }, { 60, 5, kNoKey, 69 },  { 60, 9, kNoKey, 76 },
        { 60, 7, kNoKey, 72 },  { 60, -14, kNoKey, 36 },
        // A minor (code 21 = A + minor): C to E is a major third there too, B to D a minor third.
        { 60, 2, 21, 64 },      { 71, 2, 21, 74 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (diatonicShift (c.note, c.steps, c.code), c.expected) << c.note << " " << c.steps << " " << c.code;

    // A scale whose every in-scale class is left as sung has no key.
    const int32_t allLeftAsSung = kScaleMaskBit | kChromaticMask | (kChromaticMask << 12);
    for (const int steps : { 2, -2, 5, 9 })
        EXPECT_EQ (diatonicShift (60, steps, allLeftAsSung), diatonicShift (60, steps, kNoKey)) << steps;
}

TEST (HarmonyVoice, DiatonicShiftOfAStoredIntervalFarOutOfRangeNeitherHangsNorOverflows)
{
    EXPECT_EQ (diatonicShift (60, 7 * 1000 + 2, kCMajor), 64 + 12 * 1000);
    // Steps at the limits of int32_t would come to about 3.7 thousand million semitones, more than
    // the type holds, so the result stops at its limits.
    EXPECT_EQ (diatonicShift (60, std::numeric_limits<int32_t>::min(), kNoKey), std::numeric_limits<int32_t>::min());
    EXPECT_EQ (diatonicShift (60, std::numeric_limits<int32_t>::max(), kCMajor), std::numeric_limits<int32_t>::max());
}

TEST (HarmonyVoice, NotesAreMatchedByTheirStartWithinTwoMilliseconds)
{
    auto r = resultWithNotes ({ { 1.234, 0.5 } });
    int32_t interval = 0;
    // The note's key is 1234, its start in milliseconds; 1232 and 1236 are the outermost keys that
    // still match.
    for (const int64_t key : { 1231, 1232, 1234, 1236, 1237 })
    {
        const bool matches = key >= 1232 && key <= 1236;
        HarmonyVoice removing;
        removing.removed = { key };
        EXPECT_EQ (removing.singsNote (r, 0, interval), ! matches) << key;

        HarmonyVoice overriding;
        overriding.intervalOverrides = { { key, -5 } };
        ASSERT_TRUE (overriding.singsNote (r, 0, interval));
        EXPECT_EQ (interval, matches ? -5 : 2) << key;
    }

    HarmonyVoice voice;
    EXPECT_FALSE (voice.singsNote (r, 1, interval));
    EXPECT_FALSE (voice.singsNote (r, -1, interval));
}

TEST (HarmonyVoice, RangesHoldANoteByItsSungMidpoint)
{
    // The second note lasts until 4.4 s, past the end of the range, and is still sung because its
    // midpoint lies inside.
    auto r = resultWithNotes ({ { 3.9, 0.3 }, { 3.5, 0.9 } });
    HarmonyVoice voice;
    voice.ranges = { { 2.0, 4.0 } };
    int32_t interval = 0;
    EXPECT_FALSE (voice.singsNote (r, 0, interval)); // midpoint 4.05 is not below 4
    EXPECT_TRUE (voice.singsNote (r, 1, interval));  // midpoint 3.95
}

TEST (HarmonyVoice, EditsCarryTheIntervalDetuneLevelAndNoiseCaps)
{
    auto r = resultWithNotes ({ { 1.0, 0.5, 60.0 }, { 2.0, 0.5, 0.0 }, { 3.0, 0.5, 64.0 } });
    r.notes[1].midiNote = 62; // sung pitch 0.0: its MIDI note counts

    EditMap lead;
    lead[0].sibilantsDb = -20.0;
    lead[0].breathsDb = 3.0;
    lead[2].cents = 100.0; // heard as F
    lead[2].penLine = { std::numeric_limits<float>::quiet_NaN(), 65.0f };

    HarmonyVoice third; // a third above, humanize 0.4
    const auto even = harmonyEdits (r, lead, third, kCMajor, 0);
    ASSERT_EQ (even.size(), 3u);
    // Humanize scales a detune of 6 cents, here to 2.4, so the third from C to E becomes 402.4
    // cents.
    const double detune = 6.0 * 0.4;
    EXPECT_DOUBLE_EQ (even.at (0).cents, 400.0 + detune);         // C to E
    EXPECT_DOUBLE_EQ (even.at (1).cents, 300.0 + detune);         // D to F
    // The interval is counted from the pitch the lead is heard at. E raised by 100 cents is F,
    // whose third is 400 cents; from E itself it would be 300, to G.
    EXPECT_DOUBLE_EQ (even.at (2).cents, 100.0 + 400.0 + detune); // F to A
    EXPECT_DOUBLE_EQ (even.at (2).correction, 0.0);
    // Pen lines are in MIDI notes, so the point moves by 4.024 to 69.024. The lead's 100 cents are
    // not added here, and gaps stay NaN.
    EXPECT_FLOAT_EQ (even.at (2).penLine[1], 65.0f + (float) ((400.0 + detune) / 100.0));
    EXPECT_TRUE (std::isnan (even.at (2).penLine[0]));
    EXPECT_DOUBLE_EQ (even.at (0).levelDb, 0.17 * (400.0 + detune) / 100.0);
    // Each noise level is the lower of the lead's and a cap of -6 dB for sibilants or -12 dB for
    // breaths: -20 stays, +3 becomes -12.
    EXPECT_DOUBLE_EQ (even.at (0).sibilantsDb, -20.0);
    EXPECT_DOUBLE_EQ (even.at (0).breathsDb, -12.0);
    EXPECT_DOUBLE_EQ (even.at (1).sibilantsDb, -6.0);

    // An odd voice detunes the other way; a voice below inverts that again
    // and never gets louder.
    EXPECT_DOUBLE_EQ (harmonyEdits (r, lead, third, kCMajor, 1).at (0).cents, 400.0 - detune);
    HarmonyVoice below;
    below.interval = -2;
    below.formant = 1.5;
    const auto under = harmonyEdits (r, lead, below, kCMajor, 0);
    EXPECT_DOUBLE_EQ (under.at (0).cents, -300.0 - detune); // C to A below
    EXPECT_DOUBLE_EQ (under.at (0).levelDb, 0.0);
    EXPECT_DOUBLE_EQ (under.at (0).formant, 1.5);

    HarmonyVoice doubled;
    doubled.interval = 0;
    doubled.humanize = 1.0;
    // A double detunes by up to 15 cents instead of 6, again scaled by humanize.
    EXPECT_DOUBLE_EQ (harmonyEdits (r, lead, doubled, kCMajor, 0).at (0).cents, 15.0);
    doubled.humanize = 0.0;
    EXPECT_DOUBLE_EQ (harmonyEdits (r, lead, doubled, kCMajor, 0).at (0).cents, 0.0);

    HarmonyVoice sparse;
    sparse.removed = { 2000 };
    EXPECT_EQ (harmonyEdits (r, lead, sparse, kCMajor, 0).count (1), 0u);
}

TEST (HarmonyVoice, SpansWidenOverTheLeadsVoicedRunsButNeverPastANeighbour)
{
    // Voiced 0.50 s - 1.90 s: a long approach into the first note and a
    // release of 0.30 s after the second, which a third note cuts short.
    auto r = resultWithNotes ({ { 1.0, 0.3 }, { 1.3, 0.3 }, { 1.68, 0.1 } }, 3.0);
    // The first note could reach back 0.5 s and the second forward 0.3 s, so the frame limit and
    // the third note decide there. The third ends at 1.78 s with 0.12 s of voice left.
    voiceFrames (r, 50, 190);
    HarmonyVoice voice;
    const auto edits = harmonyEdits (r, {}, voice, kNoKey, 0);

    EXPECT_NEAR (edits.at (0).extendBefore, 0.15, 1e-9); // at most 15 frames
    EXPECT_NEAR (edits.at (1).extendBefore, 0.0, 1e-9);  // the first note ends where it starts
    EXPECT_NEAR (edits.at (1).extendAfter, 0.08, 1e-9);  // up to the third note's start
    EXPECT_NEAR (edits.at (2).extendAfter, 0.12, 1e-9);  // the voiced run ends at 1.90 s

    // Without a pitch line the lead's own extensions stay.
    auto bare = resultWithNotes ({ { 1.0, 0.3 } });
    EditMap lead;
    lead[0].extendBefore = 0.05;
    EXPECT_DOUBLE_EQ (harmonyEdits (bare, lead, voice, kNoKey, 0).at (0).extendBefore, 0.05);
}

TEST (HarmonyVoice, BreathSegmentsJoinTheBreathFrames)
{
    auto r = resultWithNotes ({ { 0.1, 0.2 } }, 0.5);
    voiceFrames (r, 10, 30);
    r.breathMask = { 1, 0, 0 };
    // The first segment ends past the 51 frames and has to be cut off there. The mask covers three
    // frames; later ones are breath where a breath segment marks them.
    const std::vector<NoiseSegment> segments = { { 40, 60, 2, -1 }, { 5, 8, 1, 0 } };
    const auto frames = harmonyFrames (r, &segments);
    ASSERT_EQ (frames.breath.size(), 51u);
    EXPECT_EQ (frames.pitchHz.size(), 51u);
    EXPECT_EQ (frames.breath[0], 1);
    EXPECT_EQ (frames.breath[6], 0); // a sibilant is no breath
    EXPECT_EQ (frames.breath[40], 1);
    EXPECT_EQ (frames.breath[50], 1);
    EXPECT_TRUE (harmonyFrames (resultWithNotes ({}), nullptr).pitchHz.empty()); // no f0 line
}

TEST (HarmonyVoice, MixValues)
{
    HarmonyVoice third;
    auto values = voiceMixValues (third, 0, false);
    EXPECT_NEAR (values.delayMs, 10.0, 1e-12);
    EXPECT_DOUBLE_EQ (values.wanderMs, 0.0);
    EXPECT_FLOAT_EQ (values.gain, (float) std::pow (10.0, -6.0 / 20.0));
    EXPECT_NEAR (voiceMixValues (third, 1, false).delayMs, 13.0, 1e-12); // 30 % later per voice

    HarmonyVoice doubled;
    doubled.interval = 0;
    EXPECT_NEAR (voiceMixValues (doubled, 0, false).delayMs, 30.0, 1e-12);
    // A double's delay is not proportional to humanize: 0.4 gives 30 ms, 1.0 gives 40 ms.
    doubled.humanize = 1.0;
    EXPECT_DOUBLE_EQ (voiceMixValues (doubled, 0, false).delayMs, 40.0);
    EXPECT_DOUBLE_EQ (voiceMixValues (doubled, 0, false).wanderMs, 15.0);
    doubled.humanize = 0.0;
    EXPECT_DOUBLE_EQ (voiceMixValues (doubled, 0, false).delayMs, 0.0);

    // Solo silences the others but keeps their level for exports.
    values = voiceMixValues (third, 0, true);
    EXPECT_FLOAT_EQ (values.gain, 0.0f);
    EXPECT_GT (values.gainIgnoringSolo, 0.0f);
    third.solo = true;
    EXPECT_GT (voiceMixValues (third, 0, true).gain, 0.0f);
    // Mute wins over solo and also removes the level kept for exports.
    third.muted = true;
    EXPECT_FLOAT_EQ (voiceMixValues (third, 0, true).gainIgnoringSolo, 0.0f);
    HarmonyVoice silent;
    // Computed plainly, -100 dB would be a gain of 0.00001, which this comparison rejects; such a
    // level has to become exactly 0.
    silent.levelDb = -100.0;
    EXPECT_FLOAT_EQ (voiceMixValues (silent, 0, false).gain, 0.0f);
}

TEST (HarmonyVoice, WanderCurveIsSmoothDeterministicAndReachesItsDepth)
{
    EXPECT_TRUE (wanderCurve (0, 1, 100.0f)->empty());
    for (const int64_t n : { 1, 7, 41, 1000, 30000 })
    {
        const auto curve = wanderCurve (n, 2, 480.0f);
        ASSERT_EQ ((int64_t) curve->size(), n);
        float peak = 0.0f;
        for (const float v : *curve)
            peak = std::max (peak, std::abs (v));
        // The comparison is exact, so the curve must touch its full depth even when it is a single
        // sample long.
        EXPECT_EQ (peak, 480.0f) << n;
    }

    const auto a = wanderCurve (3000, 1, 1.0f), b = wanderCurve (3000, 1, 1.0f), c = wanderCurve (3000, 2, 1.0f);
    EXPECT_EQ (*a, *b);
    EXPECT_NE (*a, *c);
    float steepest = 0.0f;
    for (size_t i = 1; i < a->size(); ++i)
        steepest = std::max (steepest, std::abs ((*a)[i] - (*a)[i - 1]));
    EXPECT_LT (steepest, 0.1f); // a slow drift, not noise
}

TEST (HarmonyVoice, PanIsConstantPowerAndUnityAtTheCentre)
{
    // Both gains are 1 at the centre, so their squares add up to 2, and a hard pan puts all of
    // that into one channel as the root of 2.
    const auto sqrt2 = (float) std::sqrt (2.0);
    const auto centre = panGains (0.0);
    EXPECT_FLOAT_EQ (centre.first, 1.0f);
    EXPECT_FLOAT_EQ (centre.second, 1.0f);
    EXPECT_EQ (panGains (-3.0), panGains (-1.0));
    EXPECT_FLOAT_EQ (panGains (-1.0).first, sqrt2);
    EXPECT_NEAR (panGains (-1.0).second, 0.0f, 1e-7f);
    EXPECT_NEAR (panGains (1.0).first, 0.0f, 1e-7f);
    for (const double p : { -0.7, 0.2, 0.9 })
    {
        const auto [l, r] = panGains (p);
        EXPECT_NEAR (l * l + r * r, 2.0f, 1e-6f) << p;
    }
    EXPECT_EQ (panGains (std::numeric_limits<double>::quiet_NaN()), centre);
}
