/*
 * Exercises how audio files get onto tracks: through the take chooser, the track chooser and files
 * dropped on the window. Audio files are written for the tests, and a clock set by hand replaces
 * the editor's, so the time limits on a second click or drop are met or missed without waiting. A
 * track with work asks for that repeat, a file without audio leaves a message instead of a take,
 * and refusals are read from the hint text and the recorded messages.
 */
#include "EditorFixture.h"

#include "editor/DragOut.h"

namespace
{
struct EditorImport : MainEditor
{
    EditorImport() : MainEditor ("EditorImport")
    {
        editor->millisecondClock = &TestClock::read;
        // The clock starts above 0 because openClickTime and dropTime are 0 when no repeat is
        // awaited.
        TestClock::now = 50000;
    }

    juce::String wav (const juce::String& name) { return writeStereoWav ("Import " + name, 44100.0, 4410).getFullPathName(); }

    /** Gives the shown track something a new take would lose. */
    void giveWork()
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        // One harmony voice counts as work, even on a track without a take.
        p.harmonies.resize (1);
    }

    juce::String openText() const { return editor->openButton.getButtonText(); }
};
} // namespace

TEST_F (EditorImport, OverWorkTheOpenNeedsASecondClickWithinFourSeconds)
{
    editor->chooseTakeFile(); // nothing to lose: the chooser opens at once
    EXPECT_NE (editor->chooser, nullptr);
    // Closed so that the next checks see whether a later call opens a chooser, not the one left
    // from here.
    editor->chooser.reset();

    giveWork();
    ASSERT_TRUE (editor->trackHasWork());
    editor->chooseTakeFile();
    EXPECT_EQ (editor->chooser, nullptr);
    EXPECT_EQ (editor->openClickTime, 50000u);
    EXPECT_EQ (openText(), "Click again to replace: the edits go");

    // 54500 is 4.5 s after the first click, past the limit, so the click counts as a new first
    // one. The next, at 58400, is 3.9 s after it and opens the chooser.
    TestClock::now += 4500; // too late: armed again
    editor->chooseTakeFile();
    EXPECT_EQ (editor->chooser, nullptr);
    EXPECT_EQ (editor->openClickTime, 54500u);

    TestClock::now += 3900;
    editor->chooseTakeFile();
    EXPECT_NE (editor->chooser, nullptr);
    EXPECT_EQ (editor->openClickTime, 0u);
    EXPECT_NE (openText(), "Click again to replace: the edits go");
}

TEST_F (EditorImport, AChosenTakeOpensOnTheShownTrackAndAnUnreadableOneCannot)
{
    editor->takeFileChosen (juce::File()); // cancelled
    editor->takeFileChosen (folder);       // a folder
    EXPECT_TRUE (messages.shown.empty());

    for (const char* name : { "Notes.wav", "Voice.m4a", "Voice.caf" })
    {
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText ("no audio here"));
        editor->takeFileChosen (file);
        EXPECT_EQ (messages.lastTitle(), juce::String ("Can't open ") + name);
        EXPECT_EQ (messages.lastText(),
                   "It has no audio in it, or it is in a format Velmora can't read. Try a wav, aiff, flac or mp3 with sound in it.");
    }
    EXPECT_TRUE (p.takeFilePath.isEmpty());

    const auto take = wav ("Take.wav");
    editor->takeFileChosen (take);
    EXPECT_EQ (p.takeFilePath, take);
    // Still the three messages of the unreadable files: the take that opened added none.
    EXPECT_EQ (messages.shown.size(), 3u);
}

