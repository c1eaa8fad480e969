// What the header's buttons, the sheets, the roll, the panels and the strips
// do through their callbacks, and the answers of the editor's alerts,
// including answers that arrive after the window has gone.

#include "../OnScreen.h"
#include "TryoutWindow.h"
#include "WidgetTesting.h"

namespace
{
/** A click as the button's own mouse handling makes it: the toggle first, then onClick. */
void click (juce::Button& b)
{
    // No notification is sent because JUCE would call onClick for it, and the handler would then
    // run twice for one click.
    if (b.getClickingTogglesState())
        b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
    if (b.onClick)
        b.onClick();
}

/** An analysis with one note per start (0.4 s each) given to the roll. */
std::shared_ptr<AnalysisResult> rollNotes (VelmoraVocalEditor& e, std::vector<double> starts)
{
    // The take starts at 0 on the timeline, so the starts given are timeline seconds too.
    auto r = leadAnalysis (60.0, 0.0);
    for (const double s : starts)
        r->notes.push_back ({ s, 0.4, 60, 100, 60.0, 1 });
    // The roll gets the notes directly; the processor itself has no analysis.
    e.noteView.analysis = r;
    return r;
}
} // namespace

TEST (EditorCallbacks, TheSidePanelButtonsAreAPairThatCanBothBeOff)
{
    forgiveXErrors();
    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    e.stopTimer();
    const struct
    {
        juce::Button* button;
        int panel;
    } steps[] = {
        { &e.wordsButton, 2 }, // Words on: the edit panel closes
        { &e.wordsButton, 0 }, // Words off: nothing beside the roll
        { &e.editButton, 1 },  // Edit on
        { &e.wordsButton, 2 }, // Words on while Edit is open
        { &e.editButton, 1 },  // Edit on while Words is open
        { &e.editButton, 0 },  // Edit off
    };
    // The steps share one editor, so each starts from the panel the one before it left: the fourth
    // goes from 1 straight to 2, the last from 1 to 0.
    for (const auto& s : steps)
    {
        click (*s.button);
        EXPECT_EQ (e.sidePanel, s.panel);
        EXPECT_EQ (e.editButton.getToggleState(), s.panel == 1);
        EXPECT_EQ (e.wordsButton.getToggleState(), s.panel == 2);
        EXPECT_EQ (e.editPanel.isVisible(), s.panel == 1);
        EXPECT_EQ (e.lyricsPanel.isVisible(), s.panel == 2);
    }

    // Switching off the button of the panel that is not open changes nothing.
    click (e.editButton);
    // Edit is open (1) here. Setting the Words toggle on by hand makes the next click turn it off,
    // so its handler sees a switch-off while the other panel is showing.
    e.wordsButton.setToggleState (true, juce::dontSendNotification);
    click (e.wordsButton);
    EXPECT_EQ (e.sidePanel, 1);
    EXPECT_TRUE (e.editPanel.isVisible());

    e.editPanel.onWords(); // the notes card's "Words"
    EXPECT_EQ (e.sidePanel, 2);
}

TEST (EditorCallbacks, TheSheetsCoverTheWindowOneAtATime)
{
    forgiveXErrors();
    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    e.stopTimer();
    click (e.helpButton);
    EXPECT_TRUE (e.shortcutSheet.isVisible());
    EXPECT_EQ (e.shortcutSheet.getBounds(), e.getLocalBounds());

    e.gear.onClick();
    EXPECT_TRUE (e.settingsSheet->isVisible());
    EXPECT_FALSE (e.shortcutSheet.isVisible()) << "the settings close the shortcut sheet";
    EXPECT_TRUE (e.gear.active);
    EXPECT_EQ (e.settingsSheet->getBounds(), e.getLocalBounds());

    e.settingsSheet->onClose();
    EXPECT_FALSE (e.settingsSheet->isVisible());
    EXPECT_FALSE (e.gear.active);

    click (e.helpButton);
    e.shortcutSheet.onClose();
    EXPECT_FALSE (e.shortcutSheet.isVisible());
    // The same button opens and closes: the sheet is hidden at this point, the first click shows
    // it and the second must hide it again.
    click (e.helpButton);
    click (e.helpButton);
    EXPECT_FALSE (e.shortcutSheet.isVisible());
}

