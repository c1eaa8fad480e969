// The editor window as it opens and closes, and its layout, in both kinds
// of program: a standalone processor (the program) and a plug-in one.

#include "../OnScreen.h"
#include "EditorFixture.h"

namespace
{
/** A plug-in processor with its window (not the standalone program). */
struct PluginEditor : ::testing::Test
{
    PluginEditor() { forgiveXErrors(); }
    // The editor works on p, so it is destroyed here while the processor still stands.
    ~PluginEditor() override { editor.reset(); }

    VelmoraVocalProcessor p;
    // Built from p, so p must stay declared above it: members are initialised in the order of
    // their declaration.
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (p);
};

// The same fixture over a MainProcessor, whose editor opens with the open button in place of
// capture and transcribe.
struct StandaloneEditor : ::testing::Test
{
    StandaloneEditor() { forgiveXErrors(); }
    ~StandaloneEditor() override { editor.reset(); }

    MainProcessor p;
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (p);
};

/** Publishes a result with notes as the track's analysis. */
void publishNotes (VelmoraVocalProcessor& p, int notes)
{
    auto r = leadAnalysis (4.0, 0.0);
    // Notes start 0.5 s apart and last 0.4 s, which leaves gaps of 0.1 s: three notes stand at 0
    // to 0.4, 0.5 to 0.9 and 1.0 to 1.4 s. With a count of 0 the result is published with no note
    // added, which the layout test uses for its cases without an overview.
    for (int i = 0; i < notes; ++i)
        r->notes.push_back ({ 0.5 * i, 0.4, 60, 100, 60.0, 1 });
    // The result is filled before the lock is taken, so the lock covers just the exchange of the
    // pointer, and a reader that takes it too finds the old result or the whole new one.
    const std::lock_guard<std::mutex> lock (p.analysis.mutex);
    p.analysis.currentResult = r;
}

// A call in parentheses reaches EXPECT_EQ as one argument; the commas of a bare braced list would
// split it into several.
juce::Rectangle<int> box (int x, int y, int w, int h)
{
    return { x, y, w, h };
}
} // namespace

