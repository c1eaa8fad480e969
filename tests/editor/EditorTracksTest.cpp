// The tracks the window knows: the list in the standalone program and in
// the plug-in, their names, the tabs with their states and hint, the lead,
// the other tracks' notes behind the roll, the quiet flags and an instance
// that goes away.

#include "../OnScreen.h"
#include "SungTakes.h"

namespace
{
/** A document pointer for the registry test: only compared, never used. */
ara::DocumentController* fakeDocument (int& tag)
{
    return reinterpret_cast<ara::DocumentController*> (&tag);
}

/** A standalone main track with two extra tracks (child processors) and its window. */
struct EditorTracks : ::testing::Test
{
    EditorTracks()
    {
        forgiveXErrors();
        for (int i = 0; i < 2; ++i)
        {
            auto child = std::make_unique<VelmoraVocalProcessor>();
            child->standalone = true;
            child->isChild = true;
            children.push_back (child.get());
            p.extraTracks.push_back (std::move (child));
        }
        editor->stopTimer();
    }
    ~EditorTracks() override { editor.reset(); }

    /** Publishes a take on a track and lets its processor adopt it. */
    static void giveTake (VelmoraVocalProcessor& track, std::shared_ptr<AnalysisResult> r)
    {
        publishOn (track, std::move (r));
        track.adoptAnalysis();
    }

    MainProcessor p;
    std::vector<VelmoraVocalProcessor*> children;
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (p);
};
} // namespace

TEST_F (EditorTracks, TheStandaloneListIsTheOwnerItsExtraTracksThenTheOtherPrograms)
{
    MainProcessor other;
    VelmoraVocalProcessor plugin;
    const std::vector<VelmoraVocalProcessor*> expected { &p, children[0], children[1], &other };
    EXPECT_EQ (editor->tracks(), expected);

    // Its extra tracks' window lists them the same way round its own owner.
    VelmoraVocalEditor otherWindow (other);
    otherWindow.stopTimer();
    EXPECT_EQ (otherWindow.tracks(), (std::vector<VelmoraVocalProcessor*> { &other, &p }));
}

TEST (EditorTracksPlugin, APluginListsTheInstancesOfItsDocumentAndThoseOfNone)
{
    forgiveXErrors();
    int x = 0, y = 0;
    VelmoraVocalProcessor a, b, c;
    MainProcessor program;
    a.araDocument = fakeDocument (x);
    b.araDocument = fakeDocument (y);
    {
        VelmoraVocalEditor e (a);
        e.stopTimer();
        EXPECT_EQ (e.tracks(), (std::vector<VelmoraVocalProcessor*> { &a, &c }));
    }
    {
        VelmoraVocalEditor e (c);
        e.stopTimer();
        EXPECT_EQ (e.tracks(), (std::vector<VelmoraVocalProcessor*> { &a, &b, &c }));
    }
    a.araDocument = b.araDocument = nullptr;
}

TEST_F (EditorTracks, TracksAreNamedByTheirOwnNameTheirTakeOrTheirPlace)
{
    auto& e = *editor;
    auto& t = *children[1];
    EXPECT_EQ (e.trackName (t, 2), "Track 3");
    t.takeFilePath = "/songs/Verse.take.flac";
    EXPECT_EQ (e.trackName (t, 2), "Verse.take");
    publishOn (t, sungTake ({}, 0.0, "Chorus.double.wav"));
    EXPECT_EQ (e.trackName (t, 2), "Chorus.double");
    publishOn (t, sungTake ({}, 0.0, "NoDot"));
    EXPECT_EQ (e.trackName (t, 2), "NoDot");
    t.trackName = "Backing";
    EXPECT_EQ (e.trackName (t, 2), "Backing");
}

TEST_F (EditorTracks, TheTabsShowWithTwoTracksAndTheHintWithThree)
{
    auto& e = *editor;
    auto& tabs = e.trackTabs;
    e.refreshTrackTabs();
    EXPECT_TRUE (tabs.isVisible());
    ASSERT_EQ (tabs.contents.tabs.size(), 3u);
    EXPECT_EQ (tabs.contents.tabs[1].name, "Track 2");
    EXPECT_EQ (tabs.contents.shown, &p);
    EXPECT_TRUE (tabs.contents.standalone);
    EXPECT_GT (tabs.getHeight(), 0) << "laid out";

    // Each tab's state, first that applies.
    children[0]->analysis.busy = true;
    children[0]->renderBypass = true;
    children[1]->renderBypass = true;
    p.trackMuted = true;
    e.refreshTrackTabs();
    EXPECT_EQ (tabs.contents.tabs[0].state, "muted");
    EXPECT_EQ (tabs.contents.tabs[1].state, "transcribing");
    EXPECT_EQ (tabs.contents.tabs[2].state, "edits off");
    children[0]->analysis.busy = false;

    // The hint with three tracks: what is drawn behind the roll (the lead
    // goes by its take's name).
    struct Case
    {
        bool others, all;
        bool lead;
        const char* hint;
    };
    for (const auto& c : { Case { false, false, true, "Other tracks hidden" }, Case { true, true, true, "Every other track behind" },
                           Case { true, false, true, "Take behind" }, Case { true, false, false, "" } })
    {
        SCOPED_TRACE (c.hint);
        publishOn (*children[1], c.lead ? sungTake ({ sungNote (0.0, 1.0, 60) }) : nullptr);
        e.otherTracksShown = c.others;
        e.allOthersBehind = c.all;
        e.refreshTrackTabs();
        EXPECT_EQ (tabs.contents.hintText, c.hint);
    }

    // Two tracks: no hint; one track: no tabs.
    p.extraTracks.pop_back();
    e.otherTracksShown = false;
    e.refreshTrackTabs();
    EXPECT_EQ (tabs.contents.hintText, "");
    EXPECT_TRUE (tabs.isVisible());
    p.extraTracks.pop_back();
    e.refreshTrackTabs();
    EXPECT_FALSE (tabs.isVisible());
}

