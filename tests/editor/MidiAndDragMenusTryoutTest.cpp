/*
 * Opens the chips' popup menus and the save dialog on the desktop and works them by synthetic
 * presses and keys. Each test first publishes an analysis with a note and has the editor adopt it,
 * then presses a chip's arrow, finds the menu among the desktop's windows and reads its items
 * through their accessibility handlers. Menus, choices and saved files arrive through the message
 * loop, so the tests pump messages while they wait, up to a fixed number of tries.
 */
#include "TryoutWindow.h"
#include "WidgetTesting.h"

// The chips' arrows pressed in a real window: the menus open over the
// chips, show their items as a user reads them, and the keys choose.

namespace
{
/** The open popup menu's window, or null. */
juce::Component* openMenu (const juce::Component& besides)
{
    // The menu is a desktop window of its own, so the first visible one that is neither the given
    // program window nor a tooltip is taken for it. Pass the program's top window: otherwise it
    // would be found itself.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &besides && c->isVisible() && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
            return c;
    return nullptr;
}

juce::Component* waitForMenu (const juce::Component& besides)
{
    // Gives up after 50 pumps and then returns null, which callers must check before using the
    // menu.
    for (int i = 0; i < 50 && openMenu (besides) == nullptr; ++i)
        pump();
    return openMenu (besides);
}

/** The items' texts as the menu presents them to a reader: ticked items
    end in " [x]", disabled ones in " (off)". */
juce::String itemsShown (juce::Component& menu)
{
    juce::StringArray items;
    // The items may lie at different depths in the menu's component tree, so the walk goes through
    // all of it; a std::function lets the lambda call itself.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
            {
                const auto state = handler->getCurrentState();
                // An item without a press action is one the user can't choose; section headings
                // come out this way too, so Drag reads as Drag (off).
                items.add (handler->getTitle() + (state.isChecked() ? " [x]" : "") + (handler->getActions().contains (juce::AccessibilityActionType::press) ? "" : " (off)"));
            }
            walk (*child);
        }
    };
    walk (menu);
    return items.joinIntoString (" | ");
}

void pressArrowOf (MidiChip& chip)
{
    // Ten pixels in from the right edge at half height falls on the arrow rather than the chip's
    // body.
    chip.mouseDown (mouseAt (chip, { (float) chip.getWidth() - 10.0f, (float) chip.getHeight() / 2.0f }));
}
} // namespace

TEST (MenusTryout, TheMidiMenuOpensOverItsChipAndTheKeysFlipAnOption)
{
    ProgramWindow program;
    auto& editor = *program.editor;
    // A new track takes these options from the saved settings, so they are set here to make the
    // ticks predictable.
    program.p.midiSnap = false;
    program.p.midiBend = false;
    program.p.midiVelocity = true;
    // The chip is enabled once the adopted take has notes.
    auto lead = leadAnalysis (1.0, 0.0, "Take.wav");
    lead->notes.push_back ({ 0.5, 0.5, 60, 100, 60.0, 1 });
    {
        const std::lock_guard<std::mutex> lock (program.p.analysis.mutex);
        program.p.analysis.currentResult = lead;
    }
    editor.adoptAnalysis();

    pressArrowOf (editor.midiChip);
    auto* menu = waitForMenu (program.window);
    ASSERT_NE (menu, nullptr);
    const auto chip = editor.midiChip.getScreenBounds();
    EXPECT_GE (menu->getWidth(), chip.getWidth());
    EXPECT_FALSE (menu->getScreenBounds().intersects (chip)) << "beside the chip: upwards when there is room";
    EXPECT_EQ (itemsShown (*menu), juce::StringArray (juce::String::fromUTF8 ("Save as MIDI file\xe2\x80\xa6"), "How the notes go out (off)",
                                                      "Snap to the grid (16ths)", "Pitch bend: vibrato and slides",
                                                      "Velocity from loudness [x]").joinIntoString (" | "));

    // The second item a user can reach is the snap option (the heading is passed over).
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The choice is carried out through the message loop, so the flag may not have changed yet
    // when keyPressed returns.
    for (int i = 0; i < 50 && ! program.p.midiSnap.load(); ++i)
        pump();
    EXPECT_TRUE (program.p.midiSnap.load());
    EXPECT_EQ (openMenu (program.window), nullptr);
}

