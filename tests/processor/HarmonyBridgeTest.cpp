/*
 * Checks how the processor turns a lead take and a list of harmony settings into renderers, posted
 * edits and a mix. The fixture puts one lead analysis into both the retuner and the playing
 * result. A typical test calls rebuildHarmonies to derive each voice's edits, publishes hand-made
 * renders in place of real ones, then calls rebuildHarmonies again, because only this second pass
 * can put those renders into the mix. Snapshots are compared by pointer, so an unchanged pointer
 * means nothing was rebuilt. The span tests at the end use a fresh processor for each take and
 * look only at where the voice sounds.
 */
#include <gtest/gtest.h>

#include "../retune/RetuneFixtures.h"
#include "processor/VelmoraVocalProcessor.h"
#include "core/RetunerTestAccess.h"

#include <chrono>
#include <thread>

namespace
{
using retune_fixtures::noteAt;

constexpr double kRate = 44100.0;

// Each take gets a fresh id, so two takes with equal notes still count as different analyses.
std::shared_ptr<AnalysisResult> leadTake (std::vector<Note> notes, double duration = 4.0)
{
    auto r = std::make_shared<AnalysisResult>();
    r->id = nextAnalysisId();
    r->notes = std::move (notes);
    r->duration = duration;
    return r;
}

/** Voices f0 (220 Hz) over [from, to) seconds of the take. */
void voiceOver (AnalysisResult& r, double from, double to)
{
    r.f0Hop = 0.01;
    // At a 10 ms hop a take of 4 s has 401 frames, and those left at 0 are unvoiced. A second call
    // resizes to the same length and keeps the first call's frames, so a take can be voiced
    // stretch by stretch.
    r.f0.write().resize ((size_t) (r.duration / 0.01) + 1, 0.0f);
    // Rounding, not truncating, keeps a quotient just under a whole number from losing a frame:
    // 1.0 to 1.3 s voices frames 100 to 129.
    for (auto i = (size_t) std::lround (from / 0.01); i < (size_t) std::lround (to / 0.01); ++i)
        r.f0.write()[i] = 220.0f;
}

/** A render as a harmony renderer's thread would publish it. */
std::shared_ptr<Retuned> renderOf (const std::shared_ptr<AnalysisResult>& analysis, const std::shared_ptr<std::vector<float>>& audio, EditMap edits)
{
    // The render is tied to its analysis by pointer through madeFrom. No pieces are filled in,
    // which is why the status line below reports 0 of them.
    auto r = makeRetuned();
    r->madeFrom = analysis;
    r->stretched = audio;
    r->take = audio;
    r->sampleRate = kRate;
    r->edits = std::move (edits);
    return r;
}

/** A processor with a lead take of three notes and no render yet. */
struct Harmonies : ::testing::Test
{
    VelmoraVocalProcessor p;
    std::shared_ptr<AnalysisResult> lead = leadTake ({ noteAt (0.5, 0.4, 60.0), noteAt (1.5, 0.4, 62.0), noteAt (2.5, 0.4, 64.0) });
    // Silence as long as the take's default duration, 176400 samples.
    std::shared_ptr<std::vector<float>> audio = std::make_shared<std::vector<float>> ((size_t) (4.0 * kRate), 0.0f);

    Harmonies()
    {
        p.prepareToPlay (kRate, 512);
        p.retuner->setAnalysis (lead, audio, kRate, {});
        p.resultInPlay = lead;
    }

    // Throws when no renderer exists at this index, so a missing voice fails the test instead of
    // reading past the list.
    HarmonyRetuner& renderer (size_t i) { return *p.harmonyRetuners.at (i); }

    /** Every active renderer publishes a render of its derived edits, once
        its own thread has finished the jobs the rebuild posted. */
    void finishRenders()
    {
        // The wait has to come first, or a job still running could finish later and publish over
        // the render set here. The loop goes by harmonyCount because the list also keeps renderers
        // that are no longer active.
        waitUntilIdle();
        for (int i = 0; i < p.harmonyCount.load(); ++i)
            RetunerTestAccess::publish (renderer ((size_t) i).retuner, renderOf (lead, audio, renderer ((size_t) i).voiceEdits));
    }

