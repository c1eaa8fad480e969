// The words in the window: the "Find words" search over the words on
// notes, the side panel, and the edit panel's summary.

#include "SungTakes.h"

namespace
{
struct EditorWords : SungTrackEditor
{
    EditorWords()
    {
        // Five words on seven notes: "Don't" on notes 0-1, "stop" on 2,
        // "believing" on 3-4, "stopping" on 5, "on" on 6.
        std::vector<Note> notes;
        for (int i = 0; i < 7; ++i)
            notes.push_back (sungNote (i * 3.0, 1.0, 60 + i));
        take = sungTake (notes, 0.0, "Journey.wav", 30.0);
        words = wordsOn (take, "Don't stop believing, stopping on", { "don", "'t", "stop", "be", "lieving", "stopping", "on" });
        publish (take, words);
    }

    void search (const juce::String& text)
    {
        editor->findField.setText (text, false);
        editor->findWords();
    }

    std::shared_ptr<AnalysisResult> take;
    std::shared_ptr<Syllables> words;
};
} // namespace

TEST_F (EditorWords, AKeyIsLettersOnlyAndFindsEveryWordHoldingIt)
{
    auto& e = *editor;
    ASSERT_EQ (e.wordsOnNotes.size(), 5u);

    // Capitals without the apostrophe find the word written with one.
    search ("DONT");
    EXPECT_EQ (e.foundWords, std::vector<int> { 0 });
    EXPECT_EQ (e.foundIndex, 0);
    EXPECT_EQ (e.noteView.foundNotes, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (e.lyricsPanel.currentWord, 0);

    // Every word holding the key, its notes highlighted.
    search ("sto");
    EXPECT_EQ (e.foundWords, (std::vector<int> { 1, 3 }));
    EXPECT_EQ (e.noteView.foundNotes, (std::vector<int> { 2, 5 }));
    EXPECT_EQ (e.lyricsPanel.foundWords, (std::vector<int> { 1, 3 }));

    // A key that matches nothing, or an empty key, finds nothing and clears the notes.
    for (const auto* text : { "xyz", "", " - 42 !" })
    {
        SCOPED_TRACE (text);
        search (text);
        EXPECT_TRUE (e.foundWords.empty());
        EXPECT_EQ (e.foundIndex, -1);
        EXPECT_TRUE (e.noteView.foundNotes.empty());
        EXPECT_EQ (e.lyricsPanel.currentWord, -1);
    }
}

TEST_F (EditorWords, ReturnStepsRoundTheMatchesAndTheSameKeyKeepsTheCurrentOne)
{
    auto& e = *editor;
    search ("o"); // Don't, stop, stopping, on
    ASSERT_EQ (e.foundWords, (std::vector<int> { 0, 1, 3, 4 }));

    std::vector<int> stepped;
    for (int i = 0; i < 5; ++i)
    {
        e.findField.onReturnKey();
        stepped.push_back (e.foundIndex);
    }
    EXPECT_EQ (stepped, (std::vector<int> { 1, 2, 3, 0, 1 }));
    EXPECT_EQ (e.lyricsPanel.currentWord, 1);
    EXPECT_EQ (e.lyricsPanel.shownWord, 1);
    EXPECT_GT (e.noteView.target.viewStart + e.noteView.visibleSeconds(), 6.0) << "the roll goes to the word's first note";

    // The same letters again (a search run by an adoption, or a typed
    // apostrophe) keep the current match where it is, and the view stays.
    const auto view = e.noteView.target;
    publish (take, words);
    EXPECT_EQ (e.foundIndex, 1);
    search ("o'");
    EXPECT_EQ (e.foundIndex, 1);
    EXPECT_EQ (e.lyricsPanel.currentWord, 1);
    EXPECT_EQ (e.noteView.target, view);

    // Another key begins at the first match; with no match Return does nothing.
    search ("op");
    EXPECT_EQ (e.foundWords, (std::vector<int> { 1, 3 }));
    EXPECT_EQ (e.foundIndex, 0);
    search ("zz");
    e.findField.onReturnKey();
    EXPECT_EQ (e.foundIndex, -1);

    // Escape empties the field and the search.
    search ("on");
    e.findField.onEscapeKey();
    EXPECT_TRUE (e.findField.getText().isEmpty());
    EXPECT_TRUE (e.foundWords.empty());
    EXPECT_TRUE (e.noteView.foundNotes.empty());
}

TEST_F (EditorWords, TheSummaryOpensTheFirstStepOnceATakeAndShowsTheControlsWithNotes)
{
    auto& e = *editor;
    EXPECT_TRUE (e.toolPill.isVisible());
    EXPECT_TRUE (e.notesButton.isVisible());
    EXPECT_EQ (e.toolPill.getBounds(), (juce::Rectangle<int> (e.noteView.getX() + 66, e.noteView.getY() + 34, 150, 26)));
    EXPECT_EQ (e.notesButton.getBounds(), e.toolPill.getBounds().translated (158, 0).withWidth (76));
    EXPECT_EQ (e.editPanel.notesCard.getBounds(), (juce::Rectangle<int> (e.notesButton.getX(), e.notesButton.getBottom() + 6, 300, 170)));
    const auto dot = juce::String::fromUTF8 ("  \xc2\xb7  ");
    EXPECT_EQ (e.editPanel.notesCard.statusText, "Words heard" + dot + "none to check");

    // The first step opens for a new take only.
    e.editPanel.openStep (2);
    e.refreshWords();
    EXPECT_EQ (e.editPanel.currentStep, 2);
    auto next = sungTake ({ sungNote (0.0, 0.05, 60) }, 0.0, "Next.wav");
    publish (next, wordsOn (next, "la", { "la" }, false));
    EXPECT_EQ (e.editPanel.currentStep, 0);
    EXPECT_EQ (e.editPanel.notesCard.statusText, juce::String::fromUTF8 ("Hearing the words\xe2\x80\xa6") + dot + "1 to check");

    // A take without notes hides the controls but has a words status; no take has none.
    publish (sungTake ({}, 0.0, "Silence.wav", 3.0));
    EXPECT_FALSE (e.toolPill.isVisible());
    EXPECT_FALSE (e.notesButton.isVisible());
    EXPECT_FALSE (e.editPanel.notesCard.isVisible());
    EXPECT_EQ (e.editPanel.notesCard.statusText, "Nothing heard yet");
    publish (nullptr);
    EXPECT_FALSE (e.toolPill.isVisible());
    EXPECT_EQ (e.editPanel.notesCard.statusText, "Nothing heard yet");
}

TEST_F (EditorWords, ChoosingTheSidePanelShownDoesNothing)
{
    auto& e = *editor;
    ASSERT_EQ (e.sidePanel, 1);
    e.editPanel.setBounds (1, 2, 3, 4);
    e.showSidePanel (1);
    EXPECT_EQ (e.editPanel.getBounds(), (juce::Rectangle<int> (1, 2, 3, 4))) << "no layout";

    e.showSidePanel (2);
    EXPECT_TRUE (e.lyricsPanel.isVisible());
    EXPECT_FALSE (e.editPanel.isVisible());
    EXPECT_TRUE (e.wordsButton.getToggleState());
    EXPECT_FALSE (e.editButton.getToggleState());
    EXPECT_GT (e.lyricsPanel.getWidth(), 0);
}
