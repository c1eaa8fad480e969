// The window's keys: synthesised juce::KeyPress events for an editor in a
// window of the test display; false means the editor did not use the key,
// so a host would get it. Each row runs in both kinds of program. The keys
// go to the editor itself, except in the focus test, where they go through
// the window's peer to whatever holds the keyboard focus.

#include "EditValues.h"
#include "SungTakes.h"
#include "TryoutWindow.h"
#include "WidgetTesting.h"

#include "daw/VelmoraDocumentController.h"

namespace
{
/** A window around an editor of the standalone program or of a plug-in, with the keys going to the editor. */
struct KeysWindow
{
    // The order matters: `standalone` is set before the editor is built on the processor, so the
    // editor's constructor already sees which kind of program it is in. The timer is stopped last,
    // after the first events have been handled, so from then on the editor's state changes only
    // through what a test does; a test that needs a tick calls timerCallback() itself.
    explicit KeysWindow (bool standaloneProgram)
    {
        p.standalone = standaloneProgram;
        editor = new VelmoraVocalEditor (p);
        window.setContentOwned (editor, true);
        window.setBounds (-12000, -12000, 1100, 660); // off the visible screen, as the other window tests do
        window.setVisible (true);
        pump();
        editor->stopTimer();
    }
    // Deletes the editor, which the window owns, while the window and the processor it refers to
    // still exist.
    ~KeysWindow() { window.clearContentComponent(); }

    /** The key as the editor gets it; true when it used it. */
    bool press (const juce::KeyPress& key) { return editor->keyPressed (key); }

    /** The key as the window system delivers it: to the component with the
        keyboard focus, then up its parents; true when one of them used it. */
    bool pressThroughWindow (const juce::KeyPress& key) { return window.getPeer()->handleKeyPress (key); }

    /** Brings the window to the front until the display gives it the
        keyboard focus (at most a second); whether it has it. */
    bool takeDisplayFocus()
    {
        // The focus is checked before each try, so a window that already has it is not raised
        // again. The display server grants focus asynchronously, hence the pump between asking and
        // looking.
        for (int i = 0; i < 30 && ! window.getPeer()->isFocused(); ++i)
        {
            window.toFront (true);
            pump();
        }
        return window.getPeer()->isFocused();
    }

    /** Closes the file dialog. */
    void closeDialog()
    {
        // Destroying the chooser dismisses its dialog, and the pump lets the closing finish. It
        // also leaves `chooser` null, which later checks read as "no dialog was opened".
        editor->chooser.reset();
        pump();
    }

    /** A left click at the middle of c, down and up, through the window's peer. */
    void click (juce::Component& c)
    {
        auto* peer = window.getPeer();
        // The peer takes positions relative to the window, so the middle of c is converted from
        // c's own coordinates first.
        const auto at = window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
        const auto now = juce::Time::currentTimeMillis();
        // The peer tells press from release by the modifiers alone: the left button set means
        // down, and the second event with no button means up. The 40 ms between them make it a
        // short click.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys::leftButtonModifier,
                                juce::MouseInputSource::defaultPressure, 0.0f, now);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, 0.0f, now + 40);
        pump();
    }

    // A member only so that its initialiser runs: the comma operator calls forgiveXErrors() and
    // stores true. It has to stay the first member, because members are initialised in the order
    // they are declared and the window must come after the call.
    bool xErrorsForgiven = (forgiveXErrors(), true);
    ShownMessages messages;
    VelmoraVocalProcessor p;
    juce::DocumentWindow window { "Velmora Vocal", juce::Colours::black, juce::DocumentWindow::allButtons };
    // Not owned here: the window deletes the editor. The processor is declared before the window,
    // so it is destroyed after it.
    VelmoraVocalEditor* editor = nullptr;
};

constexpr int none = 0, shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier,
              alt = juce::ModifierKeys::altModifier;

/** A key as typed: its key code (letters upper case), the modifiers and the character. */
juce::KeyPress key (int code, int mods, juce::juce_wchar typed)
{
    return juce::KeyPress (code, juce::ModifierKeys (mods), typed);
}

