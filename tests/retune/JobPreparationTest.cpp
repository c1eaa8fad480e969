/*
 * Checks how TakeCaches::prepare turns a take, its analysis and the edits into a PreparedJob and
 * fills the Retuned handed in with it. Stretched audio, levels, the formant curve and noise
 * classes stay in the caches from job to job, while pitch targets and gains follow the edits. The
 * counters in computed tell which steps ran, and pointer comparisons tell whether data was shared
 * or made anew. A stop callback can end a preparation early, after which the same caches must
 * still deliver the whole result.
 */
#include "retune/JobPreparation.h"
#include "core/AnalysisResult.h"
#include "retune/FormantCurve.h"
#include "retune/NoiseFrames.h"
#include "retune/Retuned.h"
#include "RetuneFixtures.h"
#include "words/NoisePhones.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace
{
constexpr double rate = 44100.0;

// The five-note take and an analysis of it: its notes and their pitch per 10 ms frame.
struct Take
{
    std::shared_ptr<AnalysisResult> analysis = std::make_shared<AnalysisResult>();
    std::shared_ptr<std::vector<float>> audio;
    // Half the difference of left and right: left is audio plus side, right is audio minus side.
    // It stays null for a mono take.
    std::shared_ptr<std::vector<float>> side;
};

Take fiveNoteTake (bool stereo = false)
{
    Take t;
    t.audio = std::make_shared<std::vector<float>> (sungtake::fiveNoteTake (rate));
    *t.analysis = retune_fixtures::analysisOfSinging (sungtake::fiveNotes(), (double) t.audio->size() / rate);
    t.analysis->id = 7;
    t.analysis->startTime = 12.5;
    if (stereo)
    {
        // With 0.3 of the main channel as side, left is 1.3 and right 0.7 times the main channel,
        // so the two can be told apart.
        t.side = std::make_shared<std::vector<float>> (t.audio->size());
        for (size_t i = 0; i < t.side->size(); ++i)
            (*t.side)[i] = 0.3f * (*t.audio)[i];
    }
    return t;
}

// The third note sung 0.1 s earlier than the notes place it now.
void moveThirdNote (AnalysisResult& a)
{
    // The present places have to be recorded as the sung ones before the note moves; in the other
    // order there would be no difference left to stretch.
    retune_fixtures::sungWhereTheyStand (a);
    a.notes[2].start += 0.1;
}

JobInput inputOf (const Take& t) { return { t.analysis, t.audio, t.side, rate, nullptr }; }

struct Counts
{
    // Initialisers such as { 1, 1, 0, 1 } and countsOf rely on this order of fields.
    uint32_t stretches, levels, formantAnalyses, noiseClassifications;
    bool operator== (const Counts&) const = default;
};

Counts countsOf (const TakeCaches& c)
{
    return { c.computed.stretches.load(), c.computed.levels.load(), c.computed.formantAnalyses.load(),
             c.computed.noiseClassifications.load() };
}

PreparedJob prepared (TakeCaches& caches, const JobInput& input, const EditMap& edits = {},
                      std::shared_ptr<Retuned> base = makeRetuned())
{
    auto job = caches.prepare (input, edits, *base, {});
    // ASSERT_TRUE needs a function returning void, so a failed preparation is reported here and
    // the caller goes on with an empty job.
    EXPECT_TRUE (job.has_value());
    return job ? std::move (*job) : PreparedJob {};
}
} // namespace