TEST (MenusTryout, TheDragMenuOpensOverItsChipAndTheKeysChooseTheMode)
{
    ProgramWindow program;
    auto& editor = *program.editor;
    auto lead = leadAnalysis (0.5, 0.0, "Take.wav");
    lead->notes.push_back ({ 0.1, 0.3, 60, 100, 60.0, 1 });
    // 24000 samples at 48 kHz make the 0.5 s that the analysis lasts.
    setLead (program.p, lead, std::vector<float> (24000, 0.5f), 48000.0, {}, renderWithPiece (lead, 48000.0, 0, { 0.1f }));
    setHarmonies (program.p, { HarmonyVoice {}, HarmonyVoice {} },
                  { mixVoiceOf (voiceRender (lead, std::vector<float> (24000, 0.5f), 48000.0)),
                    mixVoiceOf (voiceRender (lead, std::vector<float> (24000, 0.5f), 48000.0)) });
    // The chip is enabled once the adopted take has notes and its render is current.
    {
        const std::lock_guard<std::mutex> lock (program.p.analysis.mutex);
        program.p.analysis.currentResult = lead;
    }
    editor.adoptAnalysis();

    pressArrowOf (editor.audioChip);
    auto* menu = waitForMenu (program.window);
    ASSERT_NE (menu, nullptr);
    EXPECT_GE (menu->getWidth(), editor.audioChip.getWidth());
    EXPECT_FALSE (menu->getScreenBounds().intersects (editor.audioChip.getScreenBounds()));
    EXPECT_EQ (itemsShown (*menu), juce::StringArray ("Drag (off)", "The singing as edited [x]", "The harmonies alone, mixed",
                                                      "Each harmony alone, a file each", "Save as WAV file...").joinIntoString (" | "));

    // The heading is skipped, so three steps down pass the singing and the mix and stop at Each
    // harmony alone.
    for (int i = 0; i < 3; ++i)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    for (int i = 0; i < 50 && ! editor.dragAllHarmonies; ++i)
        pump();
    EXPECT_EQ (editor.audioChip.label, "Drag harmonies");
    EXPECT_EQ (openMenu (program.window), nullptr);
}

TEST (MenusTryout, TheNotesSavedThroughTheMenuAndTheDialog)
{
    ProgramWindow program;
    // Just the last extension may go: the suggested name keeps verse.take and ends in .mid.
    auto lead = leadAnalysis (1.0, 0.0, "verse.take.wav");
    lead->notes.push_back ({ 0.5, 0.5, 60, 100, 60.0, 1 });
    {
        const std::lock_guard<std::mutex> lock (program.p.analysis.mutex);
        program.p.analysis.currentResult = lead;
    }
    program.editor->adoptAnalysis(); // the chip is enabled once the adopted take has notes
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    ASSERT_TRUE (desktop.createDirectory());
    const auto folder = freshFolder ("TryoutMidi");

    pressArrowOf (program.editor->midiChip);
    auto* menu = waitForMenu (program.window);
    ASSERT_NE (menu, nullptr);
    EXPECT_TRUE (itemsShown (*menu).startsWith (juce::String::fromUTF8 ("Save as MIDI file\xe2\x80\xa6 | How the notes go out (off)")));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save the notes as MIDI");
    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isSaveMode());
    EXPECT_EQ (browser->getSelectedFile (0), desktop.getChildFile ("Velmora Vocal - verse.take.mid"));
    EXPECT_TRUE (browser->isFileSuitable (folder.getChildFile ("a.mid")));
    EXPECT_FALSE (browser->isFileSuitable (folder.getChildFile ("a.wav")));

    // The browser resolves the typed name against its root, so this sends the file to the fresh
    // folder and not the desktop.
    browser->setRoot (folder);
    browser->setFileName ("Verse");
    auto* save = buttonIn (*dialog, "Save");
    ASSERT_NE (save, nullptr);
    // triggerClick only posts the click; the file appears once the loop below has let it be
    // handled.
    save->triggerClick();
    const auto written = folder.getChildFile ("Verse.mid");
    for (int i = 0; i < 50 && ! written.existsAsFile(); ++i)
        pump();
    // MThd are the four bytes a standard MIDI file begins with.
    EXPECT_EQ (written.loadFileAsString().substring (0, 4), "MThd");
}
