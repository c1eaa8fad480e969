// Switching the shown track: what the track left keeps, what the track
// shown gets back, the audition, Solo and the header's per-track controls.

#include "EditorFixture.h"

namespace
{
/** A result of `notes` notes, 0.5 s apart, held by the track's lead Retuner. */
std::shared_ptr<AnalysisResult> holdResult (VelmoraVocalProcessor& p, int notes, juce::int64 id = 0)
{
    auto r = leadAnalysis (4.0, 0.0);
    if (id != 0)
        r->id = id;
    for (int i = 0; i < notes; ++i)
        r->notes.push_back ({ 0.5 * i, 0.4, 60, 100, 60.0, 1 });
    setLead (p, r, std::vector<float> (4410, 0.0f), 44100.0, {}, renderWithPiece (r, 44100.0, 0, { 0.1f }));
    return r;
}

/** Two plug-in tracks (no ARA document: each lists the other) and the window of the first. */
struct TrackSelection : ::testing::Test
{
    TrackSelection() { forgiveXErrors(); }
    ~TrackSelection() override { editor.reset(); }

    VelmoraVocalProcessor a, b;
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (a);
};
} // namespace

TEST_F (TrackSelection, SelectingTheShownTrackDoesNothingAndNullShowsTheOwner)
{
    auto& e = *editor;
    e.stopTimer();
    e.auditioned = &a;
    a.audition->playing = true;
    e.noteView.setBounds (1, 2, 30, 40); // a relayout would move it
    e.selectTrack (&a);
    e.selectTrack (nullptr);
    EXPECT_EQ (e.shown, &a);
    EXPECT_TRUE (a.audition->playing.load());
    EXPECT_EQ (e.auditioned, &a);
    EXPECT_EQ (e.noteView.getBounds(), juce::Rectangle<int> (1, 2, 30, 40));
    EXPECT_TRUE (e.trackViews.empty());

    e.selectTrack (&b);
    EXPECT_EQ (e.shown, &b);
    EXPECT_NE (e.noteView.getBounds(), juce::Rectangle<int> (1, 2, 30, 40));
    e.selectTrack (nullptr);
    EXPECT_EQ (e.shown, &a);
}

TEST_F (TrackSelection, ComingBackRestoresTheSelectionAndStepTakeWithoutARefit)
{
    auto& e = *editor;
    e.stopTimer();
    const auto ra = holdResult (a, 6);
    const auto rb = holdResult (b, 2);
    e.timerCallback(); // the roll takes a's result
    e.noteView.setSelection ({ 3, 5 });
    e.lastStepTake = 77;
    e.noteView.target.viewStart = e.noteView.view.viewStart = 12.5;
    e.noteView.target.pixelsPerSecond = e.noteView.view.pixelsPerSecond = 140.0;
    const auto view = e.noteView.view;

    e.selectTrack (&b);
    ASSERT_EQ (e.trackViews.count (&a), 1u);
    EXPECT_EQ (e.trackViews[&a].analysis, ra);
    EXPECT_EQ (e.trackViews[&a].selection, (std::vector<int> { 3, 5 }));
    EXPECT_EQ (e.trackViews[&a].stepTake, 77);
    EXPECT_TRUE (e.noteView.selection.empty()) << "a's selection stays with a";
    EXPECT_EQ (e.lastStepTake, rb->id) << "a first visit keeps the panel's open step";
    EXPECT_EQ (e.lastSeenAnalysis, nullptr);
    e.timerCallback();
    e.noteView.setSelection ({ 1 });

    e.selectTrack (&a);
    EXPECT_EQ (e.noteView.selection, (std::vector<int> { 3, 5 }));
    EXPECT_EQ (e.lastStepTake, ra->id) << "the kept take differs from the one shown: its first step opens again";
    EXPECT_EQ (e.lastSeenAnalysis, ra);
    EXPECT_EQ (e.trackViews.count (&a), 0u) << "the shown track keeps no view";
    EXPECT_EQ (e.trackViews[&b].selection, std::vector<int> { 1 });
    EXPECT_EQ (e.noteView.view, view);
    e.timerCallback(); // the same result: the tick keeps the selection
    EXPECT_EQ (e.noteView.selection, (std::vector<int> { 3, 5 }));
    EXPECT_EQ (e.noteView.view, view);
}

