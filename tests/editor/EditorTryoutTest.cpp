/*
 * Drives the standalone window through its keys, buttons and dialogs, then checks the files on
 * disk and the state of the processor and editor. A command opens a dialog, the test finds the
 * file browser in it, sets a folder or name there and clicks the dialog's button. Clicks and
 * dialogs are served by the message loop, so the tests pump it between steps, in loops with a
 * fixed limit, until the expected result shows. A dialog must therefore be gone before the next is
 * looked for, or the search could find the old one.
 */
#include "EditorFixture.h"
#include "TryoutWindow.h"

#include "editor/StandaloneExports.h"
#include "editor/WavExportTimers.h"

// The commands tried as a user would under the test's X server: a real
// window, the keys, the framework's own file dialog (no desktop helper is
// installed), a name typed and the dialog's button clicked.

namespace
{
juce::KeyPress ctrl (char key, bool shift = false)
{
    // The text character is 0 because a key held with Ctrl types nothing. Shift is added for
    // Ctrl+Shift+O, which opens a session.
    return juce::KeyPress (key, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0)), 0);
}

/** The message box on screen, once it is there; null when none comes. */
juce::AlertWindow* waitForAlert()
{
    // The front modal component is asked for afresh at each call, and the cast gives null for
    // anything but a message box, so a file dialog that is still closing is passed over and the
    // wait goes on.
    const auto alert = [] { return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0)); };
    for (int i = 0; i < 50 && alert() == nullptr; ++i)
        pump();
    return alert();
}

/** Types name into the save dialog open on screen, in folder, and clicks its button. */
void saveAs (const juce::File& folder, const juce::String& name)
{
    // A failed ASSERT leaves only this function, not the test that called it, so callers check for
    // themselves that the next box appears.
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    // In a save dialog the typed name is taken relative to the browser's root, so both are needed
    // to say where the file goes.
    browser->setRoot (folder);
    browser->setFileName (name);
    auto* save = buttonIn (*dialog, "Save");
    ASSERT_NE (save, nullptr);
    // triggerClick only posts the click; the dialog answers it at a later pump, which is left to
    // the caller.
    save->triggerClick();
}
} // namespace

TEST (EditorTryout, ASessionSavedThroughTheDialogOpensAgainWithItsTracks)
{
    const auto documents = freshFolder ("Documents");
    // The full paths are kept to compare with after the session is opened again. The files must
    // exist by then too, since the session is opened with its tracks.
    const auto a = writeStereoWav ("Tryout Lead.wav", 44100.0, 4410).getFullPathName();
    const auto b = writeStereoWav ("Tryout Harmony.wav", 44100.0, 4410).getFullPathName();
    {
        // This window is gone before the second one opens, so the tracks found there can come only
        // from the session file.
        ProgramWindow program;
        ASSERT_TRUE (program.p.openTakeFile (a));
        ASSERT_NE (program.p.addTrack (b, nullptr), nullptr);

        EXPECT_TRUE (program.editor->keyPressed (ctrl ('s')));
        auto* dialog = waitForDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Save the session");
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        EXPECT_TRUE (browser->isSaveMode());
        // The proposed name is that of the first track's take with its extension swapped: "Tryout
        // Lead.wav" gives "Tryout Lead.velmora".
        EXPECT_EQ (browser->getSelectedFile (0).getFileName(), "Tryout Lead.velmora");
        // The filter judges by name alone, so neither of these two files has to exist.
        EXPECT_TRUE (browser->isFileSuitable (documents.getChildFile ("old.velmora")));
        EXPECT_FALSE (browser->isFileSuitable (documents.getChildFile ("old.wav")));

        browser->setRoot (documents);
        // Typed without an extension on purpose: the file must still end up as "Duet.velmora".
        browser->setFileName ("Duet");
        auto* save = buttonIn (*dialog, "Save");
        ASSERT_NE (save, nullptr);
        save->triggerClick();
        for (int i = 0; i < 50 && ! documents.getChildFile ("Duet.velmora").existsAsFile(); ++i)
            pump();
        ASSERT_TRUE (documents.getChildFile ("Duet.velmora").existsAsFile());
        EXPECT_EQ (program.editor->sessionFile, documents.getChildFile ("Duet.velmora").getFullPathName());
    }

    ProgramWindow fresh;
    fresh.editor->sessionFile = documents.getChildFile ("Elsewhere.velmora").getFullPathName(); // the open starts in its folder
    EXPECT_TRUE (fresh.editor->keyPressed (ctrl ('o', true)));
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Open a session");
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_FALSE (browser->isSaveMode());
    EXPECT_EQ (browser->getRoot(), documents);
    for (int i = 0; i < 50 && browser->getNumSelectedFiles() == 0; ++i)
    {
        // The folder is listed in the background, so the name is set again in each round until the
        // browser counts a selected file, which the Open button needs.
        browser->setFileName ("Duet.velmora");
        pump();
    }
    auto* open = buttonIn (*dialog, "Open");
    ASSERT_NE (open, nullptr);
    open->triggerClick();
    // A path on the main track is the sign that the session was opened; it is empty in a new
    // window.
    for (int i = 0; i < 50 && fresh.p.takeFilePath.isEmpty(); ++i)
        pump();
    EXPECT_EQ (fresh.p.takeFilePath, a);
    ASSERT_EQ (fresh.p.extraTracks.size(), 1u);
    EXPECT_EQ (fresh.p.extraTracks[0]->takeFilePath, b);
    // The path has moved from "Elsewhere.velmora" to the opened file, so a later Ctrl+S would save
    // there.
    EXPECT_EQ (fresh.editor->sessionFile, documents.getChildFile ("Duet.velmora").getFullPathName());
}