TEST_F (EditorTracks, TheLeadIsTheChosenTrackWithNotesElseTheFirstOtherOne)
{
    auto& e = *editor;
    EXPECT_EQ (e.leadTrack(), nullptr);
    publishOn (*children[1], sungTake ({ sungNote (0.0, 1.0, 60) }));
    e.chosenLead = children[0]; // no analysis yet: passed over
    EXPECT_EQ (e.leadTrack(), children[1]);
    publishOn (*children[0], sungTake ({ sungNote (0.0, 1.0, 60) }));
    EXPECT_EQ (e.leadTrack(), children[0]);
    publishOn (p, sungTake ({ sungNote (0.0, 1.0, 60) }));
    e.chosenLead = &p; // the track shown is never its own lead
    EXPECT_EQ (e.leadTrack(), children[0]);

    // A Match record is current only while everything it was made with is.
    MatchRecord record;
    record.track = &p;
    record.lead = children[0];
    record.appliedAnalysis = p.analysis.result();
    EXPECT_TRUE (e.matchStillCurrent (record));
    e.noteView.edits = { { 0, NoteEdit {} } };
    EXPECT_FALSE (e.matchStillCurrent (record)) << "edited since";
    e.noteView.edits.clear();
    e.chosenLead = children[1];
    EXPECT_FALSE (e.matchStillCurrent (record)) << "another lead";
}

TEST_F (EditorTracks, OtherTracksNotesAreDrawnBehindWithTheirCorrection)
{
    auto& e = *editor;
    auto& view = e.noteView;
    giveTake (*children[0], sungTake ({ sungNote (1.0, 0.5, 61) }, 10.0, "Lead.wav"));
    giveTake (*children[1], sungTake ({ sungNote (2.0, 1.0, 50), sungNote (4.0, 1.0, 52) }, 0.0, "Low.wav"));
    NoteEdit pulled; // a C# pulled half up onto D of C major
    pulled.cents = 30.0;
    pulled.correction = 0.5;
    pulled.scale = 0;
    children[0]->retuner->post ({ { 0, pulled } });

    // The lead's notes only, at their place on the timeline, with the pitch as edited.
    e.refreshOtherTracks();
    ASSERT_EQ (view.otherNotes.size(), 1u);
    const auto& ghost = view.otherNotes[0];
    EXPECT_DOUBLE_EQ (ghost.start, 11.0);
    EXPECT_DOUBLE_EQ (ghost.end, 11.5);
    EXPECT_NEAR (ghost.pitch, 61.0 + 0.3 + 0.35, 1e-9);
    EXPECT_EQ (ghost.trackName, "Lead");
    EXPECT_EQ (ghost.track, children[0]);
    EXPECT_TRUE (ghost.checkClashes);

    // Every other track behind; none when they are hidden.
    e.allOthersBehind = true;
    e.refreshOtherTracks();
    ASSERT_EQ (view.otherNotes.size(), 3u);
    EXPECT_EQ (view.otherNotes[2].trackName, "Low");
    EXPECT_DOUBLE_EQ (view.otherNotes[2].pitch, 52.0);
    EXPECT_FALSE (view.otherNotes[2].checkClashes);
    e.otherTracksShown = false;
    e.refreshOtherTracks();
    EXPECT_TRUE (view.otherNotes.empty());
}

TEST_F (EditorTracks, SoloQuietsEveryOtherTrackUntilItIsOff)
{
    auto& e = *editor;
    e.selectTrack (children[0]);
    e.soloShown = true;
    e.muteOtherTracks();
    EXPECT_TRUE (p.quiet.load());
    EXPECT_FALSE (children[0]->quiet.load());
    EXPECT_TRUE (children[1]->quiet.load());

    // Closing the window leaves no track quiet.
    editor.reset();
    for (auto* t : { (VelmoraVocalProcessor*) &p, children[0], children[1] })
        EXPECT_FALSE (t->quiet.load());
}

TEST_F (EditorTracks, AShownInstanceThatGoesAwayGivesTheOwnersTrackBack)
{
    auto& e = *editor;
    auto other = std::make_unique<MainProcessor>();
    e.selectTrack (other.get());
    e.chosenLead = other.get();
    e.trackViews[other.get()] = {};
    other.reset();
    EXPECT_EQ (e.shown, &p);
    EXPECT_EQ (e.chosenLead, nullptr);
    EXPECT_TRUE (e.trackViews.empty());
}

TEST_F (EditorTracks, TwoIdenticalRefreshesRepaintNeitherTheTabsNorTheRoll)
{
    auto& e = *editor;
    giveTake (*children[0], sungTake ({ sungNote (1.0, 0.5, 61) }));
    OnScreen screen (e, { 0, 0, 1100, 620 });
    e.refreshTrackTabs();
    e.refreshOtherTracks();
    ASSERT_EQ (e.noteView.otherNotes.size(), 1u);
    screen.settle ([&e] { return e.trackTabs.paintCount + e.noteView.paintCount; });

    const int tabs = e.trackTabs.paintCount, roll = e.noteView.paintCount;
    for (int i = 0; i < 2; ++i)
    {
        e.refreshTrackTabs();
        e.refreshOtherTracks();
    }
    screen.flush();
    EXPECT_EQ (e.trackTabs.paintCount, tabs);
    EXPECT_EQ (e.noteView.paintCount, roll);
}
