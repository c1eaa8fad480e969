// Edits of the shown track's notes and its undo history: what a step
// records, the cap, undo and redo of edits, note operations, harmony voices
// and the scale, and the history across new results of the track.

#include "SungTakes.h"

#include "core/NoteSet.h"

namespace
{
/** Counts the processor's "state changed" notices to the host. */
struct ChangeNotices final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // One callback reports several kinds of change, such as latency or a new program. The flag
        // keeps those out of the count, so a test can expect an exact number of notices.
        if (details.nonParameterStateChanged)
            ++count;
    }
    int count = 0;
};

// An edit with a pitch offset and defaults elsewhere. Tests compare whole edit maps with it, so an
// entry that also differed in another compared field would not match.
NoteEdit cents (double c)
{
    NoteEdit e;
    e.cents = c;
    return e;
}

// A track with three one-second notes, at 0, 1 and 2 s with pitches 60, 62 and 64, one word on
// each, and a history that already holds its first step. Tests therefore start at history size 1
// and index 0, and the first recorded change makes the size 2.
struct EditorHistory : SungTrackEditor
{
    EditorHistory()
    {
        take = sungTake ({ sungNote (0.0, 1.0, 60), sungNote (1.0, 1.0, 62), sungNote (2.0, 1.0, 64) }, 5.0);
        words = wordsOn (take, "one two three", { "one", "two", "three" });
        publish (take, words);
        tick(); // the history's first step
        p.addListener (&notices);
    }
    // The listener is a member of this fixture while the processor comes from the base, so the
    // listener dies first. The processor must let go of it before that.
    ~EditorHistory() override { p.removeListener (&notices); }

    /** The notes of the track's published result. */
    size_t publishedNotes() { return p.analysis.result()->notes.size(); }

    std::shared_ptr<AnalysisResult> take;
    std::shared_ptr<Syllables> words;
    ChangeNotices notices;
};
} // namespace

TEST_F (EditorHistory, EditsReachTheTargetNotesAndNeutralEntriesAreDropped)
{
    auto& e = *editor;
    const auto raise = [] (NoteEdit& edit, int) { edit.cents += 10.0; };
    // With nothing selected, all three notes are targets. None has an entry yet, so each starts
    // from a default edit and ends at 0 + 10 cents.
    EXPECT_EQ (e.editTargetNotes (raise), (EditMap { { 0, cents (10) }, { 1, cents (10) }, { 2, cents (10) } }));

    // With notes 0 and 2 selected, 0 then 2; note 1 keeps its own entry.
    e.noteView.setEdits ({ { 1, cents (-5) } });
    e.noteView.setSelection ({ 2, 0 });
    std::vector<int> order;
    const auto edits = e.editTargetNotes ([&order] (NoteEdit& edit, int note) {
        order.push_back (note);
        edit.cents = 50.0;
    });
    EXPECT_EQ (order, (std::vector<int> { 0, 2 }));
    EXPECT_EQ (edits, (EditMap { { 0, cents (50) }, { 1, cents (-5) }, { 2, cents (50) } }));

    // An entry that differs from a default edit only in its scale is no edit.
    NoteEdit scaleOnly;
    scaleOnly.scale = 7;
    // With false the edits take effect without a history step. The scale-only entry for note 0 is
    // dropped on the way, so the view and the retuner both end with note 2 alone.
    e.applyEdits ({ { 0, scaleOnly }, { 2, cents (20) } }, false);
    EXPECT_EQ (e.noteView.edits, (EditMap { { 2, cents (20) } }));
    EXPECT_EQ (p.retuner->currentEdits(), e.noteView.edits);
    EXPECT_EQ (e.lastEditGeneration, p.retuner->getEditGeneration());
    EXPECT_EQ (p.history.size(), 1u) << "not recorded";
}

