// The edit panel in the window at 1100 x 620, painted for real on the test
// display: several notes selected on the Pitch step with the notes card
// open, and the Match tab coming and going with a lead track.

#include "../OnScreen.h"
#include "../PumpUntil.h"
#include "SungTakes.h"
#include "WidgetTesting.h"

#include "ui/Palette.h"

namespace
{
// Shows the editor in a real window, so painting, layout and clicks go through the message loop as
// they do in use. The tests change the edits or the tracks, tick, flush the screen, and then read
// bounds, pixels or paint counts.
struct EditPanelWindow : SungTrackEditor
{
    EditPanelWindow()
    {
        std::vector<Note> notes;
        for (int i = 0; i < 12; ++i)
            notes.push_back (sungNote (0.5 + i * 0.6, 0.45, 60 + (i * 5) % 12));
        // Twelve notes 0.6 s apart and 0.45 s long, so they do not touch; the last ends at 7.55 s.
        publish (sungTake (notes, 0.0, "Verse.wav", 9.0), nullptr);
        tick(); // the window takes the new take (and clears any selection)
    }
    // Takes the window away while the editor it shows, owned by the base class, still exists.
    ~EditPanelWindow() override { screen.reset(); }

    // Built before the constructor's body runs, from the editor the base class has already made.
    std::unique_ptr<OnScreen> screen = std::make_unique<OnScreen> (*editor, juce::Rectangle<int> (0, 0, 1100, 620));
};

// Clicks a toggling button and runs the message loop until the click, which
// arrives as a message, has flipped it: under load one short pump may end first.
void clickToggle (juce::Button& button)
{
    const bool before = button.getToggleState();
    button.triggerClick();
    // The result is not looked at: after the time limit the function returns with the button
    // unchanged, and the caller's own checks have to notice.
    pumpUntil ([&] { return button.getToggleState() != before; }, 3000);
}
} // namespace

TEST_F (EditPanelWindow, SeveralNotesOnThePitchStepWithTheNotesCardOpen)
{
    auto& e = *editor;
    auto& panel = e.editPanel;
    ASSERT_TRUE (panel.isVisible());
    // The panel is 300 wide at the right edge of the window: 1100 - 300 = 800.
    EXPECT_EQ (panel.getBounds(), (juce::Rectangle<int> (800, 50, 300, 496)));

    EditMap edits;
    // Notes 2 to 5 share the move of 200 cents, shown as +2 st, and the vibrato of 0.8. The
    // correction differs, 0.2 twice and 0.6 twice, so its row is marked mixed and shows the mean,
    // 0.4.
    for (int i = 2; i < 6; ++i)
    {
        edits[i].cents = 200.0;
        edits[i].correction = i < 4 ? 0.2 : 0.6;
        edits[i].vibrato = 0.8;
    }
    e.applyEdits (edits, true);
    e.noteView.setSelection ({ 2, 3, 4, 5 });
    tick();
    clickToggle (e.notesButton);
    screen->flush();
    tick();
    screen->flush();

    auto& b = panel.body;
    EXPECT_EQ (b.selectionText, "4 notes selected");
    EXPECT_EQ (b.movedText, juce::String::fromUTF8 ("  \xc2\xb7  moved +2 st"));
    EXPECT_TRUE (b.correctionRow.mixed);
    EXPECT_DOUBLE_EQ (b.correctionRow.value, 0.4);
    EXPECT_EQ (b.vibratoRow.valueText(), "80%");
    EXPECT_EQ (b.resetButton.getButtonText(), "Reset 4 notes");
    EXPECT_TRUE (panel.notesCard.joinButton.isEnabled());
    ASSERT_TRUE (panel.notesCard.isVisible());
    EXPECT_TRUE (e.notesButton.getToggleState());

    // Taken at scale 1, so a position in the window is also the pixel's position in the picture.
    const auto shot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
    saveScreenshot (shot, "edit-panel-pitch-with-notes-card.png");
    const auto card = panel.notesCard.getBounds();
    EXPECT_EQ (shot.getPixelAt (card.getX() + 150, card.getY() + 110), palette::card) << "the card's fill";
    EXPECT_EQ (shot.getPixelAt (panel.getX() + 150, panel.getY() + panel.headerBottom), palette::divider) << "the header's rule";
    // Tab areas are measured from the panel's corner, so its position is added before looking in
    // the picture of the whole window.
    const auto pitchTab = panel.tabAreas[0] + panel.getPosition();
    EXPECT_TRUE (areaHolds (shot, { pitchTab.getCentreX() - 4, pitchTab.getBottom() - 3, 8, 2 }, palette::bright))
        << "the open tab's underline";

    // "Notes" closes it again.
    clickToggle (e.notesButton);
    screen->flush();
    EXPECT_FALSE (panel.notesCard.isVisible());
    EXPECT_FALSE (e.notesButton.getToggleState());
}