TEST (JobPreparation, TakeWithoutTimingChangesIsNotStretched)
{
    const auto take = fiveNoteTake();
    TakeCaches caches;
    auto base = makeRetuned();
    const auto job = prepared (caches, inputOf (take), {}, base);

    EXPECT_EQ (job.frames, 601); // 6 s: floor (264600 / 441) + 1
    EXPECT_EQ (job.outFrames, job.frames);
    // This compares pointers: without a timing change the job shares the take's audio and makes no
    // copy.
    EXPECT_EQ (job.stretchedMain, take.audio);
    EXPECT_EQ (job.moved, std::vector<uint8_t> ((size_t) job.frames, 0));
    EXPECT_EQ (caches.computed.stretches.load(), 0u);
    EXPECT_FALSE (job.stereo);
    EXPECT_EQ (job.left, nullptr);
    EXPECT_EQ (job.stretchedLeft, nullptr);
    EXPECT_EQ (job.formantCurve, nullptr); // a 6 s take

    // Without edits the target is the sung pitch and nothing changes.
    ASSERT_EQ (job.sungHz.size(), (size_t) job.outFrames);
    EXPECT_EQ (job.targetHz, job.sungHz);
    EXPECT_EQ (job.changed, std::vector<char> ((size_t) job.outFrames, 0));
    EXPECT_EQ (job.gainDb, std::vector<double> ((size_t) job.outFrames, 0.0));

    EXPECT_EQ (base->stretched, take.audio);
    EXPECT_EQ (base->take, take.audio);
    EXPECT_TRUE (base->isMadeFrom (take.analysis));
    EXPECT_EQ (base->takeStart, 12.5);
    EXPECT_EQ (base->sampleRate, rate);
    EXPECT_FALSE (base->stereo);
    ASSERT_NE (base->levels, nullptr);
    EXPECT_EQ (base->levels->size(), (size_t) job.outFrames);
    EXPECT_EQ (base->editedMask, job.changed);
    ASSERT_EQ (base->targetMidi.size(), (size_t) job.outFrames);
    EXPECT_NEAR (base->targetMidi[200], 60.0, 1.0e-4); // inside C4
    EXPECT_EQ (base->targetMidi[50], 0.0f);            // the silence before the first note
}

TEST (JobPreparation, TimingChangeStretchesEveryChannelAndFlagsTheMovedFrames)
{
    auto take = fiveNoteTake (true);
    moveThirdNote (*take.analysis);
    TakeCaches caches;
    auto base = makeRetuned();
    const auto job = prepared (caches, inputOf (take), {}, base);

    EXPECT_EQ (caches.computed.stretches.load(), 1u);
    ASSERT_TRUE (job.stereo);
    EXPECT_TRUE (base->stereo);
    ASSERT_NE (job.stretchedLeft, nullptr);
    ASSERT_NE (job.stretchedRight, nullptr);
    ASSERT_NE (job.stretchedMain, take.audio);
    EXPECT_EQ (base->stretched, job.stretchedMain);
    EXPECT_EQ (base->take, take.audio);
    ASSERT_EQ (job.stretchedMain->size(), take.audio->size());
    // The main channel has to be the exact mean of the two stretched ones, so it must be derived
    // from them; a stretch of its own could drift from them.
    for (size_t i = 0; i < job.stretchedMain->size(); i += 97)
        ASSERT_EQ ((*job.stretchedMain)[i], ((*job.stretchedLeft)[i] + (*job.stretchedRight)[i]) * 0.5f) << i;
    EXPECT_EQ ((*job.left)[44100], (*take.audio)[44100] + (*take.side)[44100]);
    EXPECT_EQ ((*job.right)[44100], (*take.audio)[44100] - (*take.side)[44100]);

    // The moved frames lie around the third note (2.85 ... 3.45 s sung, 2.95 ... 3.55 s now).
    ASSERT_EQ (job.moved.size(), (size_t) job.frames);
    // Frames are 10 ms long, so these lie at 1, 3 and 5 s, and the second is inside the moved
    // note.
    EXPECT_EQ (job.moved[100], 0);
    EXPECT_EQ (job.moved[300], 1);
    EXPECT_EQ (job.moved[500], 0);
    EXPECT_NE ((*job.stretchedMain)[(size_t) (3.0 * rate)], (*take.audio)[(size_t) (3.0 * rate)]);
    // The sung pitch follows the note to its new place.
    EXPECT_EQ (job.sungHz[290], 0.0);
    // At 3.50 s the note had already ended as sung but still sounds at its new place; at 2.90 s,
    // checked above, it is the reverse.
    EXPECT_NEAR (job.sungHz[350], sungtake::hzOf (64.0), 1.0e-3);
}

