/*
 * Checks that a refresh of the settings sheet takes what the given callbacks return and copes with
 * those left unset, and that the help card paints inside its shadow margin. The sheet tests fill
 * the controls by hand, call refresh() and read the controls' fields; the card test lays out a
 * text, takes a snapshot and looks at single pixels.
 */
#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "settings/HelpCard.h"
#include "settings/SettingsSheet.h"
#include "ui/Palette.h"

TEST (SettingsSheet, RefreshReadsTheSetCallbacksAndLeavesTheRest)
{
    SettingsSheet::Callbacks callbacks;
    callbacks.barsFrom = [] { return 2; };
    callbacks.singingTempo = [] { return juce::String ("92.5 BPM, 4/4"); };
    callbacks.takesLearnt = [] { return 3; };
    // Bar source 2 comes from a getter while the tempo has none, so the tempo field is enabled by
    // the one and keeps its own value for want of the other.
    SettingsSheet sheet (std::move (callbacks));
    sheet.tempoNumber.setValue (97.0); // as shown before: no getter to replace it

    sheet.refresh();
    EXPECT_EQ (sheet.barsFromChoice.selected, 2);
    EXPECT_FALSE (sheet.tempoNumber.disabled);
    EXPECT_DOUBLE_EQ (sheet.tempoNumber.value, 97.0);
    EXPECT_EQ (sheet.singingTempo, "92.5 BPM, 4/4");
    EXPECT_EQ (sheet.learntText, "3 takes learnt");

    SettingsSheet bare ({});
    bare.singingTempo = "120 BPM, 4/4";
    bare.refresh(); // unset: no takes learnt, no tempo heard, the project rows as made
    EXPECT_EQ (bare.learntText, "nothing learnt yet");
    EXPECT_TRUE (bare.singingTempo.isEmpty());
    EXPECT_EQ (bare.barsFromChoice.selected, 0);
    EXPECT_EQ (bare.beatsPerBarChoice.selected, 0);
    EXPECT_FALSE (bare.followPlayheadSwitch.on);
    EXPECT_TRUE (bare.tempoNumber.disabled);
}

TEST (HelpCard, DrawsItsCardInsideTheShadowMargin)
{
    HelpCard card;
    card.setSize (200, 100);
    juce::AttributedString text;
    text.append ("Tone", juce::Font (juce::FontOptions (14.0f)), palette::bright);
    // 152 is the card's width less 24 px on each side, where the text starts.
    card.layout.createLayout (text, 152.0f);

    const auto image = snapshotOf (card);
    EXPECT_EQ (image.getPixelAt (100, 80), palette::card);
    EXPECT_TRUE (near (image.getPixelAt (12, 50), palette::outline, 24));
    EXPECT_NE (image.getPixelAt (5, 50), palette::card); // the margin holds only the shadow
    EXPECT_TRUE (areaHolds (image, { 24, 24, 60, 20 }, palette::bright));
    // Both begin as true, so the result can come only from the call.
    bool clicks = true, childClicks = true;
    card.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);
}