// The question mark is given as the slash key with Shift and '?' as its character, so key code and
// typed character differ.
const juce::KeyPress escape = key (juce::KeyPress::escapeKey, none, 0), question = key ('/', shift, '?'),
                     space = key (juce::KeyPress::spaceKey, none, ' ');

// Names the kind of program in failure messages, since the same checks run for both.
const char* kind (bool standalone)
{
    return standalone ? "program" : "plug-in";
}
} // namespace

// Follows the two sheets through opening, refusing, closing and swapping. A refused key has to do
// two things: return false, and leave the state it would otherwise change alone, which is why the
// follow flag and the other sheet are checked after the refused presses.
TEST (KeyboardShortcuts, AnOpenSheetTakesOnlyTheKeysThatCloseIt)
{
    for (const bool standalone : { false, true })
    {
        KeysWindow w (standalone);
        auto& e = *w.editor;
        auto& settings = *e.settingsSheet;

        EXPECT_TRUE (w.press (key (',', ctrl, ',')));
        EXPECT_TRUE (settings.isVisible());
        EXPECT_TRUE (e.gear.active);
        for (const auto& ignored : { key ('F', none, 'f'), question, key ('3', none, '3'), space })
            EXPECT_FALSE (w.press (ignored)) << ignored.getTextDescription();
        EXPECT_FALSE (e.shortcutSheet.isVisible());
        // F was among the refused keys; had it acted in spite of returning false, this flag would
        // have flipped.
        EXPECT_TRUE (w.p.newFollow.load());

        EXPECT_TRUE (w.press (escape));
        EXPECT_FALSE (settings.isVisible());
        EXPECT_FALSE (e.gear.active);
        EXPECT_FALSE (w.press (escape)) << "a second Escape is passed on";

        EXPECT_TRUE (w.press (question));
        EXPECT_TRUE (e.shortcutSheet.isVisible());
        EXPECT_FALSE (w.press (key ('F', none, 'f')));
        EXPECT_TRUE (w.press (question));
        EXPECT_FALSE (e.shortcutSheet.isVisible());
        EXPECT_TRUE (w.press (question));
        EXPECT_TRUE (w.press (escape));
        EXPECT_FALSE (e.shortcutSheet.isVisible());

        // The settings key pressed over the shortcut sheet swaps the two, so one sheet replaces
        // the other instead of lying on top of it.
        EXPECT_TRUE (w.press (question));
        EXPECT_TRUE (w.press (key (',', ctrl, ',')));
        EXPECT_TRUE (settings.isVisible());
        EXPECT_FALSE (e.shortcutSheet.isVisible());
        // Set directly, since the settings key has just been shown to close the other sheet. With
        // both visible, each key closes its own sheet and leaves the other as it was.
        e.shortcutSheet.setVisible (true); // both open
        EXPECT_TRUE (w.press (question));
        EXPECT_FALSE (e.shortcutSheet.isVisible());
        EXPECT_TRUE (settings.isVisible());
        EXPECT_TRUE (w.press (key (',', ctrl, ',')));
        EXPECT_FALSE (settings.isVisible());
    }
}

TEST (KeyboardShortcuts, DigitsOpenTheEditPanelAtTheirStep)
{
    for (const bool standalone : { false, true })
    {
        KeysWindow w (standalone);
        auto& e = *w.editor;
        // Starts on a different side panel, so the digit has to switch panels as well as choose
        // the step.
        e.showSidePanel (2);
        EXPECT_TRUE (w.press (key ('3', none, '3')));
        EXPECT_EQ (e.sidePanel, 1);
        EXPECT_TRUE (e.editPanel.isVisible());
        EXPECT_FALSE (e.lyricsPanel.isVisible());
        // Steps count from zero: key 3 gives step 2, key 5 step 4 and key 1 step 0.
        EXPECT_EQ (e.editPanel.currentStep, 2);
        EXPECT_EQ (e.toolPill.availableTools, std::vector<int> { 0 });

        // While Match is not offered, the key is swallowed and the step stays at 2. Once
        // `matchOffered` is set, the same key moves to step 4.
        EXPECT_TRUE (w.press (key ('5', none, '5'))) << "used even when no Match is possible";
        EXPECT_EQ (e.editPanel.currentStep, 2);
        e.editPanel.body.matchOffered = true;
        EXPECT_TRUE (w.press (key ('5', none, '5')));
        EXPECT_EQ (e.editPanel.currentStep, 4);
        EXPECT_TRUE (w.press (key ('1', none, '1')));
        EXPECT_EQ (e.editPanel.currentStep, 0);
    }
}