TEST_F (EditorHistory, StepsAreCappedAtTwoHundredAndOnlyChangesCount)
{
    auto& e = *editor;
    ASSERT_EQ (p.history.size(), 1u);
    EXPECT_EQ (p.history[0].analysis, take);
    EXPECT_EQ (notices.count, 0) << "the first step marks no change";
    EXPECT_FALSE (e.canStepHistory (-1));
    EXPECT_FALSE (e.canStepHistory (1));

    // The same map twice is one step.
    e.applyEdits ({ { 0, cents (1) } }, true);
    e.applyEdits ({ { 0, cents (1) } }, true);
    EXPECT_EQ (p.history.size(), 2u);
    EXPECT_EQ (notices.count, 1);

    // The history holds two steps here, so 200 different maps would make 202. The cap of 200 drops
    // the two oldest, the step without edits and the one of 1 cent, which leaves 2 cents in front
    // and 201 at the back.
    for (int i = 2; i <= 201; ++i)
        e.applyEdits ({ { 0, cents (i) } }, true);
    EXPECT_EQ (p.history.size(), 200u);
    EXPECT_EQ (p.historyIndex, 199u);
    EXPECT_DOUBLE_EQ (p.history.front().edits.at (0).cents, 2.0) << "the oldest steps are gone";
    EXPECT_DOUBLE_EQ (p.history.back().edits.at (0).cents, 201.0);
    EXPECT_EQ (p.history.back().words, words);
    EXPECT_EQ (p.history.back().scale, -1);

    // Undo restores the edits on the roll and in the render; redo at the
    // newest step does nothing.
    const int before = notices.count;
    e.stepHistory (1);
    EXPECT_EQ (notices.count, before);
    e.stepHistory (-1);
    e.stepHistory (-1);
    // Two undos take the index from 199 to 197. Step i holds i + 2 cents after the two oldest were
    // dropped, so the edit shown is 199.
    EXPECT_EQ (p.historyIndex, 197u);
    EXPECT_EQ (e.noteView.edits, (EditMap { { 0, cents (199) } }));
    EXPECT_EQ (p.retuner->currentEdits(), e.noteView.edits);
    EXPECT_EQ (e.lastEditGeneration, p.retuner->getEditGeneration());
    EXPECT_EQ (notices.count, before + 2);

    // A new change drops the redo steps.
    e.applyEdits ({ { 1, cents (-30) } }, true);
    // At index 197 there are 198 steps up to and including the one shown. The two after it go and
    // the new one is added: 199 steps, the last at index 198.
    EXPECT_EQ (p.history.size(), 199u);
    EXPECT_EQ (p.historyIndex, 198u);
    EXPECT_FALSE (e.canStepHistory (1));

    // Undo at the first step does nothing.
    while (e.canStepHistory (-1))
        e.stepHistory (-1);
    const int atFirst = notices.count;
    e.stepHistory (-1);
    EXPECT_EQ (p.historyIndex, 0u);
    EXPECT_EQ (notices.count, atFirst);
}

