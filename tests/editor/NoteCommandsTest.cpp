// The editor's answers to the note view: edit maps and their undo steps,
// the six note operations through applyNoteOps, the note audition and a
// click on another track's note.

#include "EditValues.h"
#include "SungTakes.h"

namespace
{
// Three notes of one second each, back to back from 0 s, so note 1 covers 1.0 to 2.0 s. The
// positions in the tests below count on this.
struct NoteCommands : SungTrackEditor
{
    NoteCommands()
    {
        take = sungTake ({ sungNote (0.0, 1.0, 60), sungNote (1.0, 1.0, 62), sungNote (2.0, 1.0, 64) }, 0.0, "Take.wav", 5.0);
        publish (take, wordsOn (take, "one two three", { "one", "two", "three" }));
        tick(); // the roll takes the notes; the history's first step
    }

    size_t steps() const { return p.history.size(); }
    // Compared by pointer: an accepted operation publishes another object, a refused one leaves
    // the same object in place.
    std::shared_ptr<AnalysisResult> published() { return p.analysis.result(); }

    // Kept so that each case can publish the same three notes again.
    std::shared_ptr<AnalysisResult> take;
};

} // namespace

TEST_F (NoteCommands, AnEditMapIsInstalledOnlyWhenCommitted)
{
    auto& view = editor->noteView;
    ASSERT_EQ (steps(), 1u);
    // The same map is sent twice and only the flag differs, so what changes after the second call
    // comes from the commit.
    view.onEditsChanged ({ { 1, cents (30) } }, false); // while a brush stroke runs
    EXPECT_TRUE (p.retuner->currentEdits().empty());
    EXPECT_EQ (steps(), 1u);
    view.onEditsChanged ({ { 1, cents (30) } }, true); // its release
    EXPECT_EQ (p.retuner->currentEdits(), (EditMap { { 1, cents (30) } }));
    EXPECT_EQ (steps(), 2u);
}

TEST_F (NoteCommands, EachNoteOperationIsOneUndoStepAndARefusalChangesNothing)
{
    auto& e = *editor;
    auto& view = e.noteView;
    struct Case
    {
        const char* what;
        std::vector<int> selection;
        std::function<void()> fire;
        // Since 0 stands for a refusal, no case here may expect an accepted operation to leave a
        // track without notes.
        size_t notes; // published afterwards; 0 refused
    };
    // The counts follow from three notes: a split or an add gives 4, removing two leaves 1, and
    // joining two gives 3 - 2 + 1 = 2. The split at 1.02 would leave a first piece of only 20 ms.
    const Case cases[] = {
        { "split", {}, [&view] { view.onSplitNote (1, 1.5); }, 4 },
        { "split 20 ms after the start", {}, [&view] { view.onSplitNote (1, 1.02); }, 0 },
        { "add", {}, [&view] { view.onAddNote (3.5, 4.0, 65.0); }, 4 },
        { "add of 20 ms", {}, [&view] { view.onAddNote (3.5, 3.52, 65.0); }, 0 },
        { "shift", { 2 }, [&view] { view.onShiftSelected (0.5); }, 3 },
        { "shift of 0.05 ms", { 2 }, [&view] { view.onShiftSelected (0.00005); }, 0 },
        { "set range", {}, [&view] { view.onSetNoteRange (0, 0.0, 1.5); }, 3 },
        { "remove", { 0, 2 }, [&view] { view.onRemoveSelected(); }, 1 },
        { "remove of nothing", {}, [&view] { view.onRemoveSelected(); }, 0 },
        { "join", { 0, 1 }, [&view] { view.onJoinSelected(); }, 2 },
        { "join of one", { 1 }, [&view] { view.onJoinSelected(); }, 0 },
    };
    for (const auto& c : cases)
    {
        // Each case starts from the three notes, none selected.
        publish (take);
        // The tick has to come before the selection, whose indices refer to the notes the roll
        // takes here.
        tick();
        view.setSelection (c.selection);
        // Holding the old result keeps its object alive, so a new one cannot land at the same
        // address and pass for unchanged.
        const auto before = published();
        const auto stepsBefore = steps();
        c.fire();
        if (c.notes == 0)
        {
            EXPECT_EQ (published(), before) << c.what;
            EXPECT_EQ (steps(), stepsBefore) << c.what;
            EXPECT_EQ (view.selection, c.selection) << c.what;
            EXPECT_FALSE (e.selectionPending) << c.what;
            continue;
        }
        ASSERT_NE (published(), before) << c.what;
        EXPECT_EQ (published()->notes.size(), c.notes) << c.what;
        EXPECT_TRUE (published()->edited) << c.what;
        EXPECT_EQ (steps(), stepsBefore + 1) << c.what;
        // The newest undo step refers to the very result that was published.
        EXPECT_EQ (p.history.back().analysis, published()) << c.what;
        adoptPublished();
        tick();
        // The refusal branch expects this flag to be false, so one left over from an accepted
        // operation would fail the next case.
        e.selectionPending = false;
    }
}