// The setting exists twice, as the processor's atomic flag and as the note view's own copy, and
// both must change with each press. The second press gives a lower case key code, so the case of
// the code must not matter.
TEST (KeyboardShortcuts, FFlipsFollowingThePlayheadWithAHint)
{
    for (const bool standalone : { false, true })
    {
        KeysWindow w (standalone);
        auto& e = *w.editor;
        ASSERT_TRUE (w.p.newFollow.load());
        EXPECT_TRUE (w.press (key ('F', none, 'f')));
        EXPECT_FALSE (w.p.newFollow.load());
        EXPECT_FALSE (e.noteView.followPlayhead);
        EXPECT_EQ (e.noteView.hintText, "Not following the playhead (F)");
        EXPECT_TRUE (w.press (key ('f', none, 'f')));
        EXPECT_TRUE (w.p.newFollow.load());
        EXPECT_TRUE (e.noteView.followPlayhead);
        EXPECT_EQ (e.noteView.hintText, "Following the playhead");
    }
}

TEST (KeyboardShortcuts, UndoAndRedoGoToTheDawWhenTheTrackHasNoStep)
{
    for (const bool standalone : { false, true })
    {
        for (const bool withSteps : { false, true })
        {
            KeysWindow w (standalone);
            auto& e = *w.editor;
            if (withSteps)
            {
                // Placeholder steps, so a drag stays under way: the step is refused, the key still used.
                for (int i = 0; i < 3; ++i)
                    w.p.history.push_back ({});
                // Index 1 of three entries leaves one step in each direction: back to 0 and
                // forward to 2.
                w.p.historyIndex = 1;
                e.noteView.dragMode = 1;
            }
            for (const int direction : { -1, 1 })
            {
                // Undo (-1) is Ctrl+Z with the character 'z'; redo (+1) adds Shift and so carries
                // 'Z'.
                const auto z = key ('Z', ctrl | (direction > 0 ? shift : 0), direction > 0 ? 'Z' : 'z');
                // Asked before the press, so the expectation does not depend on what the key does.
                // The program uses the key in every case; the plug-in uses it only when there is a
                // step, and otherwise the DAW gets it for its own undo.
                const bool step = e.canStepHistory (direction);
                EXPECT_EQ (w.press (z), standalone || step) << kind (standalone) << " " << direction;
                if (! withSteps)
                {
                    // A drag under way must not change the answer when there is no step: the
                    // plug-in still passes the key on.
                    e.noteView.dragMode = 1;
                    EXPECT_EQ (w.press (z), standalone);
                    e.noteView.dragMode = 0;
                }
            }
            e.noteView.dragMode = 0;
        }
    }
}