TEST_F (EditorHistory, UndoOfANoteOperationBringsBackTheNotesSelectionAndWordsAndKeepsLaterMeasurements)
{
    auto& e = *editor;
    e.noteView.setSelection ({ 1 });
    e.applyEdits ({ { 1, cents (40) } }, true); // the step the split is undone to

    // Split note 1 in two; the second half carries the syllable on.
    e.applyNoteOps ([] (std::vector<noteops::Entry>& entries, const std::vector<double>& pitch) {
        EXPECT_NEAR ((double) pitch.size(), 302.0, 1.0); // 3 s of 10 ms frames, and two
        // Copied before the original is shortened, so the second half inherits the whole entry.
        // Moving its starts by 0.5 s then leaves its sung end where the undivided note's was.
        auto second = entries[1];
        entries[1].note.duration = second.note.duration = 0.5;
        entries[1].sungEnd -= 0.5;
        second.note.start += 0.5;
        second.sungStart += 0.5;
        second.syllable = "-";
        // The marks become the selection of the result. With the first half unmarked, the copy
        // that kept the mark of the selected note 1 is selected alone, at index 2.
        entries[1].marked = false;
        entries.insert (entries.begin() + 2, second);
        return true;
    });
    EXPECT_EQ (p.history.size(), 3u);
    ASSERT_EQ (publishedNotes(), 4u);
    EXPECT_TRUE (p.analysis.result()->edited);
    // Adopted at once, with the new selection.
    EXPECT_EQ (e.noteView.analysis->notes.size(), 4u);
    EXPECT_EQ (e.noteView.selection, std::vector<int> { 2 });
    EXPECT_FALSE (e.selectionPending);
    adoptPublished();
    tick();
    EXPECT_EQ (e.noteView.analysis->notes.size(), 4u);
    EXPECT_EQ (e.noteView.selection, std::vector<int> { 2 });

    // A note operation with nothing to do changes nothing.
    e.applyNoteOps ([] (auto&, auto&) { return false; });
    EXPECT_EQ (p.history.size(), 3u);

    // Pictures measured for the split notes arrive later.
    auto measured = std::make_shared<AnalysisResult> (*p.analysis.result());
    measured->spectrum = std::make_shared<std::vector<uint8_t>> (200, (uint8_t) 9);
    p.publishNotes (measured, std::make_shared<Syllables> (*p.analysis.syllables()), p.retuner->currentEdits());
    adoptPublished();
    tick();
    ASSERT_EQ (p.retuner->analysis(), measured);

    // Undo: the three notes with their words, edits and selection at
    // once, the pictures kept.
    e.stepHistory (-1);
    EXPECT_EQ (e.noteView.selection, std::vector<int> { 1 });
    adoptPublished();
    tick();
    const auto undone = p.retuner->analysis();
    ASSERT_EQ (undone->notes.size(), 3u);
    // Undo gives a result with the old notes and the newest pictures: it keeps the take's id,
    // shares the measured spectrum, and counts as unedited like the take itself.
    EXPECT_EQ (undone->id, take->id);
    EXPECT_EQ (undone->spectrum, measured->spectrum);
    EXPECT_FALSE (undone->edited);
    EXPECT_EQ (e.noteView.selection, std::vector<int> { 1 });
    EXPECT_EQ (e.noteView.edits, (EditMap { { 1, cents (40) } }));
    ASSERT_NE (e.noteView.syllables, nullptr);
    EXPECT_EQ (e.noteView.syllables->syllables, words->syllables);
    EXPECT_EQ (e.wordsOnNotes.size(), 3u);
    // The step now points at the result the undo made, with the later pictures, instead of the one
    // recorded before the split.
    EXPECT_EQ (p.history[1].analysis, undone) << "the step is what is shown";

    // Redo repeats the split.
    e.stepHistory (1);
    adoptPublished();
    tick();
    EXPECT_EQ (p.retuner->analysis()->notes.size(), 4u);
    EXPECT_EQ (e.noteView.selection, std::vector<int> { 2 });
}

TEST_F (EditorHistory, UndoCrossesHarmonyVoiceAndScaleChanges)
{
    auto& e = *editor;
    const auto intervals = [this] {
        std::vector<int> out;
        // The voices are read under this lock. The mutex is not recursive, so the lambda must not
        // be called while the lock is held.
        const std::lock_guard<std::mutex> lock (p.stateLock);
        for (const auto& v : p.harmonies)
            out.push_back (v.interval);
        return out;
    };

    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.harmonies.push_back (HarmonyVoice {});
    }
    e.pushHistory ({ take, words, {}, {} }); // the voice added
    e.changeHarmonyVoice (0, [] (HarmonyVoice& v) { v.interval = 4; }, true);
    // Setting the key makes no step by itself; the edit that follows records it as scale 7. The
    // four steps are the start, the voice added, its interval at 4, and this edit.
    p.userKey = 7;
    e.applyEdits ({ { 0, cents (5) } }, true);
    ASSERT_EQ (p.history.size(), 4u);
    EXPECT_EQ (p.history[1].harmonies.size(), 1u) << "the voices come from the track";
    EXPECT_EQ (p.history[3].scale, 7);

    // The first undo goes back over an edit and a key, not over a voice change, so the generation
    // has to stay put. The second restores interval 2 and raises it by one.
    const auto generation = p.editGeneration.load();
    e.stepHistory (-1);
    EXPECT_EQ (p.userKey.load(), -1);
    EXPECT_EQ (intervals(), std::vector<int> { 4 });
    EXPECT_EQ (p.editGeneration.load(), generation) << "the voices did not change";
    // Cleared so that finding the track here again proves the undo refreshed the harmony display.
    e.lastHarmonyTrack = nullptr;
    e.stepHistory (-1);
    EXPECT_EQ (intervals(), std::vector<int> { 2 });
    EXPECT_EQ (p.editGeneration.load(), generation + 1);
    EXPECT_EQ (e.lastHarmonyTrack, &p) << "the harmony display was refreshed";
    e.stepHistory (-1);
    EXPECT_TRUE (intervals().empty());

    for (int i = 0; i < 3; ++i)
        e.stepHistory (1);
    EXPECT_EQ (p.userKey.load(), 7);
    EXPECT_EQ (intervals(), std::vector<int> { 4 });
    EXPECT_EQ (e.noteView.edits, (EditMap { { 0, cents (5) } }));
}