TEST (EditorCallbacks, AnExtraTracksTransportIsTheMainProcessors)
{
    // Declared first so that it is destroyed last: the hook for message boxes stays in place until
    // the editor has gone.
    ShownMessages messages;
    MainProcessor p;
    VelmoraVocalEditor e (p);
    e.stopTimer();
    ASSERT_TRUE (p.openTakeFile (writeStereoWav ("Callbacks Main.wav", 44100.0, 44100).getFullPathName()));
    auto* extra = p.addTrack (writeStereoWav ("Callbacks Extra.wav", 44100.0, 44100).getFullPathName(), nullptr);
    ASSERT_NE (extra, nullptr);
    e.selectTrack (extra);

    // Both processors are checked, so a handler that started the shown track instead of the main
    // one, or both of them, would fail.
    click (e.playButton);
    EXPECT_TRUE (p.ownPlaying.load());
    EXPECT_FALSE (extra->ownPlaying.load());
    click (e.playButton);
    EXPECT_FALSE (p.ownPlaying.load());

    e.noteView.onSeek (0.25);
    EXPECT_DOUBLE_EQ (p.ownPosition.load(), 0.25);
    EXPECT_DOUBLE_EQ (extra->ownPosition.load(), 0.0);
    e.noteView.onPlayRange (0.1, 0.6, true);
    EXPECT_TRUE (p.ownLoop.load());
    EXPECT_DOUBLE_EQ (p.ownLoopStart.load(), 0.1);
    EXPECT_DOUBLE_EQ (p.ownLoopEnd.load(), 0.6);
    EXPECT_FALSE (extra->ownLoop.load());

    // The header's track settings go to the track shown.
    e.guideMix.onChange (0.4f);
    EXPECT_FLOAT_EQ (extra->guideMix.load(), 0.4f);
    EXPECT_FLOAT_EQ (p.guideMix.load(), 0.0f);
}

TEST (EditorCallbacks, AWordClickShowsItsNoteAndMovesThePlayheadOnlyInTheProgram)
{
    forgiveXErrors();
    for (const bool standalone : { false, true })
    {
        VelmoraVocalProcessor p;
        // Set before the editor is made, so the editor finds the same mode from its construction
        // on.
        p.standalone = standalone;
        VelmoraVocalEditor e (p);
        e.stopTimer();
        rollNotes (e, { 1.0, 30.0, 31.0 });
        // The word covers notes 1 and 2: it begins with note 1 at 30.0 s and ends with note 2,
        // 31.0 + 0.4 = 31.4 s.
        e.wordsOnNotes = { { "far", 1, 2, 30.0, 31.4 } };
        // The target is read rather than the view itself, which may still be travelling towards
        // it.
        const double start = e.noteView.target.viewStart;

        // With one word listed only index 0 is valid; -1 and 1 lie just outside on either side and
        // must be ignored, not used to look up a word.
        for (const int outside : { -1, 1 })
            e.lyricsPanel.onWordClicked (outside);
        EXPECT_DOUBLE_EQ (e.noteView.target.viewStart, start);

        e.lyricsPanel.onWordClicked (0);
        EXPECT_GT (e.noteView.target.viewStart, 20.0) << "note 1 is brought into view";
        EXPECT_DOUBLE_EQ (p.ownPosition.load(), standalone ? 30.0 : 0.0);
    }
}

TEST (EditorCallbacks, TheExplanationCardStaysInsideTheWindow)
{
    forgiveXErrors();
    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    e.stopTimer();
    e.spectrumStrip.setBounds (0, 300, 1100, 200);
    // The card's bounds are 354 px wide: 330 and 12 on each side. Centred on the first area (1090)
    // they would start at 913, so they are held at 1100 - 354 = 746. On the second (5) they would
    // start at -172 and are held at 0. The third (550) has room, at 550 - 177 = 373.
    for (const auto [area, x] : { std::pair { juce::Rectangle<int> (1080, 150, 20, 20), 1100 - 330 - 12 - 12 },
                                  std::pair { juce::Rectangle<int> (0, 150, 10, 20), 0 },
                                  std::pair { juce::Rectangle<int> (500, 150, 100, 20), 550 - 165 - 12 } })
    {
        e.spectrumStrip.onExplain ("Harmonics", "The voice's overtones, note by note.", area);
        EXPECT_EQ (e.helpCard.getX(), x);
        // The area is given in the strip's coordinates, so its top of 150 is 450 in the window,
        // and the card's bounds may reach 2 px past that.
        EXPECT_EQ (e.helpCard.getBottom(), 300 + 150 + 2) << "above the area";
    }
}

TEST (EditorCallbacks, TheShortcutSheetOpensAtTheStepsFirstEntry)
{
    forgiveXErrors();
    VelmoraVocalProcessor p;
    VelmoraVocalEditor e (p);
    OnScreen screen (e, { 0, 0, 1100, 620 });
    e.stopTimer();
    // The buttons page's sections of the Edit panel's steps, 4 px below the
    // top of the view; no section of step 5: the page stays where it was.
    auto& view = e.shortcutSheet.viewports[ShortcutSheet::buttonsPage];
    int lastTop = 0;
    // Step 2 comes before step 0 so that the page has to scroll back up as well as down. Step 5
    // comes last, when an earlier step has set the position it must keep.
    for (const int step : { 2, 0, 3, 4, 1, 5 })
    {
        e.editPanel.onHelp (step);
        EXPECT_TRUE (e.shortcutSheet.isVisible());
        EXPECT_EQ (e.shortcutSheet.page, ShortcutSheet::buttonsPage);
        EXPECT_EQ (e.shortcutSheet.getBounds(), e.getLocalBounds());
        const int top = e.shortcutSheet.buttonsGuide.sectionTop (step);
        const int furthest = e.shortcutSheet.buttonsGuide.getHeight() - view.getViewHeight();
        // A section at 0 would give -4 and is held at 0; one near the end cannot go past the last
        // full view. A negative top means the step has no section.
        const int expected = top < 0 ? lastTop : juce::jmin (juce::jmax (top - 4, 0), furthest);
        EXPECT_EQ (view.getViewPositionY(), expected) << step;
        lastTop = expected;
    }
    // Together these show that the loop tested real scrolling: if the sections all lay at 0, it
    // would pass without any.
    EXPECT_EQ (e.shortcutSheet.buttonsGuide.sectionTop (0), 0);
    EXPECT_GT (e.shortcutSheet.buttonsGuide.sectionTop (2), 0);
    EXPECT_FALSE (e.shortcutSheet.hasKeyboardFocus (true));

    screen.flush();
    const auto shot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    // The search stays 30 px inside the card, so the colour cannot come from its edge or from what
    // lies around it.
    EXPECT_TRUE (areaHolds (shot, e.shortcutSheet.card.reduced (30.0f).toNearestInt(), juce::Colour (0xff202020)))
        << "the guide's cards show";
    saveScreenshot (shot, "shortcut-sheet-at-step.png");
}