TEST (KeyboardShortcuts, SpaceIsTheProgramsAndShiftSpaceAPlugInsWithoutAra)
{
    {
        KeysWindow w (true);
        // Only a length is set and no file is opened; that is enough for the program's own
        // playback to start.
        w.p.takeLength = 5.0;
        EXPECT_TRUE (w.press (space));
        EXPECT_TRUE (w.p.ownPlaying.load());
        EXPECT_TRUE (w.press (space));
        EXPECT_FALSE (w.p.ownPlaying.load());
        for (const auto& passed : { key (' ', shift, ' '), key (' ', ctrl, ' '), key (' ', alt, ' ') })
            EXPECT_FALSE (w.press (passed)) << passed.getTextDescription();
        EXPECT_FALSE (w.p.ownPlaying.load());
    }
    {
        KeysWindow w (false);
        {
            // The inner scope releases the mutex before any key is pressed. It is not recursive,
            // so a key handler that locked it on this same thread while the test held it would
            // hang.
            const std::lock_guard<std::mutex> lock (w.p.analysis.mutex);
            w.p.analysis.currentResult = leadAnalysis (4.0, 0.0);
        }
        EXPECT_FALSE (w.press (space)) << "Space is the DAW's";
        EXPECT_FALSE (w.p.ownPlaying.load());
        EXPECT_TRUE (w.press (key (' ', shift, ' ')));
        EXPECT_TRUE (w.p.ownPlaying.load());
        EXPECT_TRUE (w.press (key (' ', shift, ' ')));
        EXPECT_FALSE (w.p.ownPlaying.load());
        EXPECT_FALSE (w.press (key (' ', shift | ctrl, ' ')));
    }
    {
        // Counts every transport request alike, so a zero afterwards means the key neither
        // started, stopped nor moved the DAW's playback.
        struct Host final : ara::HostPlaybackController
        {
            int requests = 0;
            void requestStartPlayback() override { ++requests; }
            void requestStopPlayback() override { ++requests; }
            void requestSetPlaybackPosition (double) override { ++requests; }
        } host;
        // Declared after `host` and before the window, so destruction runs from the window with
        // its processor to the document and then the host, each going before what it refers to.
        VelmoraDocumentController document { ara::HostInstance { nullptr, &host, nullptr }, {} };
        KeysWindow w (false);
        w.p.bindToARA (document.getDocumentController(), ara::playbackRendererRole);
        EXPECT_FALSE (w.press (key (' ', shift, ' '))) << "under ARA the DAW's transport takes it";
        EXPECT_EQ (host.requests, 0);
        EXPECT_FALSE (w.p.ownPlaying.load());
    }
}

TEST (KeyboardShortcuts, TheSessionKeysAreTheProgramsOnly)
{
    {
        // In a scope of its own, so the plug-in's window is gone before the program's window
        // opens.
        KeysWindow w (false);
        EXPECT_FALSE (w.press (key ('S', ctrl, 's')));
        EXPECT_FALSE (w.press (key ('O', ctrl | shift, 'O')));
        EXPECT_TRUE (w.messages.shown.empty());
        EXPECT_EQ (w.editor->chooser, nullptr);
    }
    KeysWindow w (true);
    auto& e = *w.editor;
    EXPECT_TRUE (w.press (key ('s', ctrl, 's')));
    EXPECT_EQ (w.messages.lastTitle(), "Nothing to save");

    EXPECT_TRUE (w.press (key ('O', ctrl | shift, 'O'))) << "nothing open: the chooser at once";
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Open a session");
    w.closeDialog();
    EXPECT_FALSE (w.press (key ('O', ctrl, 'o'))) << "Ctrl+O alone is nothing";

    ASSERT_TRUE (w.p.openTakeFile (writeStereoWav ("Keys Take.wav", 44100.0, 4410).getFullPathName()));
    // Drops the "Nothing to save" message from above, so that the count of one below belongs to
    // this press alone.
    w.messages.shown.clear();
    EXPECT_TRUE (w.press (key ('o', ctrl | shift, 'O')));
    ASSERT_EQ (w.messages.shown.size(), 1u);
    EXPECT_EQ (w.messages.lastTitle(), "Keep what is open?");
    // The question has not been answered, so the chooser must not have opened behind it.
    EXPECT_EQ (e.chooser, nullptr);

    const auto folder = freshFolder ("KeyboardShortcuts");
    const auto session = folder.getChildFile ("Kept.velmora");
    // Gives the open take a file to save to. The key then saves without asking and goes straight
    // on to the chooser.
    e.sessionFile = session.getFullPathName();
    w.messages.shown.clear();
    EXPECT_TRUE (w.press (key ('O', ctrl | shift, 'O')));
    EXPECT_TRUE (session.existsAsFile()) << "saved first";
    EXPECT_TRUE (w.messages.shown.empty());
    dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Open a session");
    w.closeDialog();

    // A session file that cannot be written keeps the chooser closed.
    const auto blocker = folder.getChildFile ("plain file");
    // A path below an ordinary file cannot be created whatever the user's rights, so the save
    // fails reliably on any machine.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    e.sessionFile = blocker.getChildFile ("Lost.velmora").getFullPathName();
    EXPECT_TRUE (w.press (key ('O', ctrl | shift, 'O')));
    EXPECT_EQ (w.messages.lastTitle(), "Not saved");
    // Gives a dialog opened with a delay time to appear, so that the two checks below would catch
    // it.
    pump();
    EXPECT_EQ (e.chooser, nullptr);
    EXPECT_EQ (openDialog(), nullptr);
}