TEST_F (EditorHistory, ANewTakeEmptiesTheHistoryAndTheSameTakeKeepsItWithTheSelection)
{
    auto& e = *editor;
    e.applyEdits ({ { 0, cents (1) } }, true);
    e.applyEdits ({ { 0, cents (2) } }, true);
    // The selected notes lie around the one removed next. Old note 2 becomes index 1, so { 0, 2 }
    // has to turn into { 0, 1 }.
    e.noteView.setSelection ({ 0, 2 });

    // The same take without its middle note: the history stays, the
    // selection follows the notes that did not change.
    auto thinner = std::make_shared<AnalysisResult> (*take);
    thinner->notes.erase (thinner->notes.begin() + 1);
    publish (thinner);
    tick();
    EXPECT_EQ (p.history.size(), 3u);
    EXPECT_EQ (p.historyAnalysis, thinner);
    EXPECT_EQ (e.noteView.selection, (std::vector<int> { 0, 1 }));

    // Another take begins a history of its own, with nothing selected.
    const auto next = sungTake ({ sungNote (0.0, 1.0, 70) }, 0.0, "Next.wav");
    publish (next);
    tick();
    ASSERT_EQ (p.history.size(), 1u);
    EXPECT_EQ (p.historyIndex, 0u);
    EXPECT_EQ (p.history[0].analysis, next);
    EXPECT_EQ (p.historyAnalysis, next);
    EXPECT_TRUE (e.noteView.selection.empty());

    // The history is the track's: a window opened again finds it as it was.
    e.applyEdits ({ { 0, cents (3) } }, true);
    // The old editor is destroyed here and e refers to it, so what follows goes through editor.
    // The steps are held by the processor and outlive the window.
    editor = std::make_unique<VelmoraVocalEditor> (p);
    editor->stopTimer();
    tick();
    EXPECT_EQ (p.history.size(), 2u);
    EXPECT_TRUE (editor->canStepHistory (-1));

    // The state reader's clear empties it all.
    p.clearHistory();
    EXPECT_TRUE (p.history.empty());
    EXPECT_EQ (p.historyAnalysis, nullptr);
}

