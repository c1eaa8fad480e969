// The window's adoption of a published analysis: the notes to check, the
// words matched to notes and their status, the view a new take opens with,
// and whether a gesture under way and the chosen harmony note outlive it.

#include "SungTakes.h"
#include "WidgetTesting.h"
#include "editor/NoteChecks.h"

TEST (NoteChecks, ShortUnpitchedAndJumpingNotesAreFlagged)
{
    // Voiced frames given by hand: 0.05 s unvoiced, 60 then 70, 60 then 66,
    // and a long steady note.
    auto r = sungTake ({ sungNote (0.0, 0.05, 60), sungNote (1.0, 0.4, 60), sungNote (2.0, 0.4, 60), sungNote (3.0, 0.5, 62) });
    std::fill (r->f0.write().begin(), r->f0.write().begin() + 5, 0.0f);
    const auto hz = [] (double midi) { return (float) (440.0 * std::pow (2.0, (midi - 69.0) / 12.0)); };
    std::fill (r->f0.write().begin() + 120, r->f0.write().begin() + 140, hz (70.0));
    std::fill (r->f0.write().begin() + 220, r->f0.write().begin() + 240, hz (66.0));

    EXPECT_EQ (checkReasonsOf (*r), (std::vector<juce::String> { "very short, little of it has a pitch", "its pitch jumps", "", "" }));

    // Half its frames voiced is too little; a take without notes has none.
    std::fill (r->f0.write().begin() + 325, r->f0.write().begin() + 350, 0.0f);
    EXPECT_EQ (checkReasonsOf (*r)[3], "little of it has a pitch");
    EXPECT_TRUE (checkReasonsOf (*sungTake ({})).empty());
}

TEST (WordsOnNotes, KeysKeepLettersOnlyLowerCased)
{
    // In any language, whatever the process's locale (the C locale's
    // classification knows only ASCII letters).
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "Don't", "dont" }, { "DONT", "dont" }, { "ROCK'n'roll 4ever!", "rocknrollever" },
        { juce::String::fromUTF8 ("Stra\xc3\x9f" "e \xc3\x89t\xc3\xa9"), juce::String::fromUTF8 ("stra\xc3\x9f" "e\xc3\xa9t\xc3\xa9") },
        { juce::String::fromUTF8 ("\xd0\x96\xd0\xa3\xd0\x9a don\xe2\x80\x99t"), juce::String::fromUTF8 ("\xd0\xb6\xd1\x83\xd0\xba" "dont") },
        { " \t-, 123", "" },
    };
    for (const auto& [text, key] : cases)
        EXPECT_EQ (lettersOnly (text), key) << text;
}

TEST (WordsOnNotes, SyllablesFindTheirWordsWithinFourWordsAhead)
{
    const auto notes = std::vector<Note> { sungNote (0.0, 0.5, 60), sungNote (0.5, 0.5, 62), sungNote (1.0, 0.5, 64),
                                           sungNote (1.5, 0.5, 65), sungNote (2.0, 0.5, 67) };
    auto r = sungTake (notes, 10.0);
    const auto match = [&r] (const juce::String& text, std::vector<juce::String> perNote) {
        return wordsOnNotesOf (*r, *wordsOn (r, text, std::move (perNote)));
    };

    // "hel" and "lo" sing the first word, whose notes then carry on with a
    // "-" melisma; "world" is left out when no note sings it.
    EXPECT_EQ (match ("Hello world", { "hel", "lo", "-", "", "" }),
               (std::vector<WordOnNotes> { { "Hello", 0, 2, 10.0, 11.5 } }));

    // A word up to three words past the cursor is found (the ones skipped
    // are done with); four past is not.
    EXPECT_EQ (match ("a b c d e", { "d", "e", "", "", "" }),
               (std::vector<WordOnNotes> { { "d", 0, 0, 10.0, 10.5 }, { "e", 1, 1, 10.5, 11.0 } }));
    EXPECT_TRUE (match ("a b c d e", { "e", "", "", "", "" }).empty());

    // A syllable matches once within its word: the second "la" goes on in
    // the same word, the third to the next; letters only, any case.
    EXPECT_EQ (match ("La-la, LA!\tend", { "la", "LA", "la", "end", "-" }),
               (std::vector<WordOnNotes> { { "La-la,", 0, 1, 10.0, 11.0 }, { "LA!", 2, 2, 11.0, 11.5 }, { "end", 3, 4, 11.5, 12.5 } }));

    // Syllables not from the words are passed over; a count that is not one
    // per note gives no words.
    auto guessed = wordsOn (r, "one two", { "one", "two", "", "", "" });
    guessed->fromWords[0] = false;
    EXPECT_EQ (wordsOnNotesOf (*r, *guessed), (std::vector<WordOnNotes> { { "two", 1, 1, 10.5, 11.0 } }));
    EXPECT_TRUE (match ("one two", { "one", "two" }).empty());
}