TEST (JobPreparation, EditOnlyJobReusesThePerTakeData)
{
    auto take = fiveNoteTake (true);
    moveThirdNote (*take.analysis);
    TakeCaches caches;
    const auto first = prepared (caches, inputOf (take));
    const auto counts = countsOf (caches);
    // One stretch serves all channels, and the formant analysis does not run because the take is
    // shorter than 60 s.
    EXPECT_EQ (counts, (Counts { 1, 1, 0, 1 }));
    const auto levels = caches.levels;
    const auto noise = caches.sourceNoise;

    EditMap edits;
    edits[1].cents = 100.0;
    auto base = makeRetuned();
    const auto second = prepared (caches, inputOf (take), edits, base);
    EXPECT_EQ (countsOf (caches), counts);
    EXPECT_EQ (second.stretchedMain, first.stretchedMain);
    EXPECT_EQ (second.stretchedLeft, first.stretchedLeft);
    EXPECT_EQ (second.left, first.left);
    EXPECT_EQ (caches.levels, levels);
    EXPECT_EQ (base->levels, levels);
    EXPECT_EQ (caches.sourceNoise, noise);
    EXPECT_NEAR (base->targetMidi[200], 61.0, 1.0e-3); // C4 sung a semitone higher
    EXPECT_EQ (second.changed[200], 1);

    // A new audio object with the same samples makes everything again.
    take.audio = std::make_shared<std::vector<float>> (*take.audio);
    take.side = std::make_shared<std::vector<float>> (*take.side);
    const auto third = prepared (caches, inputOf (take), edits);
    EXPECT_EQ (countsOf (caches), (Counts { 2, 2, 0, 2 }));
    EXPECT_NE (third.left, first.left);
    // Contents are compared here, as the stretch made anew is another object with equal samples.
    EXPECT_EQ (*third.stretchedMain, *first.stretchedMain);
}

TEST (JobPreparation, SideChannelOfAnotherLengthIsIgnored)
{
    auto take = fiveNoteTake (true);
    // A single missing sample is enough to drop the side; the job then goes on as mono instead of
    // failing.
    take.side->pop_back();
    TakeCaches caches;
    auto base = makeRetuned();
    const auto job = prepared (caches, inputOf (take), {}, base);
    EXPECT_FALSE (job.stereo);
    EXPECT_FALSE (base->stereo);
    EXPECT_EQ (job.left, nullptr);
    EXPECT_EQ (job.right, nullptr);
    EXPECT_EQ (job.stretchedLeft, nullptr);
    EXPECT_EQ (job.stretchedMain, take.audio);
}

TEST (JobPreparation, FormantCurveOnlyForTakesOfSixtySeconds)
{
    // The threshold on silence at a low rate: the analysis runs (and finds no
    // steady frames) exactly from 60.0 s on.
    constexpr double low = 8000.0;
    // At 8000 Hz the two lengths are one sample apart, 59.999875 s and exactly 60 s. Silence
    // yields no curve either way, so the counter has to show whether the analysis ran.
    for (const auto& [samples, runs] : { std::pair { 479999, 0u }, std::pair { 480000, 1u } })
    {
        auto analysis = std::make_shared<AnalysisResult>();
        analysis->duration = samples / low;
        const auto audio = std::make_shared<std::vector<float>> ((size_t) samples, 0.0f);
        TakeCaches caches;
        const auto job = prepared (caches, { analysis, audio, nullptr, low, nullptr });
        EXPECT_EQ (caches.computed.formantAnalyses.load(), runs) << samples;
        EXPECT_EQ (job.formantCurve, nullptr) << samples;
    }

    // A minute of singing has a curve, which an edit-only job keeps.
    const auto audio = std::make_shared<std::vector<float>> (sungtake::singing (low, 60.0));
    const auto analysis = std::make_shared<AnalysisResult> (
        retune_fixtures::analysisOfSinging (sungtake::singingNotes (60.0), 60.0));
    TakeCaches caches;
    const JobInput input { analysis, audio, nullptr, low, nullptr };
    const auto first = prepared (caches, input);
    ASSERT_NE (first.formantCurve, nullptr);
    EXPECT_FALSE (first.formantCurve->slopes.empty());

    const auto counts = countsOf (caches);
    EditMap edits;
    edits[10].formant = 3.0;
    const auto second = prepared (caches, input, edits);
    EXPECT_EQ (second.formantCurve, first.formantCurve);
    EXPECT_EQ (countsOf (caches), counts);

    // A stop while the formant curve and the noise classes are made (on two
    // threads) abandons the job; the next one makes both whole.
    std::atomic<int> checks = 0;
    {
        TakeCaches counting;
        auto base = makeRetuned();
        // The count rises from 0 and is never negative, so this callback stops nothing; it
        // measures how many checks a whole preparation makes.
        ASSERT_TRUE (counting.prepare (input, {}, *base, [&] { return ++checks < 0; }).has_value());
    }
    for (const int after : { 2, checks / 3, 2 * checks / 3 })
    {
        TakeCaches stoppedCaches;
        std::atomic<int> asked = 0;
        auto base = makeRetuned();
        // Once the count has passed the limit, later checks say stop as well, so both threads get
        // to see it. The counter is atomic because they share it.
        EXPECT_FALSE (stoppedCaches.prepare (input, {}, *base, [&] { return ++asked > after; }).has_value()) << after;
        const auto again = prepared (stoppedCaches, input);
        ASSERT_NE (again.formantCurve, nullptr);
        EXPECT_EQ (again.formantCurve->slopes, first.formantCurve->slopes) << after;
        EXPECT_EQ (stoppedCaches.outputNoise, caches.outputNoise) << after;
    }
}