// Runs each of the seven keys during each of the four gestures in both kinds of program, 56 runs,
// each with a new window and take. The key is pressed between the drag and the release: it must be
// used and change nothing, and the release must then add exactly one history step.
TEST (KeyboardShortcuts, KeysThatChangeNotesWaitWhileAGestureRunsWhichStaysOneStep)
{
    struct Gesture
    {
        const char* what;
        int tool;
        double t, pitch; // the press, take seconds and pitch; t < 0: on the start edge of the middle note
    };
    // The middle note starts at 1.0 s, so 1.4 s lies within it. The pen starts at pitch 70, eight
    // semitones above that note, while the other gestures start at its own pitch.
    const Gesture gestures[] = {
        { "move", 0, 1.4, 62.0 },
        { "edge drag", 0, -1.0, 62.0 },
        { "vibrato brush", 2, 1.4, 62.0 },
        { "pen stroke", 1, 1.4, 70.0 },
    };
    const juce::KeyPress keys[] = {
        key (juce::KeyPress::upKey, none, 0), key (juce::KeyPress::downKey, shift, 0),
        key (juce::KeyPress::backspaceKey, none, 0), key (juce::KeyPress::backspaceKey, ctrl, 0),
        key ('S', none, 's'), key ('J', none, 'j'), key ('Z', ctrl, 'z'),
    };
    for (const bool standalone : { false, true })
        for (const auto& g : gestures)
            for (const auto& k : keys)
            {
                const auto what = k.getTextDescription() + " during a " + g.what + " in the " + kind (standalone);
                KeysWindow w (standalone);
                auto& e = *w.editor;
                auto& view = e.noteView;
                const auto take = sungTake ({ sungNote (0.0, 0.8, 60), sungNote (1.0, 0.8, 62), sungNote (2.0, 0.8, 64) }, 0.0,
                                            "Take.wav", 4.0);
                publishOn (w.p, take);
                // The processor adopts the published analysis before the editor does, and the tick
                // is made by hand because the timer is stopped.
                w.p.adoptAnalysis();
                e.adoptAnalysis();
                e.timerCallback();
                const EditMap before { { 1, cents (30) }, { 2, cents (-20) } };
                e.applyEdits (before, true);
                // Notes 1 and 2 are selected so that the arrow and delete keys have something to
                // act on; with nothing selected, "nothing changed" would prove little.
                view.setSelection ({ 1, 2 });
                const auto notes = w.p.analysis.result();
                // Counted after the starting edits are applied, so they are not mistaken for the
                // gesture's step.
                const auto steps = w.p.history.size();

                const auto at = [&view] (double t, double pitch) {
                    return juce::Point<float> ((float) view.timeToX (t), (float) view.pitchToY (pitch + 0.5));
                };
                // For the edge drag the press lands one pixel to the right of the note's start at
                // 1.0 s, just inside it.
                const auto from = g.t < 0.0 ? at (1.0, g.pitch) + juce::Point<float> (1.0f, 0.0f) : at (g.t, g.pitch);
                // 12 pixels to the right and 30 upwards, since y grows downwards.
                const auto to = from + juce::Point<float> (12.0f, -30.0f);
                const juce::ModifierKeys button (juce::ModifierKeys::leftButtonModifier);
                view.setTool (g.tool);
                view.mouseDown (mouseAt (view, from, button));
                view.mouseDrag (mouseAt (view, to, button, from));
                // Stops here if no gesture began, because the checks below would then say nothing
                // about a key pressed during one.
                ASSERT_NE (view.dragMode, 0) << what;
                view.hoverNote = 1; // S would split the middle note
                view.hoverTime = 1.4;
                // The view's edits in mid-gesture. The retuner must still hold `before` at this
                // point: what is drawn reaches it only with the release.
                const auto drawn = view.edits;

                EXPECT_TRUE (w.press (k)) << what;
                EXPECT_EQ (w.p.history.size(), steps) << what;
                EXPECT_EQ (w.p.analysis.result(), notes) << what;
                EXPECT_EQ (w.p.retuner->currentEdits(), before) << what;
                EXPECT_EQ (view.edits, drawn) << what;
                EXPECT_NE (view.dragMode, 0) << what;

                // The release is the gesture's one step, and what the
                // stroke or brush drew stays.
                view.mouseUp (mouseAt (view, to, {}, from));
                w.p.adoptAnalysis();
                e.adoptAnalysis();
                e.timerCallback();
                EXPECT_EQ (w.p.history.size(), steps + 1) << what;
                // The newest history entry must match what the retuner now uses, in edits and in
                // analysis, so that undo and redo return to the state that was heard.
                EXPECT_EQ (w.p.history.back().edits, w.p.retuner->currentEdits()) << what;
                EXPECT_EQ (w.p.history.back().analysis, w.p.retuner->analysis()) << what;
                // With tool 0 the final edits are not compared with those in mid-drag; only the
                // pen and the brush must keep exactly what they drew.
                if (g.tool != 0)
                    EXPECT_EQ (w.p.retuner->currentEdits(), drawn) << what;
            }
}