// Checks the window straight after construction, before any tick or click: which children are on
// show, which are added but hidden, and the wiring between them. A child moved from one state to
// the other at opening has to change lists here.
TEST_F (PluginEditor, OpensAtItsDefaultSizeWithItsChildrenAndStates)
{
    auto& e = *editor;
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 620);
    EXPECT_TRUE (e.isTimerRunning());
    // The interval is in milliseconds, so the editor ticks about 60 times a second (1000 / 16 =
    // 62.5).
    EXPECT_EQ (e.getTimerInterval(), 16);
    EXPECT_EQ (&e.getLookAndFeel(), &e.look);
    EXPECT_EQ (e.shown, &p);
    // Side panel 1 is the edit panel and 2 the words panel, which is why editPanel is among the
    // shown children below and lyricsPanel among the hidden ones.
    EXPECT_EQ (e.sidePanel, 1);
    EXPECT_TRUE (e.getWantsKeyboardFocus());

    // Shown children.
    for (juce::Component* c : { (juce::Component*) &e.playButton, (juce::Component*) &e.captureButton, (juce::Component*) &e.noteView,
                                (juce::Component*) &e.midiChip, (juce::Component*) &e.guideMix, (juce::Component*) &e.findField,
                                (juce::Component*) &e.wordsButton, (juce::Component*) &e.spectrumButton,
                                (juce::Component*) &e.editedButton, (juce::Component*) &e.originalButton,
                                (juce::Component*) &e.editPanel, (juce::Component*) &e.editButton, (juce::Component*) &e.helpButton,
                                (juce::Component*) &e.gear, (juce::Component*) &e.audioChip })
    {
        EXPECT_EQ (c->getParentComponent(), &e);
        EXPECT_TRUE (c->isVisible()) << c->getName() << " " << typeid (*c).name();
    }
    // Hidden children, each added to the window.
    for (juce::Component* c : { (juce::Component*) &e.lyricsPanel, (juce::Component*) &e.overview, (juce::Component*) &e.notice,
                                (juce::Component*) &e.trackTabs, (juce::Component*) &e.spectrumStrip, (juce::Component*) &e.laneStrip,
                                (juce::Component*) &e.helpCard, (juce::Component*) &e.toolPill, (juce::Component*) &e.notesButton,
                                (juce::Component*) &e.editPanel.notesCard, (juce::Component*) &e.addButton,
                                (juce::Component*) &e.shortcutSheet, (juce::Component*) e.settingsSheet.get(),
                                (juce::Component*) &e.updateButton, (juce::Component*) &e.openButton,
                                (juce::Component*) &e.transcribeButton })
    {
        // A hidden child must already have the editor as its parent, since showing it later is
        // then just a matter of visibility and bounds.
        EXPECT_EQ (c->getParentComponent(), &e);
        EXPECT_FALSE (c->isVisible()) << typeid (*c).name();
    }

    EXPECT_EQ (e.playButton.getComponentID(), "velmora.play");
    // These are checks by address: the card hangs from this button, the strip holds this lane
    // strip and the roll reads the live line of this processor, not copies of them.
    EXPECT_EQ (e.editPanel.notesCard.anchor, &e.notesButton);
    EXPECT_EQ (e.spectrumStrip.laneStrip, &e.laneStrip);
    EXPECT_EQ (e.noteView.liveLine, &p.liveLine);
    EXPECT_FALSE (e.noteView.spacePans);
    EXPECT_EQ (e.noteView.emptyText, "Play the track in your DAW");
    EXPECT_EQ (e.noteView.formatsText, "wav, aiff, flac, mp3"); // no m4a: nothing reads it here
    EXPECT_TRUE (e.captureButton.getToggleState()); // listening
    EXPECT_TRUE (e.editButton.getToggleState());
    // The label holds bytes beyond ASCII, so the expected text has to go through fromUTF8 as well
    // to compare equal.
    EXPECT_EQ (e.notesButton.getButtonText(), juce::String::fromUTF8 ("Notes \xe2\x96\xbe"));
    EXPECT_EQ (e.gear.getTooltip(), "Settings (Ctrl+,)");
    EXPECT_EQ (e.playButton.getTooltip(),
               "Play / pause: through ARA the DAW plays from here; else the plugin plays the take itself while the DAW stands");
    EXPECT_EQ (e.audioChip.label, "Drag audio");
    EXPECT_FALSE (e.audioChip.lit);
    EXPECT_NE (e.wordmark, nullptr);
    EXPECT_EQ (e.findField.getTextToShowWhenEmpty(), "Find words");
    EXPECT_EQ (e.look.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff3a3a3a));
    EXPECT_EQ (e.look.findColour (juce::ScrollBar::thumbColourId), juce::Colour (0xff404040));
    EXPECT_EQ (e.updateButton.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffd2cab8));
    // The editor itself wants the keyboard focus, and these buttons must not take it from it, or
    // keys meant for the window would go to the button last clicked.
    for (juce::Button* b : { (juce::Button*) &e.playButton, (juce::Button*) &e.editedButton, (juce::Button*) &e.helpButton })
        EXPECT_FALSE (b->getWantsKeyboardFocus());

    // The editor's size limits.
    auto* limits = e.getConstrainer();
    // An ASSERT, because the lines below go through the pointer and a null one would end the whole
    // run instead of this test.
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 960);
    EXPECT_EQ (limits->getMinimumHeight(), 480);
    EXPECT_EQ (limits->getMaximumWidth(), 3000);
    EXPECT_EQ (limits->getMaximumHeight(), 2000);
    EXPECT_TRUE (e.isResizable());
}

TEST_F (StandaloneEditor, TheProgramShowsTheOpenButtonAndHidesCaptureAndTranscribe)
{
    auto& e = *editor;
    EXPECT_TRUE (e.openButton.isVisible());
    EXPECT_FALSE (e.captureButton.isVisible());
    EXPECT_FALSE (e.transcribeButton.isVisible());
    EXPECT_EQ (e.noteView.liveLine, nullptr);
    EXPECT_TRUE (e.noteView.spacePans);
    EXPECT_EQ (e.noteView.emptyText, "Drop an audio file here, or open one");
    EXPECT_EQ (e.playButton.getTooltip(), "Play / pause (Space in the app; Shift+Space in a DAW, where Space is the DAW's)");
    EXPECT_TRUE (e.noteView.onPlayRange != nullptr);

    // The play range the roll sets is the standalone transport's.
    e.noteView.onPlayRange (2.0, 5.0, true);
    // The callback got start 2, end 5 and true. The processor must now have its loop on and ending
    // at 5 s; the start is not checked here.
    EXPECT_TRUE (p.ownLoop.load());
    EXPECT_DOUBLE_EQ (p.ownLoopEnd.load(), 5.0);
}

