// The track tabs (their widths from their texts, the hover ids, the clicks
// and the fills of each state) and the mix panel (its size, its rows and
// their level texts).

#include <gtest/gtest.h>

#include "editor/WidgetTesting.h"
#include "noteeditor/MixPanel.h"
#include "noteeditor/TrackTabs.h"
#include "ui/Typefaces.h"

#include <cmath>

namespace
{
// Gives each index from 0 to 3 its own fixed address, so tracks can be told apart without building
// a processor. The pointer must not be dereferenced, as only an int lies behind it.
VelmoraVocalProcessor* fakeTrack (int i)
{
    static int tags[4];
    return reinterpret_cast<VelmoraVocalProcessor*> (&tags[i]); // only compared
}

/** Three tabs, the second shown, in a 900 x 34 strip. */
struct Tabs : ::testing::Test
{
    // Every callback adds a line to said, so a test can compare one list for which calls came, in
    // which order and with what arguments. The contents set no hintText, which leaves the pill
    // with its own wording.
    Tabs()
    {
        tabs.setSize (900, 34);
        TrackTabs::Contents c;
        c.tabs = { { fakeTrack (0), "Lead vocal", "" }, { fakeTrack (1), "Double", "muted" }, { fakeTrack (2), "Third", "" } };
        c.shown = fakeTrack (1);
        c.standalone = true;
        tabs.setContents (c);
        tabs.onSelectTrack = [this] (VelmoraVocalProcessor* t) { said.add ("select " + juce::String (index (t))); };
        tabs.onTrackMenu = [this] (VelmoraVocalProcessor* t) { said.add ("menu " + juce::String (index (t))); };
        tabs.onOtherTracks = [this] (bool show) { said.add (show ? "others on" : "others off"); };
        tabs.onSolo = [this] (bool on) { said.add (on ? "solo on" : "solo off"); };
        tabs.onMix = [this] (juce::Rectangle<int> r) { said.add ("mix " + r.toString()); };
    }

    // Turns a pointer back into its fakeTrack number. A pointer that is none of them gives -1, so
    // a wrong track shows up in the compared text instead of passing unnoticed.
    static int index (VelmoraVocalProcessor* t)
    {
        for (int i = 0; i < 4; ++i)
            if (t == fakeTrack (i))
                return i;
        return -1;
    }

    // Sends the press alone, with no release: the tabs act on mouseDown.
    void click (juce::Point<int> at, bool right = false)
    {
        const auto mods = right ? juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)
                                : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        tabs.mouseDown (mouseAt (tabs, at.toFloat(), mods));
    }

    TrackTabs tabs;
    juce::StringArray said;
};

// Rounds up to whole pixels. Each text is rounded by itself before the paddings are added, so a
// tab with a name and a state adds two rounded widths.
int widthOf (const juce::Font& f, const juce::String& text)
{
    return (int) std::ceil (textWidth (f, text));
}
} // namespace

TEST_F (Tabs, TabsAreAsWideAsTheirTextsAndTheButtonsSitAtTheRight)
{
    tabs.layOut();
    ASSERT_EQ (tabs.tabAreas.size(), 3u);
    // A tab is its text plus 26 px of padding. A state text adds its own width and an 8 px gap,
    // and neighbouring tabs stand 4 px apart, starting at x = 16.
    const int first = widthOf (mediumFont (12.0f), "Lead vocal") + 26;
    const int second = widthOf (mediumFont (12.0f), "Double") + widthOf (regularFont (10.5f), "muted") + 8 + 26;
    EXPECT_EQ (tabs.tabAreas[0], juce::Rectangle<int> (16, 4, first, 25));
    EXPECT_EQ (tabs.tabAreas[1], juce::Rectangle<int> (16 + first + 4, 4, second, 25));
    EXPECT_EQ (tabs.tabAreas[2].getX(), 16 + first + 4 + second + 4);

    // The buttons are placed from the right: the pill ends 16 px before the edge, at x = 884, then
    // come Solo and Mix, each 8 px further left. A wider pill therefore pushes both of them left.
    const int pill = widthOf (regularFont (11.5f), "Other tracks shown") + 30;
    EXPECT_EQ (tabs.pillArea, juce::Rectangle<int> (900 - 16 - pill, 4, pill, 25));
    const int solo = widthOf (regularFont (11.5f), "Solo") + 22;
    EXPECT_EQ (tabs.soloArea, juce::Rectangle<int> (tabs.pillArea.getX() - 8 - solo, 4, solo, 25));
    EXPECT_EQ (tabs.mixArea.getRight(), tabs.soloArea.getX() - 8);

    // The pill's text and Solo's change the widths.
    auto c = tabs.contents;
    c.hintText = "Lead vocal behind";
    c.soloShown = true;
    // No layOut call follows, because new contents lay the strip out again by themselves.
    tabs.setContents (c);
    EXPECT_EQ (tabs.pillArea.getWidth(), widthOf (regularFont (11.5f), "Lead vocal behind") + 30);
    EXPECT_EQ (tabs.soloArea.getWidth(), widthOf (regularFont (11.5f), "Solo on: the others are quiet") + 22);
}