TEST (EditorTryout, TheAudioDialogsShowTheirTitlesAndListAudioFilesOnly)
{
    ProgramWindow program;
    const auto folder = freshFolder ("TryoutAudio");
    struct Case
    {
        // Kept as a function so that each click happens inside the loop, once the dialog before it
        // has gone.
        std::function<void()> click;
        const char* title;
    };
    const Case cases[] = { { [&] { program.editor->openButton.triggerClick(); }, "Audio to transcribe" },
                           { [&] { program.editor->addButton.triggerClick(); }, "Audio to add as a track" } };
    for (const auto& c : cases)
    {
        c.click();
        auto* dialog = waitForDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), c.title);
        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        ASSERT_NE (browser, nullptr);
        for (const char* listed : { "a.wav", "a.aif", "a.aiff", "a.flac", "a.mp3", "a.m4a", "a.caf" })
            EXPECT_TRUE (browser->isFileSuitable (folder.getChildFile (listed))) << listed;
        EXPECT_FALSE (browser->isFileSuitable (folder.getChildFile ("a.ogg")));
        program.editor->chooser.reset(); // the next command's chooser replaces it
        pump();
        // Without this check a dialog left over from the first round could be taken for that of
        // the add button.
        EXPECT_EQ (openDialog(), nullptr);
    }
}