TEST_F (NoteCommands, TheAuditionStartsAgainOnlyForAnotherNote)
{
    auto& e = *editor;
    auto& view = e.noteView;
    // Starts are counted from this value, so the test needs no particular initial serial.
    const int first = p.audition->serial.load();
    view.onAuditionNote (0, 0.0);
    EXPECT_EQ (e.auditioned, &p);
    EXPECT_TRUE (p.audition->playing.load());
    const int started = p.audition->serial.load();
    EXPECT_EQ (started, first + 1);
    // The note is the same and only the offset moved, so the serial stays: a drag changes the
    // sound without starting it again.
    view.onAuditionNote (0, 120.0); // dragged further
    EXPECT_EQ (p.audition->serial.load(), started);
    view.onAuditionNote (1, 0.0);
    EXPECT_EQ (p.audition->serial.load(), started + 1);
    view.onAuditionNote (7, 0.0); // not a note of the take
    EXPECT_EQ (p.audition->serial.load(), started + 1);

    view.onStopAudition();
    EXPECT_FALSE (p.audition->playing.load());
    EXPECT_EQ (e.auditioned, nullptr);
}

TEST (NoteAudition, TheNoteIsHeardWhereItIsDraggedNotPulledOntoTheScale)
{
    NoteEdit pulled;
    pulled.correction = 1.0;
    pulled.scale = 0;
    pulled.cents = 20.0;
    pulled.formant = 2.0;
    // The dragged offset replaces the edit's own: 300 is expected, not 20 + 300. Correction goes
    // to 0, as it would pull the pitch away from where it is dragged.
    const auto heard = auditionEditOf ({ { 3, pulled } }, 3, 300.0);
    EXPECT_EQ (heard.cents, 300.0);
    EXPECT_EQ (heard.correction, 0.0);
    EXPECT_EQ (heard.formant, 2.0) << "the rest of the edit stays";
    // Note 4 has no entry in the map, so its audition starts from a default edit and takes just
    // the offset.
    EXPECT_EQ (auditionEditOf ({ { 3, pulled } }, 4, -50.0).cents, -50.0);
    EXPECT_EQ (auditionEditOf ({}, 4, -50.0).formant, 0.0);
}

namespace
{
/** Two plug-in tracks (each lists the other) and the window of the first;
    b sings two notes that overlap at 10.7 s, the second pulled down 3
    semitones by its edit. */
struct GhostNotes : ::testing::Test
{
    GhostNotes()
    {
        forgiveXErrors();
        editor->stopTimer();
        // The take begins at 10 s, so its notes cover 10.0 to 11.0, 10.5 to 11.5 and 12.0 to 13.0
        // s.
        auto r = leadAnalysis (4.0, 10.0);
        r->notes = { { 0.0, 1.0, 60, 100, 60.0, 1 }, { 0.5, 1.0, 64, 100, 64.0, 1 }, { 2.0, 1.0, 67, 100, 67.0, 1 } };
        setLead (b, r, std::vector<float> (44100 * 4, 0.0f), 44100.0, {}, renderWithPiece (r, 44100.0, 0, { 0.1f }));
        b.retuner->post ({ { 1, cents (-300) } });
        editor->timerCallback();
    }
    ~GhostNotes() override { editor.reset(); }

    VelmoraVocalProcessor a, b;
    // Declared after the tracks because it is built on a and must be destroyed before either of
    // them.
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (a);
};
} // namespace

TEST_F (GhostNotes, AClickShowsTheTrackAndSelectsTheNearestEditedPitch)
{
    auto& e = *editor;
    // b was shown before, so its view is kept while a is shown.
    e.selectTrack (&b);
    e.timerCallback();
    // Another note is selected first, so the selection of note 1 below can only come from the
    // click.
    e.noteView.setSelection ({ 2 });
    e.selectTrack (&a);

    // At 10.7 s both notes sound. The click is 0.2 from the edited 61 and 1.2 from 60; measured
    // against the unedited 64 it would be 2.8 away and note 0 would win.
    e.noteView.onOtherNoteClicked (&b, 10.7, 61.2);
    EXPECT_EQ (e.shown, &b);
    EXPECT_EQ (e.noteView.selection, std::vector<int> { 1 }) << "64 edited down to 61 is nearer than 60";

    e.noteView.onOtherNoteClicked (&b, 11.8, 61.2); // between its notes
    EXPECT_EQ (e.noteView.selection, std::vector<int> { 1 });
}

TEST_F (GhostNotes, ATrackNeverShownIsShownWithoutASelection)
{
    auto& e = *editor;
    // The click hits the first note exactly, so the empty selection is not due to a miss.
    e.noteView.onOtherNoteClicked (&b, 10.2, 60.0);
    EXPECT_EQ (e.shown, &b);
    EXPECT_TRUE (e.noteView.selection.empty()) << "the click saw notes the editor did not hold";

    VelmoraVocalProcessor* gone = nullptr;
    e.noteView.onOtherNoteClicked (gone, 10.2, 60.0);
    EXPECT_EQ (e.shown, &b);
}
