// The settings sheet's callbacks on the track shown, and the editor's voice
// lanes: the take's pictures and the timer's traits and phone-line steps.

#include "EditorFixture.h"

#include "core/AppDataFolder.h"
#include "noteeditor/VoiceProfile.h"

#include <cmath>

namespace
{
/** A result of `seconds` with three notes, optionally with a tempo and beats. */
std::shared_ptr<AnalysisResult> takeWithTempo (double bpm, int beats, double seconds = 8.0)
{
    auto r = leadAnalysis (seconds, 0.0);
    r->notes = { { 0.5, 1.0, 60, 100, 60.0, 1 }, { 2.0, 1.0, 62, 100, 62.0, 1 }, { 4.0, 1.0, 64, 100, 64.0, 1 } };
    // Without a tempo the result keeps its default one, yet it can still carry beats; the tempo
    // text test relies on that mix.
    if (bpm > 0.0)
        r->tempo = { bpm, 4, 4, 0.5, true };
    // Beats lie 60 / bpm seconds apart from 0.5 s on: at 90 BPM they fall at 0.5, 1.167 and 1.833.
    // The lower bound of 1 avoids a division by zero when bpm is 0.
    for (int b = 0; b < beats; ++b)
        r->beats.write().push_back (0.5 + b * 60.0 / std::max (bpm, 1.0));
    return r;
}

// Sets the result and its phones under one lock, so no reader that takes the mutex sees a new
// result with old phones. Leaving out the phones clears those published earlier.
void publish (VelmoraVocalProcessor& p, std::shared_ptr<AnalysisResult> r, Analysis::Phones phones = {})
{
    const std::lock_guard<std::mutex> lock (p.analysis.mutex);
    p.analysis.currentResult = std::move (r);
    p.analysis.currentPhones = std::move (phones);
}

/** Runs the message loop until the editor's strip jobs are installed. */
bool stripJobsDone (VelmoraVocalEditor& e)
{
    // Finished jobs are installed through the message loop, so sleeping here would not do. The
    // wait ends after about 500 x 10 ms = 5 s, and a job still busy then gives false.
    for (int i = 0; i < 500 && e.stripJobs.busy(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return ! e.stripJobs.busy();
}

struct EditorSettingsCallbacks : ::testing::Test
{
    EditorSettingsCallbacks()
    {
        forgiveXErrors();
        // The tests run message loops and call timerCallback themselves. A running timer could
        // adopt results between two checks.
        editor->stopTimer();
    }
    ~EditorSettingsCallbacks() override { editor.reset(); }

    const SettingsSheet::Callbacks& callbacks() const { return editor->settingsSheet->callbacks; }

    // The processor is declared before the editor because the editor's initialiser takes it by
    // reference.
    VelmoraVocalProcessor p;
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (p);
};
} // namespace

TEST_F (EditorSettingsCallbacks, TheTempoShowsTheSingingsWhileItIs120)
{
    const auto& c = callbacks();
    p.manualBpm = 120.0;
    EXPECT_EQ (c.tempo(), 120.0); // no take
    publish (p, takeWithTempo (0.0, 0));
    EXPECT_EQ (c.tempo(), 120.0); // a take without a tempo

    // While manualBpm is 120 the callback gives the take's tempo, rounded to a whole number: 92.6
    // becomes 93. A 120 set by hand cannot be told from the default, so it gives 93 too.
    publish (p, takeWithTempo (92.6, 8));
    EXPECT_EQ (c.tempo(), 93.0);
    c.setTempo (120.0); // set by hand to its default: only the value counts
    EXPECT_EQ (c.tempo(), 93.0);
    c.setTempo (100.0);
    EXPECT_EQ (c.tempo(), 100.0);
    EXPECT_EQ (p.manualBpm.load(), 100.0);
}

TEST_F (EditorSettingsCallbacks, TheSingingTempoTextSaysWhetherTheBarsCanFollowTheSinger)
{
    const auto& c = callbacks();
    EXPECT_EQ (c.singingTempo(), "");
    // Eight beats alone give no text; a tempo is needed first.
    publish (p, takeWithTempo (0.0, 8));
    EXPECT_EQ (c.singingTempo(), "");
    // Three beats are too few for the addition about the moving tempo, and the fourth brings it.
    publish (p, takeWithTempo (92.5, 3));
    EXPECT_EQ (c.singingTempo(), "92.5 BPM, 4/4");
    publish (p, takeWithTempo (92.5, 4));
    EXPECT_EQ (c.singingTempo(), "92.5 BPM, 4/4 (its tempo moving with the singer)");

    // The sheet shows it once refreshed.
    editor->showSettingsSheet (true);
    // The sheet holds its own copy of the text, filled when it is shown, so later results do not
    // reach it by themselves.
    EXPECT_EQ (editor->settingsSheet->singingTempo, "92.5 BPM, 4/4 (its tempo moving with the singer)");
}

TEST_F (EditorSettingsCallbacks, TheSettersActOnTheTrackShown)
{
    VelmoraVocalProcessor other;
    // The callbacks look up the track shown at each call, not when they are made, so changing this
    // pointer redirects the whole set.
    editor->shown = &other;
    const auto& c = callbacks();

    c.setBarsFrom (2);
    c.setBeatsPerBar (3);
    c.setMidiOptions (true, true, false);
    c.setTempo (90.0);
    EXPECT_EQ (other.tempoMode.load(), 2);
    EXPECT_EQ (other.beatsPerBar.load(), 3);
    EXPECT_TRUE (other.midiSnap.load());
    EXPECT_TRUE (other.midiBend.load());
    EXPECT_FALSE (other.midiVelocity.load());
    EXPECT_EQ (c.barsFrom(), 2);
    EXPECT_EQ (c.beatsPerBar(), 3);
    EXPECT_EQ (c.tempo(), 90.0);
    EXPECT_EQ (p.tempoMode.load(), 0);
    EXPECT_EQ (p.beatsPerBar.load(), 0);

    // The same callback now reads the first processor's untouched 0. Pointing back also matters
    // because the other processor ends with this test body, before the fixture's editor does.
    editor->shown = &p;
    EXPECT_EQ (c.barsFrom(), 0);
}

TEST_F (EditorSettingsCallbacks, BarsChangedLaysTheGridAgainAndAVisibleSheetFollowsThePlayheadFlag)
{
    const auto& c = callbacks();
    publish (p, takeWithTempo (90.0, 8));
    c.setBarsFrom (2);
    c.setTempo (100.0);
    c.barsChanged();
    EXPECT_TRUE (editor->noteView.beatGrid.on);
    // The grid follows the tempo set by hand, 60 / 100 = 0.6 s, and not the take's 90 BPM, which
    // would give 0.667 s. At 150 BPM below it is 60 / 150 = 0.4 s.
    EXPECT_NEAR (editor->noteView.beatGrid.beatLength, 0.6, 1e-12);
    c.setTempo (150.0);
    c.setBeatsPerBar (3);
    c.barsChanged();
    EXPECT_NEAR (editor->noteView.beatGrid.beatLength, 0.4, 1e-12);
    EXPECT_EQ (editor->noteView.beatGrid.beatsPerBar, 3);

    // Hidden, the sheet is not refreshed; shown, it is.
    c.setFollowPlayhead (false);
    EXPECT_FALSE (p.newFollow.load());
    EXPECT_FALSE (editor->noteView.followPlayhead);
    EXPECT_FALSE (c.followPlayhead());
    editor->showSettingsSheet (true);
    EXPECT_FALSE (editor->settingsSheet->followPlayheadSwitch.on);
    c.setFollowPlayhead (true);
    EXPECT_TRUE (editor->settingsSheet->followPlayheadSwitch.on);
    EXPECT_TRUE (editor->noteView.followPlayhead);
    editor->showSettingsSheet (false);
    c.setFollowPlayhead (false);
    // The switch keeps its state from the last refresh while the sheet is hidden, although the
    // flag itself is now false.
    EXPECT_TRUE (editor->settingsSheet->followPlayheadSwitch.on);
}

TEST_F (EditorSettingsCallbacks, ForgetDeletesTheFileAndEmptiesTheProfileOfEveryWindow)
{
    VelmoraVocalProcessor q;
    VelmoraVocalEditor second (q);
    second.stopTimer();
    // The store is shared by the editors of both windows, so the values set here are what each of
    // them reports.
    auto& store = VoiceProfileStore::shared();
    store.catchUp();
    store.profile.takes = 3;
    store.profile.seen.add ("10.000:3:0.500:64");
    ASSERT_TRUE (store.write());
    const auto file = appDataFolder().getChildFile ("voice-profile.json");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (callbacks().takesLearnt(), 3);
    // A value other than 0, so that the reset in the second window can be seen although Forget is
    // called in the first.
    second.laneStrip.lastLearnedResult = 12;

    callbacks().forgetProfile();
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (callbacks().takesLearnt(), 0);
    EXPECT_EQ (second.settingsSheet->callbacks.takesLearnt(), 0);
    EXPECT_TRUE (second.laneStrip.profile.seen.isEmpty());
    EXPECT_EQ (second.laneStrip.lastLearnedResult, 0);

    // With no file at all, Forget leaves an empty profile.
    callbacks().forgetProfile();
    EXPECT_EQ (callbacks().takesLearnt(), 0);
}

namespace
{
using EditorVoiceLanes = EditorSettingsCallbacks;

/** A solo take of 6 s at 200 Hz with harmonics and log-mel columns, so
    that its tone and ring can be measured and it can be learnt. */
std::shared_ptr<AnalysisResult> measurableTake()
{
    auto r = takeWithTempo (0.0, 0, 6.0);
    r->clean = true;
    r->f0.write().assign (600, 200.0f);
    r->harmonics = std::make_shared<std::vector<uint8_t>> (600 * 32, (uint8_t) 180);
    // The bytes lie frame by frame, 32 to a frame, and overwrite the flat 180. They fall by 5 with
    // each harmonic, from 255 to 255 - 5 * 31 = 100.
    for (size_t f = 0; f < 600; ++f)
        for (size_t h = 0; h < 32; ++h)
            (*r->harmonics)[f * 32 + h] = (uint8_t) (255 - 5 * h);
    r->spectrum = std::make_shared<std::vector<uint8_t>> (1201 * 200, (uint8_t) 120);
    return r;
}
} // namespace

TEST_F (EditorVoiceLanes, TheTimerTakesTheTraitsAndThePhoneLineAndLearnsFromThem)
{
    // The stored profile outlasts a single test, so it is emptied first; otherwise the counts of 1
    // below would depend on what ran before.
    VoiceProfileStore::shared().forget();
    const auto r = measurableTake();
    auto& lanes = editor->laneStrip;
    lanes.result = r;
    EXPECT_TRUE (editor->measureLanes());
    EXPECT_TRUE (lanes.measuring);
    // Called while the job is still running, this must leave the take unmeasured, as the lanes it
    // needs are not installed yet.
    lanes.measureTake(); // the adoption's next steps wait for the measures
    EXPECT_FALSE (lanes.measured);
    ASSERT_TRUE (stripJobsDone (*editor));
    EXPECT_FALSE (lanes.measuring);
    EXPECT_GE (lanes.takeTone, 0.0);
    EXPECT_GE (lanes.takeRing, 0.0);
    EXPECT_FALSE (std::isnan (lanes.noteLadders[0][0]));

    // Step 30: the lead Retuner's new traits.
    auto traits = std::make_shared<Retuner::Traits>();
    // The traits name the result they were made for, here the one the lanes show.
    traits->madeFor = r;
    traits->hnrDb.assign (600, 16.0f);
    traits->cppDb.assign (600, 10.0f);
    traits->ringDb.assign (600, -20.0f);
    traits->brightness.assign (600, 1.5f);
    traits->tiltDb.assign (600, -6.0f);
    RetunerTestAccess::setTraits (*p.retuner, traits);
    // Each trait has one value in all 600 frames, so the take's figure is known without knowing
    // how the frames are weighed: a ring of -20 and a tilt of -6 come back unchanged.
    int changes = 0;
    lanes.onChanged = [&] { ++changes; };
    editor->timerCallback();
    EXPECT_EQ (lanes.traits, traits);
    ASSERT_EQ (lanes.airLane.size(), 600u);
    EXPECT_NEAR (lanes.takeAir, 0.5, 1e-6);
    EXPECT_TRUE (lanes.measured);
    EXPECT_NEAR (lanes.takeToneRing, -20.0, 1e-5);
    EXPECT_NEAR (lanes.takeEffort, -6.0, 1e-5);
    EXPECT_EQ (lanes.profile.takes, 1);
    EXPECT_GE (changes, 1);
    changes = 0;
    // A second tick with the same traits must not learn the take again, or each tick would raise
    // the count.
    editor->timerCallback(); // nothing new
    EXPECT_EQ (lanes.profile.takes, 1);

    // Step 31: a phone line of the published result; one of another result counts as none.
    auto line = std::make_shared<Analysis::PhoneLine>();
    line->times = { 0.1f, 4.0f };
    line->vowels = { 3, 3 };
    // The phones carry the id of their result. With the id off by 1000 the line is published but
    // not taken, and the lane stays empty.
    publish (p, r, { r->id + 1000, nullptr, line });
    editor->timerCallback();
    EXPECT_EQ (lanes.phoneLine, nullptr);
    publish (p, r, { r->id, nullptr, line });
    editor->timerCallback();
    EXPECT_EQ (lanes.phoneLine, line);
    // One vowel for each of the three notes. Both phones have vowel 3, so all notes get 3.
    EXPECT_EQ (lanes.noteVowels, (std::vector<uint8_t> { 3, 3, 3 }));
    EXPECT_EQ (lanes.profile.vowelTakes[3], 1);
    EXPECT_GE (changes, 1);

    // Reading the file back shows that the vowels were saved too, not only kept in memory. The
    // take count is still 1: the phone line adds to the take already learnt.
    const auto stored = appDataFolder().getChildFile ("voice-profile.json");
    VoiceProfile back;
    readVoiceProfileText (stored.loadFileAsString(), back);
    EXPECT_EQ (back.takes, 1);
    EXPECT_EQ (back.vowelTakes[3], 1);
    VoiceProfileStore::shared().forget();
}

TEST_F (EditorVoiceLanes, ThePicturesAreKeptForTheSameTakeAndRedrawnForAnother)
{
    auto r = measurableTake();
    r->spectrum = std::make_shared<std::vector<uint8_t>> (3000 * 200, (uint8_t) 90);
    auto& strip = editor->spectrumStrip;
    strip.analysis = r;
    editor->buildSpectrumPictures();
    EXPECT_TRUE (strip.pictures.empty()); // drawn in a job
    ASSERT_TRUE (stripJobsDone (*editor));
    // The 3000 columns are split at 2048, which leaves 3000 - 2048 = 952 for the second picture.
    ASSERT_EQ (strip.pictures.size(), 2u);
    EXPECT_EQ (strip.pictures[1].getWidth(), 3000 - 2048);
    const auto first = strip.pictures[0];

    auto edited = std::make_shared<AnalysisResult> (*r); // same id, same spectrum data
    edited->notes.pop_back();
    strip.analysis = edited;
    editor->buildSpectrumPictures();
    // An edit of the notes keeps the id and the spectrum, so not even a job may start; otherwise
    // each edit would redraw the pictures.
    EXPECT_FALSE (editor->stripJobs.busy());
    EXPECT_EQ (strip.pictures[0], first);

    // The bytes are the same, so only the new id can cause the redraw.
    auto other = std::make_shared<AnalysisResult> (*r); // another take sharing the bytes
    other->id = nextAnalysisId();
    strip.analysis = other;
    editor->buildSpectrumPictures();
    ASSERT_TRUE (stripJobsDone (*editor));
    ASSERT_EQ (strip.pictures.size(), 2u);
    EXPECT_NE (strip.pictures[0], first);

    strip.analysis = nullptr;
    editor->buildSpectrumPictures();
    EXPECT_TRUE (strip.pictures.empty());
    EXPECT_EQ (strip.picturesMadeFrom, nullptr);
}

TEST_F (EditorVoiceLanes, ATakeReplacedWhileItIsMeasuredNeverReplacesTheNewOne)
{
    VoiceProfileStore::shared().forget();
    auto& lanes = editor->laneStrip;
    const auto first = measurableTake();
    lanes.result = first;
    editor->measureLanes();
    auto second = measurableTake();
    // The lengths tell the takes apart: a lane of 600 frames would come from the first take, one
    // of 100 from the second.
    second->f0.write().assign (100, 300.0f); // 100 frames only
    second->harmonics = std::make_shared<std::vector<uint8_t>> (100 * 32, (uint8_t) 200);
    lanes.result = second;
    editor->measureLanes();
    ASSERT_TRUE (stripJobsDone (*editor));
    EXPECT_EQ (lanes.toneLane.size(), 100u);

    // The same take again with its traits kept: the five lanes come with the
    // measures, and measureTake takes them.
    auto traits = std::make_shared<Retuner::Traits>();
    traits->madeFor = second;
    traits->cppDb.assign (100, 10.0f);
    lanes.setTraits (traits);
    editor->measureLanes();
    // The job is still running here, and no timer tick follows, so the measuring has to be
    // completed when the job's lanes are installed.
    lanes.measureTake();
    ASSERT_TRUE (stripJobsDone (*editor));
    EXPECT_TRUE (lanes.measured);
    EXPECT_NEAR (lanes.takeToneClarity, 10.0, 1e-5);
    // The lanes measured ahead are released once taken, so they cannot be used for a later take.
    EXPECT_EQ (lanes.premeasuredLanes, nullptr);
    VoiceProfileStore::shared().forget();
}