TEST (EditorTryout, TheWavDialogsFollowTheDragMode)
{
    ProgramWindow program;
    // The name given to the analysis is where "Take One" in the proposed file and folder names
    // comes from.
    auto lead = leadAnalysis (0.5, 0.0, "Take One.wav");
    setLead (program.p, lead, std::vector<float> (24000, 0.5f), 48000.0, {}, renderWithPiece (lead, 48000.0, 0, { 0.1f }));
    setHarmonies (program.p, { HarmonyVoice {}, HarmonyVoice {} },
                  { mixVoiceOf (voiceRender (lead, std::vector<float> (24000, 0.5f), 48000.0)),
                    mixVoiceOf (voiceRender (lead, std::vector<float> (24000, 0.5f), 48000.0)) });
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    // The desktop folder may be missing for the user who runs the tests; createDirectory also
    // succeeds when it is already there.
    ASSERT_TRUE (desktop.createDirectory());
    const auto folder = desktop.getChildFile ("Velmora Vocal - Take One (harmonies)");
    // A folder left by an earlier run would end the wait below too soon and could spoil the count
    // of files.
    folder.deleteRecursively();

    program.editor->saveWavAs();
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save the singing as edited");
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isSaveMode());
    EXPECT_EQ (browser->getSelectedFile (0), desktop.getChildFile ("Velmora Vocal - Take One (edited).wav"));
    EXPECT_TRUE (browser->isFileSuitable (desktop.getChildFile ("a.wav")));
    EXPECT_FALSE (browser->isFileSuitable (desktop.getChildFile ("a.aiff")));

    program.editor->setDragMode (VelmoraVocalEditor::DragMode::eachHarmony);
    program.editor->saveWavAs(); // replaces the first dialog
    // Lets the first dialog go, so that the search that follows finds the new one.
    pump();
    dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save each harmony as a WAV file (pick a folder)");
    browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    // A folder is picked in a dialog of the open kind, which is why its button below is "Open" and
    // not "Save".
    EXPECT_FALSE (browser->isSaveMode());
    EXPECT_EQ (browser->getRoot(), desktop);

    // Choosing the desktop writes each voice into a new folder there.
    auto* open = buttonIn (*dialog, "Open");
    ASSERT_NE (open, nullptr);
    open->triggerClick();
    // The added 1 keeps the loop going until the folder exists, because no export is running yet
    // just after the click. Before the start the sum is 0 + 1, while files are written it is the
    // number running, and with all done it is 0 + 0.
    for (int i = 0; i < 100 && WavExportWait::running() + (folder.isDirectory() ? 0 : 1) > 0; ++i)
        pump();
    // One file for each of the two voices set above.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.wav"), 2);
}

TEST (EditorTryout, ANameTypedWithoutItsExtensionReplacesNoTakeAndNoSessionUnasked)
{
    const auto folder = freshFolder ("TryoutReplace");
    const auto take = folder.getChildFile ("Lead vocal.wav");
    const auto session = folder.getChildFile ("Lead vocal.velmora");
    // Plain words stand in both files, so any write to them shows when they are read back.
    ASSERT_TRUE (take.replaceWithText ("the take"));
    ASSERT_TRUE (session.replaceWithText ("the old session"));
    ProgramWindow program;
    auto lead = leadAnalysis (0.1, 0.0, "Lead vocal.wav");
    setLead (program.p, lead, std::vector<float> (4800, 0.5f), 48000.0, {}, renderWithPiece (lead, 48000.0, 0, { 0.1f }));
    // The track's own source is the file the export would hit, which is the case to be refused.
    program.p.takeFilePath = take.getFullPathName();

    // The mix under the take's name without ".wav": refused, the take kept.
    exportCommand (*program.editor, false);
    // No file is called just "Lead vocal", so the dialog sees nothing to replace. The clash
    // appears only once ".wav" has been added, and has to be caught after the dialog.
    saveAs (folder, "Lead vocal");
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Not exported");
    auto* ok = buttonIn (*alert, "OK");
    ASSERT_NE (ok, nullptr);
    ok->triggerClick();
    pump();
    EXPECT_EQ (take.loadFileAsString(), "the take");

    // The session under the name without ".velmora": asked first.
    for (const auto* answer : { "Cancel", "Replace" })
    {
        program.editor->sessionFile = {}; // Ctrl+S opens the dialog
        EXPECT_TRUE (program.editor->keyPressed (ctrl ('s')));
        saveAs (folder, "Lead vocal");
        alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Replace Lead vocal.velmora?");
        // In the first round this shows that nothing is written before the answer; in the second,
        // that Cancel left the file alone. Cancel must therefore come before Replace.
        EXPECT_EQ (session.loadFileAsString(), "the old session");
        auto* button = buttonIn (*alert, answer);
        ASSERT_NE (button, nullptr);
        button->triggerClick();
        pump();
    }
    // The old text began with "the ", so these four characters show that Replace wrote a session
    // over it. The take with the same base name must have stayed as it was.
    EXPECT_EQ (session.loadFileAsString().substring (0, 4), "QXSN");
    EXPECT_EQ (take.loadFileAsString(), "the take");
}