TEST_F (EditPanelWindow, TheMatchTabComesAndGoesWithALead)
{
    auto& panel = editor->editPanel;
    tick();
    EXPECT_FALSE (panel.body.matchOffered);
    EXPECT_TRUE (panel.tabAreas[4].isEmpty());
    // Four tabs share the width: 279 / 4 is 69 in whole pixels. With the Match tab it is 279 / 5,
    // which is 55.
    EXPECT_EQ (panel.tabAreas[0].getWidth(), (299 - 20) / 4);

    {
        // The tab depends on this second track being alive, so the end of the block removes the
        // lead.
        MainProcessor lead;
        publishOn (lead, sungTake ({ sungNote (0.5, 1.0, 64) }, 0.0, "Lead.wav", 4.0));
        lead.adoptAnalysis();
        tick();
        EXPECT_TRUE (panel.body.matchOffered);
        EXPECT_EQ (panel.tabAreas[4].getWidth(), (299 - 20) / 5);
        EXPECT_EQ (panel.body.stepHeight (3), 96) << "no footer with a Match step";
        panel.openStep (4);
        screen->flush();
        EXPECT_EQ (panel.currentStep, 4);
        EXPECT_TRUE (panel.body.leadButton.isVisible());
        EXPECT_EQ (panel.body.leadButton.getButtonText(), juce::String::fromUTF8 ("Lead \xe2\x96\xbe"));
        saveScreenshot (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), "edit-panel-match.png");
    }
    // The panel notices that the lead is gone on the next tick.
    tick();
    EXPECT_FALSE (panel.body.matchOffered);
    EXPECT_TRUE (panel.tabAreas[4].isEmpty());
    EXPECT_EQ (panel.currentStep, 0) << "the open Match step went with its lead";
    EXPECT_TRUE (panel.body.naturalButton.isVisible());
}

TEST_F (EditPanelWindow, ATickWithNothingChangedPaintsNothingOfThePanel)
{
    auto& e = *editor;
    auto& panel = e.editPanel;
    EditMap edits;
    // Only note 1 has a level, while notes 1 and 2 are selected, which makes the summary "level
    // mixed" at the end.
    edits[1].levelDb = 3.0;
    e.applyEdits (edits, true);
    e.noteView.setSelection ({ 1, 2 });
    clickToggle (e.notesButton);
    // Waits up to 2 s. A render finishing later would change the window during the count and cause
    // paints of its own.
    for (int i = 0; i < 400 && e.shown->retuner->rendering.load(); ++i) // the edit's render
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_FALSE (e.shown->retuner->rendering.load());
    tick();
    const auto paints = [&] {
        return std::vector<int> { panel.paintCount, panel.body.paintCount, panel.notesCard.paintCount };
    };
    std::vector<int> before;
    // Stops at the first try in which five ticks add no paint. If all five tries are disturbed,
    // the last counts differ and the check below fails.
    for (int attempt = 0; attempt < 5; ++attempt) // a focus change elsewhere on the display repaints: try again
    {
        screen->settle (paints);
        before = paints();
        tick (5);
        screen->flush();
        if (paints() == before)
            break;
    }
    EXPECT_EQ (paints(), before) << "panel, body, notes card";
    // Shows that the panel was filled in all along, so the unchanged counts do not come from an
    // empty panel.
    EXPECT_EQ (panel.body.selectionText, "2 notes selected");
    EXPECT_EQ (panel.body.summaries[2], "level mixed");
}