// Runs once for each starting state, so both directions of the switch are covered: from edited to
// original and from original to edited.
TEST (EditorWindow, PlayingAsSungOpensWithOriginalOnAndTheTwoStayExclusive)
{
    forgiveXErrors();
    for (const bool asSung : { false, true })
    {
        VelmoraVocalProcessor p;
        // Set before the editor is built, because the pair takes its first toggle state from this
        // value.
        p.hearAsSung = asSung;
        VelmoraVocalEditor e (p);
        e.stopTimer(); // its ticks grey the pair while there are no edits, and a greyed button takes no click
        EXPECT_EQ (e.originalButton.getToggleState(), asSung);
        EXPECT_EQ (e.editedButton.getToggleState(), ! asSung);
        // Buttons with the same group number under one parent switch each other off, so both must
        // carry the same number for the pair to stay exclusive.
        EXPECT_EQ (e.originalButton.getRadioGroupId(), 4711);
        EXPECT_EQ (e.editedButton.getRadioGroupId(), 4711);

        // A click on the other one switches play-as-sung and the pair.
        // (The click is a posted message: wait for it, however busy the machine.)
        (asSung ? e.editedButton : e.originalButton).triggerClick();
        // Each pass runs the message loop for 5 ms, which lets the posted click arrive. The wait
        // ends as soon as hearAsSung has flipped, or after 3 s at the latest, and in that case the
        // next expectation fails instead of the test hanging.
        for (const auto end = juce::Time::getMillisecondCounter() + 3000u;
             p.hearAsSung.load() == asSung && juce::Time::getMillisecondCounter() < end;)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (p.hearAsSung.load(), ! asSung);
        EXPECT_NE (e.originalButton.getToggleState(), e.editedButton.getToggleState());
    }
}