TEST_F (Tabs, ClicksAndHoverFindTheirItems)
{
    tabs.layOut();
    const auto centreOf = [] (juce::Rectangle<int> r) { return r.getCentre(); };
    click (centreOf (tabs.tabAreas[0]));
    click (centreOf (tabs.tabAreas[1])); // the current tab: nothing
    // The right button opens the menu on the current tab too, where a left click is ignored.
    click (centreOf (tabs.tabAreas[1]), true);
    click (tabs.tabAreas[2].getTopLeft());
    click (tabs.tabAreas[2].getBottomRight()); // right and bottom edges are outside
    click (centreOf (tabs.pillArea));
    click (centreOf (tabs.soloArea));
    click (centreOf (tabs.mixArea));
    // Eight presses leave six entries: the left click on the current tab and the one on the corner
    // add none. The pill and Solo report the state being asked for, not the present one, and Mix
    // passes on its own area.
    EXPECT_EQ (said, juce::StringArray ("select 0", "menu 1", "select 2", "others off", "solo on", "mix " + tabs.mixArea.toString()));

    // A tab's hover id is its index, the buttons have the fixed ids 1000 to 1002, and -1 means
    // nothing is hovered. The point (4, 2) is left of the first tab and above its top.
    const std::pair<juce::Point<int>, int> hovers[] { { centreOf (tabs.tabAreas[2]), 2 }, { centreOf (tabs.pillArea), 1000 },
                                                      { centreOf (tabs.soloArea), 1001 }, { centreOf (tabs.mixArea), 1002 },
                                                      { { 4, 2 }, -1 } };
    for (const auto& [at, id] : hovers)
    {
        tabs.mouseMove (mouseAt (tabs, at.toFloat()));
        EXPECT_EQ (tabs.hover, id) << at.toString();
    }
}

TEST_F (Tabs, ThePluginHasNoMixAndAClickThereDoesNothing)
{
    tabs.layOut();
    // The spot is kept before the contents change, since mixArea is empty afterwards and would no
    // longer tell where the button stood.
    const auto where = tabs.mixArea.getCentre();
    auto c = tabs.contents;
    c.standalone = false;
    tabs.setContents (c);
    EXPECT_TRUE (tabs.mixArea.isEmpty());
    click (where);
    EXPECT_TRUE (said.isEmpty());
    EXPECT_FALSE (areaHolds (snapshotOf (tabs), { where.x - 4, 6, 8, 20 }, juce::Colour (0xff404040)));
}

TEST_F (Tabs, PaintTheFillsOfEachState)
{
    // Reads a point 5 px in and 3 px down from the corner, which shows the fill and not the
    // outline that is read at the area's left edge further down.
    const auto px = [] (const juce::Image& image, juce::Rectangle<int> r) { return argbAt (image, r.getX() + 5, r.getY() + 3); };
    auto image = snapshotOf (tabs);
    EXPECT_EQ (argbAt (image, 2, 2), 0xff181818u);
    EXPECT_EQ (argbAt (image, 2, 33), 0xff2b2b2bu);
    EXPECT_EQ (px (image, tabs.tabAreas[1]), 0xff3a3a3au); // the current tab
    EXPECT_EQ (px (image, tabs.tabAreas[0]), 0xff181818u);
    // The current tab's light underline is looked for in its lowest 2 px, leaving out 10 px at
    // either end.
    EXPECT_TRUE (areaHolds (image, tabs.tabAreas[1].withTop (tabs.tabAreas[1].getBottom() - 2).reduced (10, 0), juce::Colour (0xffeeeeee)));
    EXPECT_EQ (px (image, tabs.pillArea), 0xff181818u);
    EXPECT_EQ (px (image, tabs.soloArea), 0xff181818u);
    EXPECT_EQ (argbAt (image, tabs.soloArea.getX(), tabs.soloArea.getCentreY()), 0xff404040u); // Solo's outline
    EXPECT_EQ (argbAt (image, tabs.mixArea.getX(), tabs.mixArea.getCentreY()), 0xff404040u);
    const auto dot = juce::Point<int> (tabs.pillArea.getX() + 14, tabs.pillArea.getCentreY());
    // The dot is the clay colour at 0.8 over the background: red goes from 24 towards 210 and ends
    // near 173. The tolerance of 3 takes up rounding.
    EXPECT_TRUE (near (image.getPixelAt (dot.x, dot.y), juce::Colour (0xff181818).interpolatedWith (juce::Colour (0xffd2cab8), 0.8f), 3));

    // Hovered: the pill, Solo and Mix fill; Solo on fills light.
    for (const int item : { 0, 1000, 1002 })
    {
        // The id is set directly, so the painting is checked apart from the hit testing of
        // mouseMove.
        tabs.hover = item;
        image = snapshotOf (tabs);
        const auto area = item == 0 ? tabs.tabAreas[0] : item == 1000 ? tabs.pillArea : tabs.mixArea;
        EXPECT_EQ (px (image, area), 0xff282828u) << item;
    }
    tabs.hover = 1001;
    EXPECT_EQ (px (snapshotOf (tabs), tabs.soloArea), 0xff282828u);

    auto c = tabs.contents;
    c.soloShown = true;
    c.otherTracksShown = false;
    tabs.setContents (c);
    // Without this, Solo would still count as hovered from the step above while its "on" fill is
    // read.
    tabs.hover = -1;
    image = snapshotOf (tabs);
    EXPECT_EQ (px (image, tabs.soloArea), 0xffeeeeeeu);
    EXPECT_TRUE (near (image.getPixelAt (tabs.pillArea.getX() + 14, tabs.pillArea.getCentreY()), juce::Colour (0xff181818), 2))
        << "an outlined dot is hollow";
    // The ring is sought in a one pixel column 4 px left of the dot's centre. The wide tolerance
    // allows for its smoothed edge.
    EXPECT_TRUE (areaHoldsNear (image, { tabs.pillArea.getX() + 10, tabs.pillArea.getCentreY() - 4, 1, 8 }, juce::Colour (0xff666666), 30));
}