TEST_F (EditorHistory, AnOperationHandledBeforeTheLastOnesNoticeWorksFromItsNotes)
{
    auto& e = *editor;
    auto& view = e.noteView;
    const auto starts = [] (const AnalysisResult& r) {
        std::vector<double> out;
        for (const auto& n : r.notes)
            out.push_back (n.start);
        return out;
    };
    // Hands the editor the pending result and ticks it once. Leaving it out between two operations
    // makes the gap these cases are about.
    const auto settle = [this] {
        adoptPublished();
        tick();
    };

    // first and second run back to back, so second must work from the notes first left, with
    // indices counted in those notes. steps is the change of the history index over both.
    struct Case
    {
        const char* what;
        std::function<void()> before; // done and adopted first
        std::function<void()> first, second; // one after the other, no notice between
        std::vector<double> starts; // the notes afterwards
        EditMap edits;
        int steps; // the history step shown afterwards, from the one before first
    };
    const Case cases[] = {
        { "split then split", [&] { e.applyEdits ({ { 1, cents (40) } }, true); }, [&] { view.onSplitNote (0, 0.5); },
          [&] { view.onSplitNote (3, 2.5); }, { 0.0, 0.5, 1.0, 2.0, 2.5 }, { { 2, cents (40) } }, 2 },
        { "remove then transpose", nullptr,
          [&] {
              view.setSelection ({ 0 });
              view.onRemoveSelected();
          },
          [&] {
              // Index 0 is now the note at 1 s, since the first was just removed; the up key
              // raises it by 100 cents.
              view.setSelection ({ 0 });
              view.handleKey (juce::KeyPress (juce::KeyPress::upKey));
          },
          { 1.0, 2.0 }, { { 0, cents (100) } }, 2 },
        { "split then undo", nullptr, [&] { view.onSplitNote (1, 1.5); }, [&] { e.stepHistory (-1); }, { 0.0, 1.0, 2.0 }, {}, 0 },
        { "undo of a split then join", [&] { view.onSplitNote (1, 1.5); }, [&] { e.stepHistory (-1); },
          [&] {
              // After the undo, indices 0 and 1 are the notes at 0 and 1 s, which join into one
              // and leave starts 0 and 2. The undo goes one step back and the join one forward, so
              // steps is 0.
              view.setSelection ({ 0, 1 });
              view.onJoinSelected();
          },
          { 0.0, 2.0 }, {}, 0 },
    };
    for (const auto& c : cases)
    {
        // Each case starts from the three notes without edits, one step.
        publish (take, words);
        tick();
        // clearHistory also forgets which result the history belongs to, so that is set again
        // before the first step is pushed by hand.
        p.clearHistory();
        p.historyAnalysis = take;
        e.pushHistory ({ take, words, {}, {} });
        view.setSelection ({});
        if (c.before)
        {
            c.before();
            settle();
        }
        const auto index = (int) p.historyIndex;

        c.first();
        c.second();
        settle();
        const auto& shown = p.history[(size_t) p.historyIndex];
        ASSERT_NE (p.retuner->analysis(), nullptr) << c.what;
        EXPECT_EQ (starts (*p.retuner->analysis()), c.starts) << c.what;
        EXPECT_EQ (p.retuner->currentEdits(), c.edits) << c.what;
        EXPECT_EQ ((int) p.historyIndex, index + c.steps) << c.what;
        EXPECT_EQ (shown.analysis, p.retuner->analysis()) << c.what << ": the step shown is what plays";
        EXPECT_EQ (shown.edits, c.edits) << c.what;
        EXPECT_EQ (view.analysis, p.retuner->analysis()) << c.what;
        EXPECT_EQ (view.edits, c.edits) << c.what;

        // Undo goes back through each step to the three notes.
        while (e.canStepHistory (-1))
        {
            e.stepHistory (-1);
            settle();
            const auto& step = p.history[(size_t) p.historyIndex];
            EXPECT_EQ (starts (*p.retuner->analysis()), starts (*step.analysis)) << c.what << " undone to " << p.historyIndex;
            EXPECT_EQ (p.retuner->currentEdits(), step.edits) << c.what << " undone to " << p.historyIndex;
        }
        EXPECT_EQ (starts (*p.retuner->analysis()), (std::vector<double> { 0.0, 1.0, 2.0 })) << c.what;
        EXPECT_TRUE (p.retuner->currentEdits().empty()) << c.what;
    }
}