// The editor's own limits speak of its content, while a window is sized with its frame. The tick
// has to pass the limits on with the frame added, or the content could be made smaller than 960 x
// 480.
TEST (EditorWindow, TheEnclosingWindowGetsTheLimitsWithItsFrameAtTheFirstTick)
{
    forgiveXErrors();
    MainProcessor p;
    auto editor = std::make_unique<VelmoraVocalEditor> (p);
    juce::DocumentWindow window ("Velmora Vocal", juce::Colours::black, juce::DocumentWindow::allButtons);
    // With JUCE's own title bar the bar is part of the window's bounds, which makes the height
    // difference below greater than 0. A native bar lies outside those bounds.
    window.setUsingNativeTitleBar (false);
    // The window does not own the editor, since the unique_ptr does; true makes the window take
    // its size from the editor.
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    // Showing a window may take a few messages, so the loop runs for at most 20 passes of 10 ms,
    // and the ASSERT stops the test if the window never came up.
    for (int i = 0; i < 20 && ! window.isShowing(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (window.isShowing());
    // With the timer stopped the tick is made by hand, so the limits and the focus are known to be
    // handled before they are read.
    editor->stopTimer();
    editor->timerCallback();
    // The frame is measured, not assumed, as it depends on the look. If it took 30 px of height,
    // the window's minimum would be 480 + 30 = 510.
    const int dw = window.getWidth() - editor->getWidth(), dh = window.getHeight() - editor->getHeight();
    EXPECT_GT (dh, 0);
    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 960 + dw);
    EXPECT_EQ (limits->getMinimumHeight(), 480 + dh);
    EXPECT_EQ (limits->getMaximumWidth(), 3000 + dw);
    EXPECT_EQ (limits->getMaximumHeight(), 2000 + dh);
    EXPECT_TRUE (editor->focusGrabbed);
    // The window still points at an editor it does not own, so it lets go of it before the two are
    // destroyed.
    window.clearContentComponent();
}

TEST (EditorWindow, ClosingWithSoloOnLeavesNoTrackQuietAndClearsTheAdoptionHook)
{
    forgiveXErrors();
    MainProcessor p;
    // The second processor has to exist before solo is switched on, as it is the track that solo
    // must quiet.
    MainProcessor other;
    {
        VelmoraVocalEditor e (p);
        EXPECT_TRUE (p.onAnalysisAdopted != nullptr);
        e.trackTabs.onSolo (true);
        EXPECT_TRUE (e.soloShown);
        EXPECT_FALSE (p.quiet.load());
        EXPECT_TRUE (other.quiet.load());
    }
    // The editor is gone at the end of the block, but its processor lives on. A hook left behind
    // would call into the destroyed editor at the next adoption, and a quiet flag left behind
    // would keep the other track silent with no window to undo it.
    EXPECT_TRUE (p.onAnalysisAdopted == nullptr);
    EXPECT_FALSE (p.quiet.load());
    EXPECT_FALSE (other.quiet.load());
}

TEST_F (PluginEditor, TheLayoutAtTheDefaultSizePlacesTheHeaderAndFooterRows)
{
    auto& e = *editor;
    // The button is hidden when the window opens, so it is shown first and the layout run again to
    // give it its place.
    e.transcribeButton.setVisible (true);
    e.resized();
    // The left group runs from the 20 px margin: play ends at 50, capture takes 62 to 194 and
    // transcribe 202 to 298. The right group ends at 1100 - 20 = 1080. The slider is centred: 440
    // + 220 / 2 = 550, half the width.
    EXPECT_EQ (e.playButton.getBounds(), box (20, 556, 30, 30));
    EXPECT_EQ (e.captureButton.getBounds(), box (62, 556, 132, 30));
    EXPECT_EQ (e.transcribeButton.getBounds(), box (202, 556, 96, 30));
    EXPECT_EQ (e.midiChip.getBounds(), box (934, 556, 146, 30));
    EXPECT_EQ (e.audioChip.getBounds(), box (780, 556, 146, 30));
    EXPECT_EQ (e.guideMix.getBounds(), box (440, 556, 220, 30));

    // The header fills from the right edge inwards. Edited ends at 708, where original begins, so
    // the pair reads as one control; edit ends at 949 and words begins at 948, an overlap of 1 px.
    EXPECT_EQ (e.gear.getBounds(), box (1050, 10, 30, 30));
    EXPECT_EQ (e.helpButton.getBounds(), box (1020, 10, 30, 30));
    EXPECT_EQ (e.wordsButton.getBounds(), box (948, 10, 66, 30));
    EXPECT_EQ (e.editButton.getBounds(), box (892, 10, 57, 30));
    EXPECT_EQ (e.spectrumButton.getBounds(), box (796, 10, 88, 30));
    EXPECT_EQ (e.originalButton.getBounds(), box (708, 10, 76, 30));
    EXPECT_EQ (e.editedButton.getBounds(), box (640, 10, 68, 30));
    EXPECT_EQ (e.findField.getBounds(), box (428, 10, 200, 30));

    // The body: the edit panel at the right, the roll down to the footer
    // (no take: no overview).
    EXPECT_EQ (e.editPanel.getBounds(), box (800, 50, 300, 496));
    EXPECT_FALSE (e.overview.isVisible());
    EXPECT_EQ (e.noteView.getBounds(), box (0, 50, 800, 496));
}

TEST_F (StandaloneEditor, TheSliderKeepsClearOfALongOpenButton)
{
    auto& e = *editor;
    p.takeLength = 10.0;
    e.addButton.setVisible (true);
    e.openButton.setButtonText (juce::String::repeatedString ("Replace audio ", 6));
    e.resized();
    // The label has 6 x 14 = 84 characters, yet the button gets 260 px. It ends at 322, the add
    // button follows at 330 and ends at 434, and with a gap of 8 the group reaches 442.
    EXPECT_EQ (e.openButton.getBounds(), box (62, 556, 260, 30));
    EXPECT_EQ (e.addButton.getBounds(), box (330, 556, 104, 30));
    EXPECT_EQ (e.guideMix.getX(), 450); // 8 px past the left group (442 with its gap), not at the centre 440
}

TEST_F (PluginEditor, TheBodyFollowsTabsPanelsStripsAndHeight)
{
    auto& e = *editor;
    // One window state and the bounds it must give. An empty rectangle stands for a part that is
    // not on show in that case and whose bounds are not compared.
    struct Case
    {
        int width, height, sidePanel;
        bool tabs, notes, spectrum;
        int stored;
        juce::Rectangle<int> panel, overview, strip, roll;
    };
    // In the third case the body starts at 50 and ends at 546. Tabs take 32 px, so the roll starts
    // at 82; the overview takes the last 18 px from 528; the strip's 200 px start at 328, which
    // leaves the roll 328 - 82 = 246. With 60 stored the strip is raised to 96, starts at 432 and
    // leaves 350.
    const Case cases[] = {
        // The edit panel is capped at 300, the words panel at 260.
        { 960, 620, 1, false, false, false, 200, box (660, 50, 300, 496), {}, {}, box (0, 50, 660, 496) },
        { 960, 620, 2, false, false, false, 200, box (700, 50, 260, 496), {}, {}, box (0, 50, 700, 496) },
        // Tabs and an overview leave a body of 446: the strip keeps its stored 200, or 96 at least.
        { 1100, 620, 0, true, true, true, 200, {}, box (0, 528, 1100, 18), box (0, 328, 1100, 200), box (0, 82, 1100, 246) },
        { 1100, 620, 0, true, true, true, 60, {}, box (0, 528, 1100, 18), box (0, 432, 1100, 96), box (0, 82, 1100, 350) },
        // Below 124 px the body is empty.
        { 1100, 100, 1, true, true, true, 200, box (800, 50, 300, 0), box (0, 50, 800, 0), box (0, 50, 800, 0), box (0, 50, 800, 0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " panel " + juce::String (c.sidePanel));
        publishNotes (p, c.notes ? 3 : 0);
        p.newSpectrum = c.spectrum;
        p.stripHeight = c.stored;
        e.trackTabs.setVisible (c.tabs);
        e.sidePanel = c.sidePanel;
        e.setBounds (0, 0, c.width, c.height);
        // setBounds lays out again only when the size changes. Neighbouring cases share a size and
        // differ in panel or strip height, so the layout is also called directly.
        e.resized();
        if (c.sidePanel == 1)
        {
            EXPECT_EQ (e.editPanel.getBounds(), c.panel);
        }
        if (c.sidePanel == 2)
        {
            EXPECT_EQ (e.lyricsPanel.getBounds(), c.panel);
        }
        EXPECT_EQ (e.overview.isVisible(), c.notes);
        if (c.notes)
        {
            EXPECT_EQ (e.overview.getBounds(), c.overview);
        }
        EXPECT_EQ (e.spectrumStrip.isVisible(), c.spectrum);
        if (c.spectrum)
        {
            EXPECT_EQ (e.spectrumStrip.getBounds(), c.strip);
        }
        EXPECT_EQ (e.noteView.getBounds(), c.roll);
        if (c.tabs)
        {
            // At a height of 620 this is the full 32; at 100 the body has max (100 - 124, 0) = 0
            // px, so the tabs get 0 too.
            EXPECT_EQ (e.trackTabs.getHeight(), juce::jmin (32, juce::jmax (c.height - 124, 0)));
        }
    }
}

TEST_F (PluginEditor, TheOpenSettingsSheetCoversTheWindowAndTheGearIsOn)
{
    auto& e = *editor;
    e.gear.onClick();
    EXPECT_TRUE (e.settingsSheet->isVisible());
    EXPECT_TRUE (e.gear.active);
    // The sheet has to cover the whole window, or controls beside it could still be clicked while
    // it is open.
    EXPECT_EQ (e.settingsSheet->getBounds(), e.getLocalBounds());
    e.settingsSheet->onClose();
    EXPECT_FALSE (e.settingsSheet->isVisible());
    EXPECT_FALSE (e.gear.active);
}

TEST (EditorWindow, ScreenshotsOfBothProgramKinds)
{
    forgiveXErrors();
    for (const bool standalone : { true, false })
    {
        VelmoraVocalProcessor p;
        // Set before the editor is built, which chooses its buttons and texts by the kind of
        // program.
        p.standalone = standalone;
        VelmoraVocalEditor e (p);
        OnScreen screen (e, { 0, 0, 1100, 620 });
        // One tick by hand and a flush bring the window up to date before the picture is taken.
        e.timerCallback();
        screen.flush();
        const auto shot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (shot.getWidth(), 1100);
        EXPECT_EQ (shot.getHeight(), 620);
        EXPECT_GT (e.noteView.paintCount, 0);
        EXPECT_GT (e.editPanel.paintCount, 0);
        // The header band's bottom line is drawn behind the children.
        EXPECT_EQ (shot.getPixelAt (5, 49), juce::Colour (0xff2b2b2b));
        saveScreenshot (shot, standalone ? "editor-standalone.png" : "editor-plugin.png");
    }
}

TEST_F (PluginEditor, TheStripsSizeWithinLimitsAndTheExplanationOpensBelowNearTheTop)
{
    auto& e = *editor;
    p.newSpectrum = true;
    e.resized();
    // Roll and strip share this height, 496 px here, and it stays the same however they split it.
    // The strip may take from 96 px up to six tenths of it: 496 * 6 / 10 = 297.
    const int roll = e.noteView.getHeight() + e.spectrumStrip.getHeight();
    // A wish of 10 px is raised to 96, and the 5000 px asked for through the lane strip come down
    // to 297. Both callbacks write the same stored height.
    e.spectrumStrip.onResize (10);
    EXPECT_EQ (p.stripHeight.load(), 96);
    e.laneStrip.onHeightWanted (5000);
    EXPECT_EQ (p.stripHeight.load(), juce::jmax (96, roll * 6 / 10));
    EXPECT_EQ (e.laneStrip.currentHeight(), e.spectrumStrip.getHeight());

    // An area low in the strip: the card above it; the same area near the window's top: below it.
    e.spectrumStrip.setBounds (0, 300, 800, 200);
    // The area is given in the strip's own coordinates: y 150 in a strip at 300 is 450 in the
    // window. The card must end above that, apart from the 12 px margin inside its bounds.
    e.spectrumStrip.onExplain ("Envelope", "How loud the voice is, note by note.", { 100, 150, 60, 20 });
    EXPECT_TRUE (e.helpCard.isVisible());
    EXPECT_LT (e.helpCard.getBottom(), 450 + 12);
    e.spectrumStrip.setBounds (0, 20, 800, 200);
    e.spectrumStrip.onExplain ("Envelope", "How loud the voice is, note by note.", { 100, 10, 60, 20 });
    // The area now ends at 20 + 30 = 50 in the window. The card's visible part starts 10 px below
    // that, at 60, and its bounds 12 px higher, at 48. The same margin on both sides makes the
    // width 330 + 24.
    EXPECT_EQ (e.helpCard.getY(), 20 + 30 + 10 - 12);
    EXPECT_EQ (e.helpCard.getWidth(), 330 + 24);
    e.spectrumStrip.onExplain ({}, {}, {});
    EXPECT_FALSE (e.helpCard.isVisible());
}

TEST_F (PluginEditor, TheToolsFollowTheStepAndSplitAtThePlayheadKeepsClearOfEdges)
{
    auto& e = *editor;
    e.editPanel.onStepChanged (1);
    EXPECT_EQ (e.toolPill.availableTools, (std::vector<int> { 0 }));
    // Set before the step changes, because the list of tools is made up at that moment.
    e.editPanel.body.hardTune = true;
    e.editPanel.onStepChanged (0);
    EXPECT_EQ (e.toolPill.availableTools, (std::vector<int> { 0, 1, 4 }));
    // The tool is chosen once on the roll and once on the pill, as each has to pass its choice to
    // the other.
    e.noteView.setTool (4);
    EXPECT_EQ (e.toolPill.tool, 4);
    e.toolPill.onChange (1);
    EXPECT_EQ (e.noteView.tool, 1);

    publishNotes (p, 3); // notes at 0, 0.5, 1.0 s, each 0.4 s long
    std::vector<std::pair<int, double>> splits;
    // Takes the place of the editor's own handler, so the splits are recorded and the notes stay
    // as they are for the next playhead.
    e.noteView.onSplitNote = [&] (int note, double t) { splits.emplace_back (note, t); };
    // Note 1 lasts from 0.5 to 0.9 s. 0.51 and 0.89 are 10 ms from its edges, and 0.95 lies in the
    // gap before note 2, so 0.75 alone may split.
    for (const double at : { 0.51, 0.75, 0.89, 0.95 })
    {
        p.playhead = at;
        e.editPanel.onSplitAtPlayhead();
    }
    ASSERT_EQ (splits.size(), 1u);
    EXPECT_EQ (splits[0].first, 1);
    EXPECT_DOUBLE_EQ (splits[0].second, 0.75);
}