TEST (EditorCallbacks, TheKeepWhatIsOpenAnswersAndAnAnswerAfterTheWindowClosed)
{
    ShownMessages messages;
    ProgramWindow program;
    auto& e = *program.editor;
    e.stopTimer();
    ASSERT_TRUE (program.p.openTakeFile (writeStereoWav ("Callbacks Keep.wav", 44100.0, 4410).getFullPathName()));

    e.openSessionCommand(); // a file open, no session file
    ASSERT_EQ (messages.shown.size(), 1u);
    // A copy, because a further message would grow the vector and could leave a reference
    // dangling, and because its callback is called several times below.
    const auto asked = messages.shown.back();
    EXPECT_EQ (asked.title, "Keep what is open?");
    EXPECT_EQ (asked.text, "The files open now and their edits are not in a session file yet.");
    EXPECT_EQ (asked.buttons, juce::StringArray (juce::String::fromUTF8 ("Save\xe2\x80\xa6"), "Don't save", "Cancel"));
    EXPECT_EQ (asked.icon, juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (asked.attachedTo, &e);
    ASSERT_TRUE (asked.answered != nullptr);

    // Answers number the buttons from 1, with the last one as 0: Save is 1, Don't save is 2.
    asked.answered (0); // Cancel, Escape or closed
    // Queued messages run here, so a dialog opened with a delay would be noticed by the checks
    // that follow.
    pump();
    EXPECT_EQ (e.chooser, nullptr);
    EXPECT_EQ (openDialog(), nullptr);

    for (const auto [answer, title] : { std::pair { 1, "Save the session" }, std::pair { 2, "Open a session" } })
    {
        asked.answered (answer);
        auto* dialog = waitForDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), title);
        // The dialog is closed before the next answer; otherwise the wait could find this one
        // again.
        e.chooser.reset();
        pump();
    }

    auto late = asked.answered;
    program.window.clearContentComponent(); // the window closes before the answer comes
    // Both answers opened a dialog above, so if none opens now it is because the window has gone.
    late (1);
    late (2);
    pump();
    EXPECT_EQ (openDialog(), nullptr);
    EXPECT_EQ (messages.shown.size(), 1u);
}

TEST (EditorCallbacks, TheRenameAnswerNamesAListedTrackOnly)
{
    forgiveXErrors();
    VelmoraVocalProcessor a, b;
    // Held by pointer so that the editor can be destroyed before the last answer.
    auto editor = std::make_unique<VelmoraVocalEditor> (a);
    editor->stopTimer();
    const auto ask = [&] (const juce::String& name) {
        auto alert = std::make_unique<juce::AlertWindow> ("Rename", "", juce::MessageBoxIconType::NoIcon);
        alert->addTextEditor ("name", name);
        // The look belongs to the editor. Without this line the check below that the answer lets
        // it go would pass by itself.
        alert->setLookAndFeel (&editor->look);
        return alert;
    };
    // Becomes null when the editor is destroyed, which is how the last answer can tell that it
    // came too late.
    const juce::Component::SafePointer<VelmoraVocalEditor> safe (editor.get());

    auto alert = ask ("Lead");
    renameAnswered (safe, &b, *alert, 0);
    EXPECT_TRUE (b.trackName.isEmpty());
    EXPECT_NE (&alert->getLookAndFeel(), &editor->look) << "the editor's look is let go whatever the answer";

    alert = ask ("Lead");
    renameAnswered (safe, &b, *alert, 1);
    EXPECT_EQ (b.trackName, "Lead");

    VelmoraVocalProcessor unlisted;
    // b has no such flag and its answer was taken; a track with it does not count as listed, so
    // the name is dropped.
    unlisted.standalone = true;
    alert = ask ("Nobody");
    renameAnswered (safe, &unlisted, *alert, 1);
    EXPECT_TRUE (unlisted.trackName.isEmpty());

    // Made before the reset, since ask reads the editor's look.
    alert = ask ("Late");
    editor.reset();
    renameAnswered (safe, &b, *alert, 1);
    // Still the name from the accepted answer, not "Late", although b itself is alive and the
    // answer was 1.
    EXPECT_EQ (b.trackName, "Lead");
}