TEST_F (EditorHistory, UndoAndRedoGiveWhatWholeCopiesOfEachStepGave)
{
    auto& e = *editor;
    auto& view = e.noteView;
    const auto settle = [this] {
        adoptPublished();
        tick();
    };
    // Works on a copy of the shown map and hands the whole copy back, since applyEdits replaces
    // the map rather than merging into it.
    const auto edited = [&] (std::function<void (EditMap&)> change) {
        auto edits = view.edits;
        change (edits);
        e.applyEdits (edits, true);
    };

    // What a history of whole copies holds: the notes, the edit map and the selection of each step.
    struct Copy
    {
        std::vector<Note> notes;
        std::vector<double> sungStarts;
        EditMap edits;
        std::vector<int> selection;
    };
    std::vector<Copy> copies;
    const auto recordCopy = [&] {
        const auto& r = *p.retuner->analysis();
        // Notes and edits are copied by value from what plays, while the selection comes from the
        // newest step, so this has to be called right after a step was added. Copy i then belongs
        // to history step i.
        copies.push_back ({ r.notes, r.sungStarts, p.retuner->currentEdits(), p.history.back().selection });
    };
    recordCopy();

    struct Step
    {
        const char* what;
        std::function<void()> make;
    };
    const Step steps[] = {
        { "one note edit", [&] { edited ([] (EditMap& m) { m[1].cents = 30.0; }); } },
        { "a selection edit",
          [&] {
              view.setSelection ({ 0, 2 });
              e.applyEdits (e.editTargetNotes ([] (NoteEdit& edit, int) { edit.vibrato = 0.5; }), true);
          } },
        { "a pen line",
          [&] {
              edited ([] (EditMap& m) {
                  // NaN is unequal to itself under ==, so the map comparisons further down hold
                  // only if the edits' own comparison allows for it.
                  m[2].penLine = { 64.5f, NAN, 64.25f };
                  m[2].penFirstFrame = 210;
              });
          } },
        { "a shift",
          [&] {
              view.setSelection ({ 1 });
              view.onShiftSelected (0.1);
          } },
        { "a split", [&] { view.onSplitNote (0, 0.5); } },
        { "a join",
          [&] {
              view.setSelection ({ 0, 1 });
              view.onJoinSelected();
          } },
        { "an edit taken off", [&] { edited ([] (EditMap& m) { m.erase (m.begin()); }); } },
        { "a removal",
          [&] {
              view.setSelection ({ 0 });
              view.onRemoveSelected();
          } },
        { "an added note", [&] { view.onAddNote (3.2, 3.8, 65.0); } },
        { "a redecode",
          [&] {
              const auto from = p.retuner->analysis();
              auto decoded = std::make_shared<AnalysisResult> (*from);
              decoded->notes = { sungNote (0.0, 1.5, 60), sungNote (2.0, 1.0, 64) };
              decoded->sungStarts.clear();
              decoded->sungEnds.clear();
              decoded->sensitivity = 0.8;
              e.installRedecoded (p.instanceId, from, decoded);
          } },
        { "every note moved", [&] { e.applyEdits (e.editTargetNotes ([] (NoteEdit& edit, int) { edit.cents += 100.0; }), true); } },
    };
    for (const auto& step : steps)
    {
        const auto before = p.history.size();
        step.make();
        settle();
        // Exactly one step for each action keeps copies and history at the same indices; a second
        // or a missing step would shift the comparisons after it.
        ASSERT_EQ (p.history.size(), before + 1) << step.what << " is one step";
        recordCopy();
    }

    const auto matches = [&] (const char* when) {
        const auto i = (size_t) p.historyIndex;
        const auto& copy = copies[i];
        const auto& r = *p.retuner->analysis();
        EXPECT_TRUE (sameNotes (r.notes, copy.notes)) << when << " " << i;
        EXPECT_EQ (r.sungStarts, copy.sungStarts) << when << " " << i;
        EXPECT_EQ (p.retuner->currentEdits(), copy.edits) << when << " " << i;
        EXPECT_EQ (view.edits, copy.edits) << when << " " << i;
        const auto shown = p.history[i];
        EXPECT_EQ (shown.edits, copy.edits) << when << " " << i;
        EXPECT_EQ (shown.selection, copy.selection) << when << " " << i;
    };
    while (e.canStepHistory (-1))
    {
        e.stepHistory (-1);
        settle();
        matches ("undone to");
    }
    EXPECT_EQ (p.historyIndex, 0u);
    while (e.canStepHistory (1))
    {
        e.stepHistory (1);
        settle();
        matches ("redone to");
    }
    // Eleven actions after the first step make 12 copies, so the last redo ends at index 11.
    EXPECT_EQ ((size_t) p.historyIndex, copies.size() - 1);
    for (size_t i = 0; i < copies.size(); ++i)
        EXPECT_EQ (p.history[i].edits, copies[i].edits) << "step " << i << " read at random";
}
