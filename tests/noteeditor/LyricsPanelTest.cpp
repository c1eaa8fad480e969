/*
 * Lays out, paints and operates a LyricsPanel without a window. The tests write the panel's words
 * and state directly, and fill() then runs the layout, which has to happen before chip areas are
 * read or a snapshot is taken. Chip areas are in the coordinates of the flow, which starts 42 px
 * down the panel, so tests that look at pixels of the whole panel add that offset.
 */
#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "noteeditor/LyricsPanel.h"
#include "ui/Palette.h"
#include "ui/Typefaces.h"

namespace
{
// Word i sits on note i alone and lasts 0.4 s from i * 0.5, so word 2 runs from 1.0 to 1.4 s and
// neighbours never touch.
std::vector<WordOnNotes> wordsOf (std::initializer_list<const char*> texts)
{
    std::vector<WordOnNotes> words;
    int note = 0;
    for (const auto* t : texts)
    {
        words.push_back ({ t, note, note, note * 0.5, note * 0.5 + 0.4 });
        ++note;
    }
    return words;
}

void fill (LyricsPanel& panel, std::vector<WordOnNotes> words, int width = 200, int height = 300)
{
    panel.words = std::move (words);
    panel.setSize (width, height);
    // JUCE calls resized() from setSize() only when the size changes, so the direct call makes
    // sure the new words are laid out at an unchanged size too.
    panel.resized();
}
} // namespace

TEST (LyricsPanel, TheFlowWrapsAndAWordWiderThanTheLineStandsAlone)
{
    LyricsPanel panel;
    // A width of 160 less 16 px on either side leaves lines of 128 px, from x 16 to 144.
    fill (panel, wordsOf ({ "Don't", "stop", "me", "now", "Supercalifragilisticexpialidocious", "I'm" }), 160);
    const auto& chips = panel.flow.chipAreas;
    ASSERT_EQ (chips.size(), 6u);

    EXPECT_EQ (chips[0].getPosition(), juce::Point<float> (16.0f, 12.0f));
    EXPECT_FLOAT_EQ (chips[0].getWidth(), textWidth (panel.wordFont, "Don't") + 10.0f);
    EXPECT_FLOAT_EQ (chips[1].getX(), chips[0].getRight() + 2.0f);
    EXPECT_FLOAT_EQ (chips[0].getHeight(), 22.0f);
    // A chip is at the left margin exactly when it starts a line. The right limit is checked only
    // for chips that could fit in 128 px, since the wide word has to run past it.
    for (size_t i = 1; i < chips.size(); ++i)
    {
        const bool newLine = chips[i].getY() > chips[i - 1].getY();
        EXPECT_EQ (newLine, chips[i].getX() == 16.0f) << i;
        if (chips[i].getWidth() <= 128.0f)
            EXPECT_LE (chips[i].getRight(), 144.0f) << i;
    }
    EXPECT_GT (chips[4].getWidth(), 160.0f - 32.0f);
    EXPECT_EQ (chips[4].getX(), 16.0f);
    EXPECT_EQ (chips[5].getX(), 16.0f) << "the word after the wide one starts a new line";
    EXPECT_EQ (chips[5].getY(), chips[4].getY() + 26.0f);
    // The 38 px are the 22 px of the last chip and 16 px below it. A single row at y 12 would give
    // 50, the same height as the empty flow.
    EXPECT_EQ (panel.flow.getHeight(), (int) chips[5].getY() + 38);
}

TEST (LyricsPanel, AnEmptyFlowIsFiftyPixelsTallAndShowsTheMessage)
{
    LyricsPanel panel;
    panel.wordsStatus = "No words heard in this take.";
    fill (panel, {});
    EXPECT_EQ (panel.flow.getHeight(), 50);
    const auto image = snapshotOf (panel);
    // Panel rows 60 to 90 are rows 18 to 48 of the flow, where the message stands. Row 41, checked
    // below, is the last one above the flow.
    EXPECT_TRUE (areaHoldsNear (image, { 16, 60, 160, 30 }, palette::secondaryText, 10));
    EXPECT_EQ (image.getPixelAt (0, 100), palette::divider);
    EXPECT_EQ (image.getPixelAt (100, 41), palette::divider);
}