TEST_F (TrackSelection, AChangedAnalysisDropsTheKeptSelection)
{
    for (const bool sameTake : { false, true })
    {
        VelmoraVocalProcessor owner, other;
        VelmoraVocalEditor e (owner);
        e.stopTimer();
        const auto first = holdResult (owner, 6);
        e.timerCallback();
        e.noteView.setSelection ({ 3, 5 });
        e.selectTrack (&other);
        e.noteView.setSelection ({ 0 }); // the other track's selection must not come over

        holdResult (owner, 6, sameTake ? first->id : 0); // edited notes of the take, or a new take
        e.selectTrack (&owner);
        e.timerCallback();
        EXPECT_TRUE (e.noteView.selection.empty()) << (sameTake ? "same take" : "new take");
        EXPECT_EQ (e.lastSeenAnalysis, owner.retuner->analysis());
    }
}

TEST_F (TrackSelection, AnAuditionStopsOnlyOnATrackStillListed)
{
    auto& e = *editor;
    e.stopTimer();
    e.auditioned = &b;
    b.audition->playing = true;
    e.selectTrack (&b);
    EXPECT_FALSE (b.audition->playing.load());
    EXPECT_EQ (e.auditioned, nullptr);

    VelmoraVocalProcessor gone;
    gone.standalone = true; // no longer one of the plug-in window's tracks
    e.auditioned = &gone;
    gone.audition->playing = true;
    e.selectTrack (&a);
    EXPECT_TRUE (gone.audition->playing.load());
    EXPECT_EQ (e.auditioned, nullptr);
}

TEST_F (TrackSelection, SoloFollowsTheShownTrackAndARemovedShownTrackGivesWayToTheOwner)
{
    auto& e = *editor;
    e.stopTimer();
    e.trackTabs.onSolo (true);
    EXPECT_FALSE (a.quiet.load());
    EXPECT_TRUE (b.quiet.load());
    e.selectTrack (&b);
    EXPECT_TRUE (a.quiet.load());
    EXPECT_FALSE (b.quiet.load());
    e.trackTabs.onSolo (false);

    auto third = std::make_unique<VelmoraVocalProcessor>();
    e.selectTrack (third.get());
    e.selectTrack (&a);
    e.selectTrack (third.get());
    EXPECT_EQ (e.trackViews.count (&a), 1u);
    third.reset(); // leaves the registry while shown
    EXPECT_EQ (e.shown, &a);
    EXPECT_EQ (e.trackViews.size(), 1u) << "only b's view is left";
    EXPECT_EQ (e.trackViews.count (&b), 1u);
}

TEST_F (TrackSelection, TheHeaderAndTheRollTakeTheNewTracksSettingsQuietly)
{
    auto& e = *editor;
    e.stopTimer();
    b.guideMix = 1.5f; // clamped on the slider
    b.listening = false;
    b.hearAsSung = true;
    b.newSpectrum = true;
    b.userKey = 14;
    b.newFollow = false;
    e.showSettingsSheet (true);
    e.selectTrack (&b);

    EXPECT_FLOAT_EQ (e.guideMix.value, 1.0f);
    EXPECT_FALSE (e.captureButton.getToggleState());
    EXPECT_TRUE (e.originalButton.getToggleState());
    EXPECT_FALSE (e.editedButton.getToggleState());
    EXPECT_TRUE (e.spectrumButton.getToggleState());
    EXPECT_TRUE (e.spectrumStrip.isVisible()) << "laid out again";
    EXPECT_EQ (e.noteView.scaleCode, 14);
    EXPECT_FALSE (e.noteView.followPlayhead);
    EXPECT_EQ (e.noteView.liveLine, &b.liveLine);
    EXPECT_FALSE (e.settingsSheet->followPlayheadSwitch.on) << "the open settings read the new track";
    // No control told the track it left.
    EXPECT_FLOAT_EQ (a.guideMix.load(), 0.0f);
    EXPECT_TRUE (a.listening.load());
    EXPECT_FALSE (a.hearAsSung.load());
    EXPECT_FALSE (a.newSpectrum.load());

    // In the program no track has a live pitch line on the roll.
    MainProcessor program, another;
    VelmoraVocalEditor window (program);
    window.stopTimer();
    window.selectTrack (&another);
    EXPECT_EQ (window.shown, &another);
    EXPECT_EQ (window.noteView.liveLine, nullptr);
}