TEST (JobPreparation, BreathFlagsAndNoisePhonesRemakeTheNoiseClasses)
{
    auto take = fiveNoteTake();
    TakeCaches caches;
    prepared (caches, inputOf (take));
    ASSERT_EQ (caches.computed.noiseClassifications.load(), 1u);

    // The analysis' breath flags replace the measured breaths.
    auto flagged = std::make_shared<AnalysisResult> (*take.analysis);
    // One flag for each of the 601 frames of the 6 s take; those set below cover 5.2 s to 5.4 s.
    flagged->breathMask.write().assign (601, 0);
    for (size_t j = 520; j < 540; ++j)
        flagged->breathMask.write()[j] = 1;
    prepared (caches, { flagged, take.audio, nullptr, rate, nullptr });
    EXPECT_EQ (caches.computed.noiseClassifications.load(), 2u);
    ASSERT_EQ (caches.outputNoise.size(), 601u);
    for (size_t j = 0; j < caches.outputNoise.size(); ++j)
    {
        const bool flaggedFrame = j >= 520 && j < 540;
        // Sibilant frames are left out because that class may stand in place of a flagged breath;
        // the others must be breath exactly where flagged.
        if (caches.outputNoise[j] != voice::retune::noiseclass::sibilant)
        {
            ASSERT_EQ (caches.outputNoise[j] == voice::retune::noiseclass::breath, flaggedFrame) << j;
        }
    }

    // New phones classify again; the same phones again do not.
    const auto phones = std::make_shared<voice::retune::NoisePhones>();
    phones->sibilants = { 2.5 };
    phones->noise = { 2.5 };
    // The first call brings new phones and classifies a third time; the second must leave the
    // count at 3.
    prepared (caches, { flagged, take.audio, nullptr, rate, phones });
    prepared (caches, { flagged, take.audio, nullptr, rate, phones });
    EXPECT_EQ (caches.computed.noiseClassifications.load(), 3u);
    EXPECT_EQ (caches.computed.levels.load(), 1u);
}