namespace
{
struct EditorAdoption : SungTrackEditor
{
};
} // namespace

TEST_F (EditorAdoption, TheWordsStatusSaysWhatTheTakeHasOfItsWords)
{
    auto& e = *editor;
    const auto take = [] { return sungTake ({ sungNote (0.0, 0.5, 60), sungNote (0.5, 0.5, 62) }); };

    publish (nullptr);
    EXPECT_EQ (e.lyricsPanel.wordsStatus, "The words come with the notes.");
    publish (sungTake ({}, 0.0, "Take.wav", 2.0));
    EXPECT_EQ (e.lyricsPanel.wordsStatus, "The words come with the notes.");

    auto r = take();
    publish (r, wordsOn (r, "oh yeah", { "oh", "yeah" }));
    EXPECT_EQ (e.lyricsPanel.wordsStatus, "");
    EXPECT_EQ (e.lyricsPanel.words.size(), 2u);
    EXPECT_EQ (e.lyricsPanel.language, "en");

    r = take();
    publish (r, wordsOn (r, "", { "", "" }));
    EXPECT_EQ (e.lyricsPanel.wordsStatus, "No words heard in this take.");
    EXPECT_TRUE (e.wordsOnNotes.empty());

    // Words of another result count as none.
    r = take();
    publish (r, wordsOn (take(), "oh yeah", { "oh", "yeah" }), "Words: no syllables in this take");
    EXPECT_EQ (e.lyricsPanel.wordsStatus, "No words heard in this take.");
    EXPECT_EQ (e.lyricsPanel.language, "");
    publish (r, nullptr, "Listening");
    EXPECT_EQ (e.lyricsPanel.wordsStatus, juce::String::fromUTF8 ("Listening for the words\xe2\x80\xa6"));
    EXPECT_EQ (e.adoptedStatus, "Listening");
}

TEST_F (EditorAdoption, ANewTakeOpensFittedAndALongOneOnItsFirstTwelveSeconds)
{
    auto& view = editor->noteView;
    const int width = view.getWidth();
    ASSERT_GT (width, NoteView::keyboardWidth);
    int height = view.getHeight(); // as the fit finds it (the overview comes with the first notes)

    // 5 s of notes 60 ... 64 at 2 s on the timeline: the whole take with a
    // 2 % lead, 24 semitones in view around the middle of the range.
    publish (sungTake ({ sungNote (0.0, 1.0, 60), sungNote (2.0, 3.0, 64) }, 2.0, "Short.wav"));
    EXPECT_NEAR (view.view.viewStart, 2.0 - 0.1, 1e-9);
    EXPECT_NEAR (view.view.pixelsPerSecond, (width - 56) / (5.0 * 1.04), 1e-9);
    EXPECT_NEAR (view.view.pixelsPerSemitone, (height - 26) / 24.0, 1e-5);
    EXPECT_NEAR (view.view.topPitch, 62.0 + 12.0, 1e-4);
    EXPECT_EQ (view.target, view.view) << "a jump, not an animation";

    // 20 s whose notes span 1.0 ... 19.5 s: 0.5 ... 12.5 s in view.
    publish (sungTake ({ sungNote (1.0, 1.0, 60), sungNote (18.0, 1.5, 62) }, 0.0, "Long.wav", 20.0));
    EXPECT_NEAR (view.view.viewStart, 0.5, 1e-9);
    EXPECT_NEAR (view.view.pixelsPerSecond, (width - 56) / 12.0, 1e-9);

    // The pitch zoom and the top pitch are held in their bounds.
    struct Case
    {
        int low, high;
        double topPitch;
        float pixelsPerSemitone;
    };
    height = view.getHeight();
    const float widest = 6.0f;
    const double narrow = (height - 26) / 24.0;
    for (const auto& c : { Case { 30, 34, 24.0 + 24.0, (float) narrow }, // raised so that MIDI 24 is the lowest in view
                           Case { 40, 127, 109.0, widest } })                // lowered to 109, at the widest zoom
    {
        SCOPED_TRACE (c.low);
        ASSERT_EQ (view.getHeight(), height);
        publish (sungTake ({ sungNote (0.0, 1.0, c.low), sungNote (1.0, 1.0, c.high) }, 0.0, "Range" + juce::String (c.low)));
        EXPECT_NEAR (view.view.topPitch, c.topPitch, 1e-4);
        EXPECT_NEAR (view.view.pixelsPerSemitone, c.pixelsPerSemitone, 1e-5);
    }
}

