#include <gtest/gtest.h>

#include "OnScreen.h"
#include "noteeditor/EditPanel.h"

TEST (EditPanel, ToolsForEachStep)
{
    using Tools = std::vector<int>;
    EXPECT_EQ (EditPanel::toolsFor (0, false), (Tools { 0, 1, 2, 3 }));
    EXPECT_EQ (EditPanel::toolsFor (0, true), (Tools { 0, 1, 4 }));
    for (int step : { 1, 2, 3, 4 })
        for (bool hardTune : { false, true })
            EXPECT_EQ (EditPanel::toolsFor (step, hardTune), Tools { 0 }) << step;
}

TEST (EditPanel, OpenStepClampsAndOpensMatchOnlyWhileOffered)
{
    struct Case
    {
        int asked;
        bool matchOffered;
        int opened; // -1: nothing opens, step 2 stays
    };
    const Case cases[] = {
        { -3, false, 0 }, { 1, false, 1 }, { 2, false, -1 }, { 4, false, -1 },
        { 9, false, -1 }, { 4, true, 4 }, { 9, true, 4 },
    };
    for (const auto& c : cases)
    {
        EditPanel panel;
        panel.openStep (2);
        panel.matchOffered = c.matchOffered;
        std::vector<int> heard;
        panel.onStepChanged = [&] (int step) { heard.push_back (step); };

        panel.openStep (c.asked);
        const int expected = c.opened < 0 ? 2 : c.opened;
        EXPECT_EQ (panel.currentStep, expected) << c.asked << " " << c.matchOffered;
        EXPECT_EQ (heard, c.opened < 0 ? std::vector<int> {} : std::vector<int> { expected }) << c.asked;
    }
}

TEST (EditPanel, HardTunedTargetsSwitchTheStepsTools)
{
    EditPanel panel;
    std::vector<int> heard;
    panel.onStepChanged = [&] (int step) { heard.push_back (step); };

    EditMap edits;
    edits[1].hardTune = true;
    edits[2].hardTune = true;
    edits[3].hardTune = false;

    panel.showSelection ({ 1, 2 }, edits, false, false, "C major");
    EXPECT_TRUE (panel.hardTune);
    EXPECT_EQ (heard, std::vector<int> { 0 });
    EXPECT_EQ (panel.targetEdits.size(), 2u);

    panel.showSelection ({ 1, 2, 3 }, edits, false, false, "C major"); // one natural note among them
    EXPECT_FALSE (panel.hardTune);
    panel.showSelection ({ 1, 2, 3 }, edits, true, false, "C major"); // only the busy flag changes
    EXPECT_EQ (heard, (std::vector<int> { 0, 0 }));
}

TEST (EditPanel, AnUnchangedSelectionAndCardRepaintNothing)
{
    EditPanel panel;
    OnScreen screen (panel, { 0, 0, 300, 400 }, panel.paintCount);
    OnScreen cardScreen (panel.notesCard, { 0, 0, NotesCard::cardWidth, NotesCard::cardHeight },
                         panel.notesCard.paintCount);
    EditMap edits;
    edits[0].cents = 50.0;

    const auto select = [&] { panel.showSelection ({ 0 }, edits, false, false, "C major"); };
    EXPECT_GT (screen.paintsAfter (select), 0);
    EXPECT_EQ (screen.paintsAfter (select), 0);

    const auto toCheck = [&] { panel.setToCheck (12, "words heard", 2); };
    EXPECT_GT (cardScreen.paintsAfter (toCheck), 0);
    EXPECT_EQ (cardScreen.paintsAfter (toCheck), 0);

    const auto separation = [&] { panel.setSeparation (0.7, true); };
    EXPECT_GT (cardScreen.paintsAfter (separation), 0);
    EXPECT_EQ (cardScreen.paintsAfter (separation), 0);
}

TEST (NotesCard, TellsWhenItIsShownOrHidden)
{
    NotesCard card;
    std::vector<bool> heard;
    card.onShownChanged = [&] (bool shown) { heard.push_back (shown); };
    card.setVisible (true);
    card.setVisible (false);
    EXPECT_EQ (heard, (std::vector<bool> { true, false }));
}