    // Polls every 10 ms for about 2 s at most, then returns without an error. A renderer that is
    // still busy then shows up only in the caller's expectations.
    void waitUntilIdle()
    {
        for (int i = 0; i < 200 && (p.retuner->rendering.load() || anyVoiceRendering()); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    bool anyVoiceRendering()
    {
        // Looks at idle renderers too, since one that has just lost its voice may still be
        // finishing a job.
        for (auto& r : p.harmonyRetuners)
            if (r->retuner.rendering.load())
                return true;
        return false;
    }
};
} // namespace

TEST_F (Harmonies, FiveVoicesMakeFourRenderersAndTheStatusCountsFive)
{
    // One voice more than there are renderers for: the count stops at four, while the status still
    // reports the five that were asked for.
    p.harmonies.resize (5);
    p.rebuildHarmonies();
    EXPECT_EQ (p.harmonyRetuners.size(), 4u);
    EXPECT_EQ (p.harmonyCount.load(), 4);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (renderer (i).retuner.analysis(), lead);
        EXPECT_EQ (renderer (i).voiceEdits.size(), 3u); // a third above every note
    }
    // Only the start is compared, because the settled number depends on how far the render threads
    // have got.
    EXPECT_TRUE (p.harmonyStatus().startsWith (", harmonies 5 (settled "));
}

TEST_F (Harmonies, ALevelChangeRebuildsTheMixWithoutAPostAndAnIntervalChangePostsToItsVoiceOnly)
{
    p.harmonies.resize (2);
    p.rebuildHarmonies();
    finishRenders();
    p.rebuildHarmonies();
    const auto first = p.harmonyMix;
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (first->voices.size(), 2u);
    EXPECT_NE (first->voices[0].result, nullptr);
    // The edit generation rises with each post, so it shows which renderer was given new work.
    const auto posts0 = renderer (0).retuner.getEditGeneration(), posts1 = renderer (1).retuner.getEditGeneration();

    // Nothing changed: the installed mix stays.
    p.rebuildHarmonies();
    EXPECT_EQ (p.harmonyMix, first);

    p.harmonies[0].levelDb = -3.0;
    ++p.editGeneration; // the harmony panel's change
    p.rebuildHarmonies();
    ASSERT_NE (p.harmonyMix, first);
    // A level of -3 dB is a gain of about 0.708, applied in the mix, so no voice has to be
    // rendered again.
    EXPECT_FLOAT_EQ (p.harmonyMix->voices[0].gain, (float) std::pow (10.0, -3.0 / 20.0));
    EXPECT_EQ (renderer (0).retuner.getEditGeneration(), posts0);
    EXPECT_EQ (renderer (1).retuner.getEditGeneration(), posts1);

    p.harmonies[1].interval = 4;
    ++p.editGeneration; // the harmony panel's change
    p.rebuildHarmonies();
    EXPECT_EQ (renderer (0).retuner.getEditGeneration(), posts0);
    EXPECT_EQ (renderer (1).retuner.getEditGeneration(), posts1 + 1);
    // Intervals count scale steps from 0, so 4 is a fifth of 700 cents. The detune takes off 2.4,
    // which leaves 697.6 cents.
    EXPECT_DOUBLE_EQ (renderer (1).retuner.currentEdits().at (0).cents, 700.0 - 6.0 * 0.4); // a fifth, the odd voice detuned down
}

TEST_F (Harmonies, RemovedVoicesIdleTheirRenderersAndEmptyTheMix)
{
    p.harmonies.resize (2);
    p.rebuildHarmonies();
    finishRenders();
    p.rebuildHarmonies();
    ASSERT_NE (p.harmonyMix, nullptr);
    const auto version = p.harmonyEditsVersion;

    p.harmonies.clear();
    p.rebuildHarmonies();
    EXPECT_EQ (p.harmonyCount.load(), 0);
    // Renderers outlive their voices: the list keeps its two entries and only the active count
    // drops to 0. Each idle one must let go of its edits and of the lead.
    EXPECT_EQ (p.harmonyRetuners.size(), 2u);
    EXPECT_TRUE (renderer (0).voiceEdits.empty());
    EXPECT_FALSE (renderer (0).isSetUpWith (lead, audio));
    EXPECT_EQ (p.harmonyMix, nullptr);
    EXPECT_GT (p.harmonyEditsVersion, version);
    EXPECT_EQ (p.harmonyStatus(), juce::String());

    // Without a take no renderer is active either.
    p.harmonies.resize (1);
    // One voice is wanted again, but with the lead gone there is nothing to render it from.
    p.retuner->setAnalysis (nullptr, nullptr, 0.0, {});
    p.rebuildHarmonies();
    EXPECT_EQ (p.harmonyCount.load(), 0);
}

TEST_F (Harmonies, SoloSilencesTheOthersButKeepsTheirLevelForExports)
{
    p.harmonies.resize (3);
    p.harmonies[1].solo = true;
    p.rebuildHarmonies();
    finishRenders();
    p.rebuildHarmonies();
    ASSERT_NE (p.harmonyMix, nullptr);
    EXPECT_TRUE (p.anySolo.load());
    EXPECT_TRUE (p.harmonyMix->anySolo);
    const float level = (float) std::pow (10.0, -6.0 / 20.0);
    for (size_t i = 0; i < 3; ++i)
    {
        // With voice 1 soloed the gains are 0, 0.501 and 0, while gainIgnoringSolo stays at 0.501
        // for all three, from the default level of -6 dB.
        EXPECT_FLOAT_EQ (p.harmonyMix->voices[i].gain, i == 1 ? level : 0.0f) << i;
        EXPECT_FLOAT_EQ (p.harmonyMix->voices[i].gainIgnoringSolo, level) << i;
    }
}

TEST_F (Harmonies, ADoubleWandersAndIsLaterThanAThird)
{
    p.harmonies.resize (1);
    // Interval 0 sings the lead's own notes; 2 further down is the third.
    p.harmonies[0].interval = 0;
    p.rebuildHarmonies();
    finishRenders();
    p.rebuildHarmonies();
    ASSERT_NE (p.harmonyMix, nullptr);
    const auto& doubled = p.harmonyMix->voices[0];
    // 30 ms is 1323 samples, against 441 for the third below.
    EXPECT_EQ (doubled.delay, (int64_t) std::lround (0.030 * kRate));
    ASSERT_NE (doubled.wander, nullptr);
    float depth = 0.0f;
    for (float v : *doubled.wander)
        depth = std::max (depth, std::abs (v));
    // The wander swings to both sides, so its largest absolute value is the depth: 15 ms, or 661.5
    // samples.
    EXPECT_FLOAT_EQ (depth, (float) (0.015 * kRate));
    // The wander curve has 100 frames a second, each lasting 441 samples here.
    EXPECT_DOUBLE_EQ (doubled.samplesPerFrame, kRate / 100.0);
    EXPECT_EQ (doubled.fade, (int64_t) std::lround (0.015 * kRate));

    p.harmonies[0].interval = 2;
    ++p.editGeneration;
    p.rebuildHarmonies();
    finishRenders();
    p.rebuildHarmonies();
    EXPECT_EQ (p.harmonyMix->voices[0].delay, (int64_t) std::lround (0.010 * kRate));
    EXPECT_EQ (p.harmonyMix->voices[0].wander, nullptr);
}

TEST_F (Harmonies, WhilePlayingAnotherInstancesRenderNeitherSnapshotChanges)
{
    p.harmonies.resize (1);
    p.rebuildHarmonies();
    finishRenders();
    p.publishEditedNotes();
    p.rebuildHarmonies();
    const auto mix = p.harmonyMix;
    const auto render = p.retunedInPlay;

    p.playingOther = true;
    // A new lead render and a new voice level are both waiting now, yet neither may be taken up
    // while another instance's render plays.
    RetunerTestAccess::publish (*p.retuner, renderOf (lead, audio, { { 0, NoteEdit {} } }));
    p.harmonies[0].levelDb = -1.0;
    p.publishEditedNotes();
    p.rebuildHarmonies();
    EXPECT_EQ (p.harmonyMix, mix);
    EXPECT_EQ (p.retunedInPlay, render);
}

TEST_F (Harmonies, PublishingTheLeadsRenderInstallsItsEditedNotes)
{
    NoteEdit up;
    up.cents = 100.0;
    // The lead has three notes, so the edit for index 7 matches none and must be passed over
    // without touching the others.
    RetunerTestAccess::publish (*p.retuner, renderOf (lead, audio, { { 1, up }, { 7, up } }));
    p.publishEditedNotes();
    ASSERT_NE (p.editedNotes, nullptr);
    // 100 cents are one semitone, which lifts note 1 from 62 to 63 in both its pitch and its
    // rounded MIDI number.
    EXPECT_DOUBLE_EQ (p.editedNotes->notes[1].pitch, 63.0);
    EXPECT_EQ (p.editedNotes->notes[1].midiNote, 63);
    EXPECT_DOUBLE_EQ (p.editedNotes->notes[0].pitch, 60.0);

    // A render without edits removes the edited notes; one of another
    // analysis is installed too, without them.
    const auto plain = renderOf (lead, audio, {});
    RetunerTestAccess::publish (*p.retuner, plain);
    p.publishEditedNotes();
    EXPECT_EQ (p.retunedInPlay, plain);
    EXPECT_EQ (p.editedNotes, nullptr);

    const auto other = leadTake ({ noteAt (0.5, 0.4, 60.0) });
    // Edits are keyed by note index, so those of another analysis say nothing about the lead's
    // notes, even where the index exists in both.
    const auto foreign = renderOf (other, audio, { { 0, up } });
    RetunerTestAccess::publish (*p.retuner, foreign);
    p.publishEditedNotes();
    EXPECT_EQ (p.retunedInPlay, foreign);
    EXPECT_EQ (p.editedNotes, nullptr);
}

TEST_F (Harmonies, StatusLineNamesEveryVoiceOfTheMix)
{
    p.harmonies.resize (1);
    p.rebuildHarmonies();
    waitUntilIdle();
    finishRenders();
    p.rebuildHarmonies();
    // The notes lie 0.6 s apart, too far to join, so there are 3 spans. The default -6 dB prints
    // as 0.50, and 441 samples are the third's 10 ms delay.
    EXPECT_EQ (p.harmonyStatus(), ", harmonies 1 (settled 1, bypass 0) [3rd above gain 0.50 rt yes rate 44100/44100 pieces 0 spans 3 delay 441]");

    p.harmonies[0].solo = true;
    p.harmonies[0].muted = true;
    p.rebuildHarmonies();
    // Mute wins over solo: the voice is named as both, and its gain is 0.
    EXPECT_TRUE (p.harmonyStatus().contains (" solo [3rd above solo muted gain 0.00 rt yes"));
}

namespace
{
/** The spans of a one-voice mix over a render holding these edits. */
std::vector<MixVoice::Span> spansFor (const std::shared_ptr<AnalysisResult>& analysis, EditMap edits)
{
    // The rebuild comes first because it creates the renderer that the render is published to;
    // buildHarmonyMix then makes the mix from that render directly. Without a mix the result is
    // empty, which the callers' size checks catch.
    VelmoraVocalProcessor p;
    auto audio = std::make_shared<std::vector<float>> ((size_t) (analysis->duration * kRate), 0.0f);
    p.retuner->setAnalysis (analysis, audio, kRate, {});
    p.resultInPlay = analysis;
    p.harmonies.resize (1);
    p.rebuildHarmonies();
    RetunerTestAccess::publish (p.harmonyRetuners[0]->retuner, renderOf (analysis, audio, std::move (edits)));
    p.buildHarmonyMix();
    return p.harmonyMix != nullptr ? p.harmonyMix->voices[0].spans : std::vector<MixVoice::Span> {};
}

// Rounds to the nearest sample, so a product just below a whole number does not land one sample
// early.
int64_t at (double seconds) { return (int64_t) std::nearbyint (seconds * kRate); }
} // namespace

TEST (HarmonySpans, NotesCloserThanSixtyMillisecondsPlayAsOneSpan)
{
    // Empty edits change no pitch, but their presence is what makes a note sound in the voice.
    const EditMap both { { 0, {} }, { 1, {} } };
    // The gap from 1.3 to 1.35 s is 50 ms, so the span runs on to 1.6 s. The second take's gap is
    // 70 ms and splits it. Neither take has f0 values, and the spans keep to the notes' own edges.
    auto close = spansFor (leadTake ({ noteAt (1.0, 0.3, 60.0), noteAt (1.35, 0.25, 62.0) }), both);
    ASSERT_EQ (close.size(), 1u);
    EXPECT_EQ (close[0].start, at (1.0));
    EXPECT_EQ (close[0].end, at (1.6));

    auto apart = spansFor (leadTake ({ noteAt (1.0, 0.3, 60.0), noteAt (1.37, 0.25, 62.0) }), both);
    ASSERT_EQ (apart.size(), 2u);
    EXPECT_EQ (apart[1].start, at (1.37));
}

TEST (HarmonySpans, AConsonantBeforeANoteAddsAtMostEightyMillisecondsAndABreathNothing)
{
    auto take = leadTake ({ noteAt (1.0, 0.3, 60.0), noteAt (2.0, 0.4, 62.0) });
    voiceOver (*take, 1.0, 1.3);
    voiceOver (*take, 2.0, 2.4);
    // Only the second note is edited, so the first gives no span of its own.
    const EditMap second { { 1, {} } };

    auto spans = spansFor (take, second);
    ASSERT_EQ (spans.size(), 1u);
    EXPECT_EQ (spans[0].start, at (1.92)); // 120 ms unvoiced before the note, 80 ms taken
    // The end grows in the same way, by 80 ms of unvoiced frames after the note stops at 2.4 s.
    EXPECT_EQ (spans[0].end, at (2.48));

    auto breathing = leadTake ({ noteAt (1.0, 0.3, 60.0), noteAt (2.0, 0.4, 62.0) });
    voiceOver (*breathing, 1.0, 1.3);
    voiceOver (*breathing, 2.0, 2.4);
    auto& mask = breathing->breathMask.write();
    mask.assign (401, 0);
    // Frames 188 to 199 mark 1.88 to 2.0 s as breath. That covers all of the 80 ms the span took
    // before, so it now starts at the note itself.
    std::fill (mask.begin() + 188, mask.begin() + 200, (uint8_t) 1);
    spans = spansFor (breathing, second);
    ASSERT_EQ (spans.size(), 1u);
    EXPECT_EQ (spans[0].start, at (2.0));
}