TEST_F (EditorAdoption, ATrackSelectionOrTheSameTakeKeepsTheViewAndTheSameResultRedoesNoLanes)
{
    auto& e = *editor;
    auto& view = e.noteView;
    int laneChanges = 0;
    e.laneStrip.onChanged = [&laneChanges] { ++laneChanges; };

    auto r = sungTake ({ sungNote (0.0, 1.0, 60), sungNote (2.0, 3.0, 64) }, 2.0, "Take.wav");
    publish (r);
    EXPECT_EQ (laneChanges, 1);
    EXPECT_EQ (e.laneStrip.result, r);

    // The same result again: the view stays, the lanes are not measured again.
    view.view = view.target = { 40.0, 100.0, 90.0, 10.0f };
    publish (r);
    EXPECT_EQ (view.view.viewStart, 40.0);
    EXPECT_EQ (laneChanges, 1);

    // An edited note set of the same take (same name) keeps the view too.
    auto edited = std::make_shared<AnalysisResult> (*r);
    edited->notes.pop_back();
    publish (edited);
    EXPECT_EQ (view.view.viewStart, 40.0);
    EXPECT_EQ (laneChanges, 2);

    // Another track is shown with its own take: no refit; a new take of it
    // opening while it is shown is fitted.
    VelmoraVocalProcessor other;
    publishOn (other, sungTake ({ sungNote (0.0, 1.0, 50) }, 0.0, "Other.wav"));
    e.selectTrack (&other);
    EXPECT_EQ (e.noteView.analysis, other.analysis.result());
    EXPECT_EQ (view.view.viewStart, 40.0);
    EXPECT_FALSE (e.keepView);
    publishOn (other, sungTake ({ sungNote (0.0, 1.0, 50) }, 0.0, "Newer.wav"));
    e.adoptAnalysis();
    EXPECT_NEAR (view.view.viewStart, -0.04, 1e-9);
    e.selectTrack (nullptr);
}

namespace
{
/** A track's single harmony voice a third above. */
void giveThird (VelmoraVocalProcessor& track)
{
    HarmonyVoice third;
    third.interval = 2;
    const std::lock_guard<std::mutex> lock (track.stateLock);
    track.harmonies = { third };
}

/** Three notes a second apart, a new take each time. */
std::shared_ptr<AnalysisResult> threeNotes()
{
    return sungTake ({ sungNote (0.0, 0.8, 60), sungNote (1.0, 0.8, 62), sungNote (2.0, 0.8, 64) }, 0.0, "Take.wav", 4.0);
}

/** A copy of the result shown, as the take's pictures publish it. */
std::shared_ptr<AnalysisResult> withPictures (const AnalysisResult& shown)
{
    auto copy = std::make_shared<AnalysisResult> (shown);
    copy->spectrum = std::make_shared<std::vector<uint8_t>> (std::vector<uint8_t> (64, 7));
    return copy;
}
} // namespace