TEST (MixPanel, LevelTexts)
{
    // The level texts use the typographic minus sign, not the ASCII hyphen, so a plain "-" would
    // not match.
    const juce::String minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    // Near the bottom the text drops its decimal: -29.75 already reads as 30 dB, while -29.5 keeps
    // its half. Values that round to zero carry no sign, from either side, and a plus is written
    // out above it.
    const std::pair<double, juce::String> cases[] {
        { -30.0, minus + "30 dB" },  { -29.75, minus + "30 dB" }, { -29.5, minus + "29.5 dB" },
        { 0.0, "0.0 dB" },           { 0.04, "0.0 dB" },          { -0.04, "0.0 dB" },
        { 3.0, "+3.0 dB" },          { -6.5, minus + "6.5 dB" },
    };
    for (const auto& [db, text] : cases)
        EXPECT_EQ (mixLevelText (db), text) << db;
}

TEST (MixPanel, ThreeRowsMakeA300By176PanelWhoseRowsReport)
{
    MixPanel panel ({ { fakeTrack (0), "Lead", 0.0f, false }, { fakeTrack (1), "Double", -6.0f, true }, { fakeTrack (2), "Third", 3.0f, false } });
    EXPECT_EQ (panel.getWidth(), 300);
    // Three rows of 52 px with 10 px above and below: 3 * 52 + 20 = 176. The second row thus
    // starts at 10 + 52 = 62.
    EXPECT_EQ (panel.getHeight(), 176);
    panel.resized();
    ASSERT_EQ (panel.rows.size(), 3u);
    EXPECT_EQ (panel.rows[1]->getBounds(), juce::Rectangle<int> (10, 62, 280, 52));
    auto& row = *panel.rows[1];
    EXPECT_EQ (row.mute.getBounds(), juce::Rectangle<int> (224, 19, 56, 26));
    EXPECT_EQ (row.level.getBounds(), juce::Rectangle<int> (0, 0, 216, 40));
    EXPECT_EQ (row.level.label, "Double");
    EXPECT_EQ (row.level.valueText(), juce::String::fromUTF8 ("\xe2\x88\x92") + "6.0 dB");
    EXPECT_TRUE (row.mute.getToggleState());
    EXPECT_EQ (row.mute.getTooltip(), "This track quiet in the app (the session keeps it)");

    std::vector<std::pair<int, float>> levels;
    std::vector<std::pair<int, bool>> mutes;
    panel.onLevel = [&] (VelmoraVocalProcessor* t, float db) { levels.emplace_back (Tabs::index (t), db); };
    panel.onMute = [&] (VelmoraVocalProcessor* t, bool m) { mutes.emplace_back (Tabs::index (t), m); };
    // Below the range: the value is held at -30, and that is what the callback and the text give,
    // not -40.
    row.level.setValue (-40.0, true);
    row.mute.triggerClick();
    // triggerClick only posts a message, so the click arrives once the message loop has run.
    // Without this wait mutes would still be empty.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (levels, (std::vector<std::pair<int, float>> { { 1, -30.0f } }));
    // The track began muted, so one click reports false. Comparing the whole list also proves that
    // there was just one report.
    EXPECT_EQ (mutes, (std::vector<std::pair<int, bool>> { { 1, false } }));
    EXPECT_EQ (row.level.valueText(), juce::String::fromUTF8 ("\xe2\x88\x92") + "30 dB");

    const auto image = snapshotOf (panel);
    // The point lies in the 10 px margin, outside the rows, so it shows the panel's own
    // background.
    EXPECT_EQ (argbAt (image, 3, 3), 0xff2a2a2au);
}