TEST (KeyboardFocus, AfterTypingInTheFindFieldAClickOnTheRollGivesTheKeysBack)
{
    // This suite runs alone on the test display (tests/CMakeLists.txt); a
    // try in which a window of another program took the display's keyboard
    // focus all the same is made again.
    for (const bool standalone : { false, true })
    {
        // Becomes true only for an attempt in which the window held the focus at both checks; just
        // that attempt is judged.
        bool tried = false;
        for (int attempt = 0; attempt < 3 && ! tried; ++attempt)
        {
            KeysWindow w (standalone);
            auto& e = *w.editor;
            auto* peer = w.window.getPeer();
            if (! w.takeDisplayFocus())
                continue;

            w.click (e.findField);
            // True counts focus in a child of the field as well. For the editor below the argument
            // is false, so the editor itself must hold the focus and not one of its children.
            const bool fieldFocused = e.findField.hasKeyboardFocus (true);
            // Results are collected in locals and not checked yet: if the window lost the focus
            // midway they mean nothing, and an immediate failure could not be taken back by
            // another attempt.
            const bool typedUsed = w.pressThroughWindow (key ('F', none, 'f'));
            const auto typed = e.findField.getText();
            const bool followAfterTyping = w.p.newFollow.load();
            // Sampled after typing and again after the last click; a loss seen at either point
            // discards the attempt.
            bool kept = peer->isFocused();

            w.click (e.noteView);
            const bool editorFocused = e.hasKeyboardFocus (false);
            const bool keyUsed = w.pressThroughWindow (key ('F', none, 'f'));
            const bool followAfterKey = w.p.newFollow.load();
            const auto typedAfterKey = e.findField.getText();

            w.click (e.editButton); // a button that takes the focus on a click
            const bool focusBack = e.hasKeyboardFocus (false);
            kept = kept && peer->isFocused();
            if (! kept)
                continue;

            tried = true;
            EXPECT_TRUE (fieldFocused) << kind (standalone);
            EXPECT_TRUE (typedUsed);
            EXPECT_EQ (typed, "f");
            EXPECT_TRUE (followAfterTyping) << "the key was the field's";
            EXPECT_TRUE (editorFocused);
            EXPECT_TRUE (keyUsed);
            EXPECT_FALSE (followAfterKey) << "the key was the editor's again";
            EXPECT_EQ (typedAfterKey, "f");
            EXPECT_TRUE (focusBack);
        }
        // Three lost attempts fail the test instead of letting it pass without having checked
        // anything.
        EXPECT_TRUE (tried) << "the window never kept the display's keyboard focus";
    }
}