TEST_F (EditorAdoption, AChosenHarmonyNoteGoesWithTheTrackShownOrItsNotesAndStaysForTheSameNotes)
{
    auto& e = *editor;
    auto& view = e.noteView;
    VelmoraVocalProcessor other;
    const auto republish = [this] (std::shared_ptr<AnalysisResult> r) {
        p.publishNotes (std::move (r), nullptr, p.retuner->currentEdits());
        adoptPublished();
        tick();
    };

    struct Case
    {
        const char* what;
        std::function<void()> before; // run before the note is chosen
        std::function<void()> change;
        bool kept;
    };
    const auto nothing = [] {};
    const Case cases[] = {
        { "its notes published again with the pictures", nothing, [&] { republish (withPictures (*p.analysis.result())); }, true },
        { "a note before it removed", nothing, [&] { view.setSelection ({ 0 }); view.onRemoveSelected(); adoptPublished(); tick(); }, false },
        { "a note before it split", nothing, [&] { view.onSplitNote (0, 0.4); adoptPublished(); tick(); }, false },
        { "an undo across a note operation",
          [&] { view.setSelection ({ 0 }); view.onRemoveSelected(); adoptPublished(); tick(); },
          [&] { e.stepHistory (-1); adoptPublished(); tick(); }, false },
        { "a new analysis of other notes", nothing, [&] { publish (sungTake ({ sungNote (0.0, 0.5, 60), sungNote (0.5, 0.5, 62), sungNote (1.0, 0.5, 64) })); tick(); }, false },
        { "another track shown", nothing, [&] { e.selectTrack (&other); }, false },
        { "another track shown and this one again", nothing, [&] { e.selectTrack (&other); e.selectTrack (nullptr); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        e.selectTrack (nullptr);
        giveThird (p);
        giveThird (other);
        publishOn (other, threeNotes());
        other.adoptAnalysis();
        ASSERT_NE (other.retuner->analysis(), nullptr);
        publish (threeNotes());
        tick();
        c.before();

        // The voice's note over the lead note at 1 s, chosen on the roll.
        view.harmonyVoice = 0;
        view.harmonyNote = view.analysis->notes.size() == 2 ? 0 : 1;
        c.change();
        EXPECT_EQ (view.harmonyVoice >= 0 && view.harmonyNote >= 0, c.kept);

        // Up and Delete act on the chosen note only while it is kept.
        const auto steps = std::make_pair (p.history.size(), other.history.size());
        view.handleKey (juce::KeyPress (juce::KeyPress::upKey));
        const auto stepped = c.kept ? std::map<int64_t, int> { { 1000, 3 } } : std::map<int64_t, int>();
        EXPECT_EQ (p.harmonies[0].intervalOverrides, stepped);
        EXPECT_EQ (std::make_pair (p.history.size(), other.history.size()),
                   std::make_pair (steps.first + (c.kept ? 1 : 0), steps.second));
        view.handleKey (juce::KeyPress (juce::KeyPress::deleteKey));
        const auto removed = c.kept ? std::set<int64_t> { 1000 } : std::set<int64_t>();
        EXPECT_EQ (p.harmonies[0].removed, removed);
        EXPECT_TRUE (other.harmonies[0].intervalOverrides.empty());
        EXPECT_TRUE (other.harmonies[0].removed.empty());
    }
    e.selectTrack (nullptr);
}

TEST_F (EditorAdoption, AGestureCarriesOverTheSameNotesPublishedAgainAndEndsForOtherNotes)
{
    auto& e = *editor;
    auto& view = e.noteView;
    const auto at = [&view] (double t, double pitch) {
        return juce::Point<float> ((float) view.timeToX (view.analysis->startTime + t), (float) view.pitchToY (pitch + 0.5));
    };
    const auto mouse = [&view] (void (NoteView::*event) (const juce::MouseEvent&), juce::Point<float> to, juce::Point<float> from) {
        (view.*event) (mouseAt (view, to, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), from));
    };

    struct Case
    {
        const char* what;
        int tool;                           // 1 pen, 2 vibrato brush, 0 a move
        double toTime, fromPitch, toPitch;  // the drag from 1.2 s over note 1 (1 ... 1.8 s, MIDI 62)
        std::function<bool (const NoteEdit&)> made;
        bool sameNotes;                     // what is published mid-gesture
    };
    const auto pen = [] (const NoteEdit& edit) { return ! edit.penLine.empty(); };
    const auto vibrato = [] (const NoteEdit& edit) { return edit.vibrato > 1.2; };
    const auto moved = [] (const NoteEdit& edit) { return edit.cents > 150.0; };
    const Case cases[] = {
        { "a pen stroke over the pictures", 1, 1.6, 65.0, 65.0, pen, true },
        { "a vibrato brush over the pictures", 2, 1.2, 62.0, 66.0, vibrato, true },
        { "a move over the pictures", 0, 1.2, 62.0, 64.0, moved, true },
        { "a pen stroke over other notes", 1, 1.6, 65.0, 65.0, pen, false },
        { "a vibrato brush over other notes", 2, 1.2, 62.0, 66.0, vibrato, false },
        { "a move over other notes", 0, 1.2, 62.0, 64.0, moved, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        publish (threeNotes());
        tick(); // the history's first step
        ASSERT_EQ (p.history.size(), 1u);
        view.setTool (c.tool);

        const auto from = at (1.2, c.fromPitch);
        mouse (&NoteView::mouseDown, from, from);
        mouse (&NoteView::mouseDrag, at ((1.2 + c.toTime) / 2.0, (c.fromPitch + c.toPitch) / 2.0), from);
        mouse (&NoteView::mouseDrag, at (c.toTime, c.toPitch), from);
        ASSERT_NE (view.dragMode, 0);

        // The take's pictures, or other notes of it, arrive before the
        // release: the pointer stays where it is.
        auto next = withPictures (*p.analysis.result());
        if (! c.sameNotes)
            next->notes.pop_back();
        p.publishNotes (next, nullptr, p.retuner->currentEdits());
        if (c.sameNotes)
            p.markPicturesOnly();
        adoptPublished();
        tick();
        EXPECT_EQ (view.analysis, next);
        EXPECT_EQ (view.dragMode != 0, c.sameNotes);

        mouse (&NoteView::mouseUp, at (c.toTime, c.toPitch), from);
        EXPECT_EQ (view.dragMode, 0);
        const auto edits = p.retuner->currentEdits();
        const auto note = edits.find (1);
        EXPECT_EQ (note != edits.end() && c.made (note->second), c.sameNotes) << "rendered with the gesture's edit";
        EXPECT_EQ (p.history.size(), c.sameNotes ? 2u : 1u) << "one undo step";
        view.setTool (0);
    }
}