TEST (JobPreparation, StopAtAnyCheckAbandonsTheJobAndCachesNothingHalfMade)
{
    // Mono without timing changes (the noise classes are the long step) and
    // stereo with a stretch.
    for (const bool stretched : { false, true })
    {
        auto take = fiveNoteTake (stretched);
        if (stretched)
            moveThirdNote (*take.analysis);
        EditMap edits;
        edits[3].sibilantsDb = 6.0;
        edits[3].levelDb = -3.0;

        TakeCaches reference;
        auto referenceBase = makeRetuned();
        std::atomic<int> checks = 0;
        const auto expected = reference.prepare (inputOf (take), edits, *referenceBase, [&] { return ++checks < 0; });
        ASSERT_TRUE (expected.has_value());
        ASSERT_GE (checks, 3);

        // Stop at the k-th check (every one without a stretch, a spread of them with one).
        const int step = stretched ? std::max (1, checks / 7) : 1;
        for (int k = 0; k < checks; k += step)
        {
            TakeCaches caches;
            std::atomic<int> asked = 0;
            auto base = makeRetuned();
            // k = 0 stops at the first check and k = checks - 1 at the last; even that late the
            // job must be given up.
            EXPECT_FALSE (caches.prepare (inputOf (take), edits, *base, [&] { return asked++ >= k; }).has_value()) << k;

            // These are the caches of the stopped job, so a half-made entry taken for a finished
            // one would show as a difference from the reference.
            const auto again = prepared (caches, inputOf (take), edits);
            EXPECT_EQ (caches.outputNoise, reference.outputNoise) << k;
            EXPECT_EQ (again.gainDb, expected->gainDb) << k;
            EXPECT_EQ (*again.stretchedMain, *expected->stretchedMain) << k;
            EXPECT_EQ (*caches.levels, *reference.levels) << k;
        }
    }
}

TEST (JobPreparation, NoiseLevelsFadeOverOneFrameEitherSide)
{
    EditMap edits;
    edits[0].sibilantsDb = 6.0;
    edits[0].levelDb = 2.0;
    edits[1].breathsDb = -4.0;
    edits[2].sibilantsDb = 1000.0; // limited to 24 dB

    struct Case
    {
        const char* what;
        // First frame, end frame (not included), kind (1 sibilant, 2 breath) and note index, with
        // -1 for no note.
        NoiseSegment segment;
        std::vector<double> before, after;
    };
    const std::vector<double> zeros (9, 0.0);
    // A frame's weight is half for itself plus a quarter for each neighbour inside the segment.
    // Frames 3 to 5 thus give 1/4, 3/4, 1, 3/4, 1/4 on frames 2 to 6, and times 6 + 2 dB that is
    // 2, 6, 8, 6, 2. Where the curve already held 1, the note's 2 dB is left out: 1 + 6 = 7.
    // Beyond either end of the curve nothing counts as inside, so the outermost frame stays at
    // 3/4: -3 of -4 dB, or 18 of 24.
    const Case cases[] = {
        { "sibilant with its note's level", { 3, 6, 1, 0 }, zeros, { 0, 0, 2, 6, 8, 6, 2, 0, 0 } },
        { "the note's level only where the curve was 0", { 3, 6, 1, 0 },
          { 0, 0, 0, 0, 1, 0, 0, 0, 0 }, { 0, 0, 2, 6, 7, 6, 2, 0, 0 } },
        { "breath at the first frame", { 0, 2, 2, 1 }, zeros, { -3, -3, -1, 0, 0, 0, 0, 0, 0 } },
        { "at the end of the curve", { 7, 9, 1, 2 }, zeros, { 0, 0, 0, 0, 0, 0, 6, 18, 18 } },
        { "a note without an edit", { 3, 6, 1, 5 }, zeros, zeros },
        { "a segment of no note", { 3, 6, 2, -1 }, zeros, zeros },
    };
    for (const auto& c : cases)
    {
        auto gain = c.before;
        addNoiseLevels (gain, { c.segment }, edits);
        EXPECT_EQ (gain, c.after) << c.what;
    }

    // Two segments sharing a fade frame both add to it; the note's level
    // counts where the curve was 0 before either.
    auto gain = zeros;
    addNoiseLevels (gain, { { 1, 3, 1, 0 }, { 4, 6, 1, 0 } }, edits);
    // Frame 3 gets a quarter of 8 dB from each segment, 4 in all. Had the second one looked at the
    // curve after the first was added, it would have left out the note's level and given 3.5.
    EXPECT_EQ (gain, (std::vector<double> { 2, 6, 6, 4, 6, 6, 2, 0, 0 }));
}