TEST_F (EditorImport, ChosenTracksAreAddedInOrderAndTheLastIsShown)
{
    const auto first = wav ("First.wav");
    editor->trackFilesChosen ({}); // cancelled
    editor->trackFilesChosen ({ juce::File (first) });
    EXPECT_EQ (p.takeFilePath, first); // no take yet: it becomes the take
    EXPECT_TRUE (p.extraTracks.empty());

    const auto a = wav ("A.wav"), b = wav ("B.flac.wav");
    const auto bad = folder.getChildFile ("Bad.wav");
    ASSERT_TRUE (bad.replaceWithText ("no audio"));
    // The bad file lies between two good ones and is left out without stopping the rest, so B
    // still becomes the second extra track and the one shown.
    editor->trackFilesChosen ({ juce::File (a), bad, juce::File (b) });
    ASSERT_EQ (p.extraTracks.size(), 2u);
    EXPECT_EQ (p.extraTracks[0]->takeFilePath, a);
    EXPECT_EQ (p.extraTracks[1]->takeFilePath, b);
    EXPECT_EQ (editor->shown, p.extraTracks[1].get());
    EXPECT_EQ (messages.lastTitle(), "Can't open Bad.wav");
    EXPECT_EQ (editor->tracks().size(), 3u);
    EXPECT_EQ (editor->trackName (*p.extraTracks[0], 1), "Import A");
    p.extraTracks[0]->trackName = "Lead";
    EXPECT_EQ (editor->trackName (*p.extraTracks[0], 1), "Lead");
}

TEST_F (EditorImport, DropsSkipOtherFilesAndRefuseTheEditorsOwnDragOuts)
{
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ "/x/notes.txt", "/x/Take.FLAC" }));
    EXPECT_TRUE (editor->isInterestedInFileDrag ({ "/x/take.ogg" })); // dropped ogg files are taken, the choosers list none
    EXPECT_FALSE (editor->isInterestedInFileDrag ({ "/x/notes.txt", "/x/wav" }));

    const auto drags = dragOutFolder();
    const auto own = drags.getChildFile ("deep").getChildFile ("Take (edited).wav");
    ASSERT_TRUE (own.getParentDirectory().createDirectory());
    // Holds real audio, so it is refused for lying under the drag-out folder, here one level down,
    // and not for its contents.
    ASSERT_TRUE (juce::File (wav ("Own.wav")).copyFileTo (own));
    const auto take = wav ("Dropped.wav");
    editor->filesDropped ({ own.getFullPathName(), "/x/notes.txt", take }, 10, 10);
    EXPECT_EQ (editor->noteView.hintText, "Dropped back on itself: nothing replaced");
    EXPECT_EQ (p.takeFilePath, take); // the rest of the drop is still handled
    EXPECT_TRUE (messages.shown.empty());

    VelmoraVocalProcessor plugin;
    VelmoraVocalEditor pluginEditor (plugin);
    pluginEditor.filesDropped ({ take }, 0, 0);
    EXPECT_TRUE (pluginEditor.noteView.hintText.startsWith ("In a DAW the take is the track"));
    EXPECT_TRUE (plugin.takeFilePath.isEmpty());
}

TEST_F (EditorImport, ADropOverWorkWithoutATakeWaitsForTheSameFileAgain)
{
    giveWork();
    const auto take = wav ("Again.wav"), other = wav ("Other.wav");
    editor->filesDropped ({ take }, 0, 0);
    EXPECT_EQ (editor->noteView.hintText, "Drop it again to replace this take: its edits, harmonies and note fixes go");
    EXPECT_TRUE (p.takeFilePath.isEmpty());

    TestClock::now += 3000;
    editor->filesDropped ({ other }, 0, 0); // another file asks again
    EXPECT_TRUE (p.takeFilePath.isEmpty());
    TestClock::now += 5000;
    editor->filesDropped ({ other }, 0, 0); // too late: asks again
    EXPECT_TRUE (p.takeFilePath.isEmpty());
    // At 62000, exactly 4 s after the drop at 58000, the repeat still counts; the gap of 5 s
    // before it did not.
    TestClock::now += 4000;
    editor->filesDropped ({ other }, 0, 0);
    EXPECT_EQ (p.takeFilePath, other);
    EXPECT_EQ (editor->dropTime, 0u);
}