TEST (LyricsPanel, ThePlayingWordIsWhiteOverItsFoundChip)
{
    LyricsPanel panel;
    fill (panel, wordsOf ({ "stop", "me", "now" }));
    // Word 0 is both found and playing, so its colour shows which state wins. Word 1 is found and
    // current, and word 2 is neither and shows the plain background.
    panel.foundWords = { 0, 1 };
    panel.currentWord = 1;
    panel.playingWord = 0;
    const auto image = snapshotOf (panel);
    const auto chipAt = [&] (int i) { return panel.flow.chipAreas[(size_t) i].toNearestInt() + juce::Point<int> (0, 42); };

    EXPECT_EQ (image.getPixelAt (chipAt (0).getX() + 2, chipAt (0).getCentreY()), palette::bright);
    EXPECT_EQ (image.getPixelAt (chipAt (1).getX() + 2, chipAt (1).getCentreY()), palette::selected) << "the current match";
    EXPECT_EQ (image.getPixelAt (chipAt (2).getX() + 2, chipAt (2).getCentreY()), palette::band) << "no chip";
}

TEST (LyricsPanel, ShowWordScrollsWithEightPixelsToSpare)
{
    std::vector<WordOnNotes> many;
    for (int i = 0; i < 40; ++i)
        many.push_back ({ "Supercalifragilistic", i, i, i * 1.0, i + 0.5 }); // one word a line: line i at y 12 + 26 i
    LyricsPanel panel;
    fill (panel, many, 200, 242); // a 200 px view

    struct Case
    {
        int scrolledTo, word, expected;
    };
    // A word counts as in view with 8 px to spare, but a scroll leaves 12 px. Word 7 ends at 216,
    // so the view moves to 216 + 12 - 200 = 28; word 11 starts at 298 and the view moves to 286.
    const Case cases[] = {
        { 0, 6, 0 },      // y 168 ... 190: 8 px to spare above the bottom (200)
        { 0, 7, 28 },     // y 194 ... 216: its bottom + 12 at the view's bottom
        { 300, 12, 300 }, // y 324: 8 px under the top or more
        { 300, 11, 286 }, // y 298: 12 px under the top
        { 300, 0, 0 },    // y 12: under 13 goes to the very top
    };
    for (const auto& c : cases)
    {
        panel.viewport.setViewPosition (0, c.scrolledTo);
        panel.showWord (c.word);
        EXPECT_EQ (panel.viewport.getViewPositionY(), c.expected) << c.word;
        EXPECT_EQ (panel.shownWord, c.word);
    }

    panel.viewport.setViewPosition (0, 100);
    // The words are numbered 0 to 39, so 40 is one past the end. Both calls must leave the scroll
    // position alone.
    panel.showWord (40);
    panel.showWord (-1);
    EXPECT_EQ (panel.viewport.getViewPositionY(), 100);
}

TEST (LyricsPanel, ClicksOnChipsReportTheirWordAndHoverLightsIt)
{
    LyricsPanel panel;
    fill (panel, wordsOf ({ "stop", "me" }));
    std::vector<int> clicked;
    panel.onWordClicked = [&] (int word) { clicked.push_back (word); };
    const auto chip = panel.flow.chipAreas[1];

    panel.flow.mouseDown (mouseAt (panel.flow, chip.getCentre()));
    // Chips on a line are 2 px apart, so 1 px left of this one belongs to no word and reports
    // nothing.
    panel.flow.mouseDown (mouseAt (panel.flow, { chip.getX() - 1.0f, chip.getCentreY() })); // between chips
    EXPECT_EQ (clicked, (std::vector<int> { 1 }));

    panel.flow.mouseMove (mouseAt (panel.flow, chip.getCentre()));
    EXPECT_EQ (panel.hoveredWord, 1);
    panel.flow.mouseExit (mouseAt (panel.flow, { 0.0f, 0.0f }));
    EXPECT_EQ (panel.hoveredWord, -1);
}
