// The settings sheet's pages: the layout, the mouse, what each row reads
// and writes, the project rows through the callbacks, and the two menus.

#include <gtest/gtest.h>

#include "OnScreen.h"
#include "core/Settings.h"
#include "editor/WidgetTesting.h"
#include "core/Updater.h"
#include "settings/SettingsSheet.h"
#include "ui/Palette.h"
#include "ui/Typefaces.h"

namespace
{
/** The value a key has in the settings file itself, "-" when it has none. */
juce::String stored (const char* key)
{
    // The file is parsed again on each call, so a test sees what has reached the disk and not what
    // the Settings object holds in memory. A file that is absent or unreadable, another root tag
    // and a key that is not there give the same "-", so a failed expectation that shows "-" can
    // mean either that the key was not written or that the file was not.
    const auto xml = juce::parseXML (Settings::instance().settingsFile());
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return "-";
    auto* value = xml->getChildByAttribute ("name", key);
    return value != nullptr && value->hasTagName ("VALUE") ? value->getStringAttribute ("val") : juce::String ("-");
}

// Calls the handlers directly, with no window and no hit test, so it also works on a control of a
// page that is not showing. The control needs its size first: the settings widgets act on a
// release inside their bounds, and one of zero size has no inside. Callers therefore run
// layoutPage() or setBounds() before it.
void clickInside (juce::Component& c)
{
    const auto centre = c.getLocalBounds().getCentre().toFloat();
    c.mouseDown (mouseAt (c, centre));
    c.mouseUp (mouseAt (c, centre));
}

/** The controls a page shows, in row order. */
std::vector<juce::Component*> controlsOf (const SettingsSheet::Page& p)
{
    std::vector<juce::Component*> controls;
    for (const auto& row : p.rows)
        controls.push_back (row.control);
    return controls;
}

// Gives the children in the order the sheet holds them, which the tests compare with controlsOf().
// Equality therefore asks for three things: each control of the page is visible, none of another
// page is, and the controls were added to the sheet in row order. A child's own visible flag is
// read, so the sheet need not be on screen.
std::vector<juce::Component*> visibleControls (SettingsSheet& sheet)
{
    std::vector<juce::Component*> shown;
    for (auto* child : sheet.getChildren())
        if (child->isVisible())
            shown.push_back (child);
    return shown;
}

/** Project callbacks that record what the sheet calls. */
struct FakeProject
{
    // The lambdas hold this object's address, so a FakeProject must outlive the sheet that gets
    // them; the tests declare it before the sheet. Getters leave no entry in calls, which lets a
    // test prove that a refresh wrote nothing. The setters for the bars, tempo, beats and playhead
    // also store their value, so the next refresh reads it back as it would from a real project.
    SettingsSheet::Callbacks callbacks()
    {
        SettingsSheet::Callbacks c;
        c.barsFrom = [this] { return bars; };
        c.setBarsFrom = [this] (int b) { calls.add ("setBarsFrom " + juce::String (b)); bars = b; };
        c.tempo = [this] { return bpm; };
        c.setTempo = [this] (double t) { calls.add ("setTempo " + juce::String (t, 1)); bpm = t; };
        c.beatsPerBar = [this] { return beats; };
        c.setBeatsPerBar = [this] (int b) { calls.add ("setBeatsPerBar " + juce::String (b)); beats = b; };
        c.singingTempo = [this] { return singing; };
        c.forgetProfile = [this] { calls.add ("forgetProfile"); learnt = 0; };
        c.takesLearnt = [this] { return learnt; };
        // Logs the three flags as digits in the order snap, bend, velocity, and stores nothing:
        // "101" is snap on, bend off, velocity on.
        c.setMidiOptions = [this] (bool s, bool b, bool v) { calls.add (juce::String ("setMidiOptions ") + (s ? "1" : "0") + (b ? "1" : "0") + (v ? "1" : "0")); };
        c.followPlayhead = [this] { return follow; };
        c.setFollowPlayhead = [this] (bool on) { calls.add (juce::String ("setFollowPlayhead ") + (on ? "1" : "0")); follow = on; };
        c.barsChanged = [this] { calls.add ("barsChanged"); };
        return c;
    }

    int bars = 0, beats = 0, learnt = 0;
    double bpm = 120.0;
    bool follow = true;
    juce::String singing;
    juce::StringArray calls;
};

/** A device type that offers fixed output names. */
struct FakeDeviceType final : juce::AudioIODeviceType
{
    // Stands in for a sound system, so that the menu tests know the names in advance and need no
    // hardware. Inputs get a name of their own, which would turn up in the result if the sheet
    // asked for the wrong direction. createDevice() gives null, so these types serve for listing
    // and not for opening.
    FakeDeviceType (const juce::String& name, juce::StringArray outputs) : juce::AudioIODeviceType (name), names (std::move (outputs)) {}
    // JUCE wants a scan before the names are read; the counter lets a test see that it happened,
    // and how often.
    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool wantInputs) const override { return wantInputs ? juce::StringArray { "an input" } : names; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return nullptr; }
    juce::StringArray names;
    int scans = 0;
};

/** The items of a menu: text, and whether it is ticked. */
std::vector<std::pair<juce::String, bool>> itemsOf (const juce::PopupMenu& menu)
{
    // The iterator does not enter submenus, so this is the top level of the menu in its shown
    // order.
    std::vector<std::pair<juce::String, bool>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().text, it.getItem().isTicked);
    return items;
}

// The ids are what a menu hands back when an item is chosen, so the tests check them apart from
// the texts: languageChosen() and outputChosen() take such an id, not an index.
std::vector<int> idsOf (const juce::PopupMenu& menu)
{
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        ids.push_back (it.getItem().itemID);
    return ids;
}
} // namespace

TEST (SettingsPages, TheEditorsSizeLaysThePanelTabsCardAndRowsOut)
{
    // The page is a plain field, and writing it moves nothing by itself. It is set before the
    // sheet gets its bounds here, so the layout that follows is that of the Listening page.
    FakeProject project;
    SettingsSheet sheet (project.callbacks());
    sheet.page = SettingsSheet::listeningPage;
    OnScreen screen (sheet, { 0, 0, 1100, 620 }, sheet.paintCount);

    EXPECT_EQ (sheet.pages.size(), 8u);
    EXPECT_EQ (sheet.pages[3].name, "Listening");
    // The panel is centred: (1100 - 660) / 2 = 220 and (620 - 314) / 2 = 153. The close button
    // sits in its top right corner, 220 + 660 - 30 = 850.
    EXPECT_EQ (sheet.panel, juce::Rectangle<float> (220, 153, 660, 314));
    EXPECT_EQ (sheet.closeButton, juce::Rectangle<float> (850, 153, 30, 30));
    // Tabs start 40 px below the panel's top and repeat every 30 px. The divider adds 10 px before
    // tab 6: 193 + 6 * 30 + 10 = 383.
    EXPECT_EQ (sheet.tabBounds (0), juce::Rectangle<float> (220, 193, 149, 28));
    EXPECT_EQ (sheet.tabBounds (6), juce::Rectangle<float> (220, 383, 149, 28)); // "Project", under the divider
    EXPECT_EQ (sheet.tabBounds (7), juce::Rectangle<float> (220, 413, 149, 28));
    // The card starts 18 px right of the 150 px tab column, 220 + 150 + 18 = 388, and keeps the
    // same 18 px on its right, which leaves 660 - 150 - 36 = 474. Its rows are 30 px apart, at
    // 243, 273 and 303, and the note begins 10 px under it, at 201 + 136 + 10 = 347.
    EXPECT_EQ (sheet.content, juce::Rectangle<float> (388, 201, 474, 136));
    EXPECT_EQ (sheet.outputChip.getBounds(), juce::Rectangle<int> (552, 243, 230, 22));
    EXPECT_EQ (sheet.auditionHoldSwitch.getBounds(), juce::Rectangle<int> (552, 273, 54, 22));
    EXPECT_EQ (sheet.levelNumber.getBounds(), juce::Rectangle<int> (552, 303, 110, 22));
    EXPECT_EQ (sheet.noteBounds(), juce::Rectangle<int> (390, 347, 470, 34));
    // The label is 30 px high and the control 22, so the label starts 4 px higher to share the
    // control's middle, y = 254.
    EXPECT_EQ (sheet.pages[3].rows[0].labelBounds, juce::Rectangle<float> (398, 243 - 4, 140, 30));
    EXPECT_EQ (visibleControls (sheet), controlsOf (sheet.pages[3]));
    EXPECT_EQ (sheet.outputChip.getTooltip(), sheet.pages[3].rows[0].tooltip);

    // Painted: the dimmed editor, the panel, the shown tab's accent bar, the card.
    sheet.repaint();
    screen.flush();
    const auto image = snapshotOf (sheet, palette::windowBackground);
    EXPECT_TRUE (near (image.getPixelAt (40, 40), palette::windowBackground.interpolatedWith (juce::Colours::black, 0.4f), 3));
    EXPECT_EQ (image.getPixelAt (300, 460), juce::Colour (0xff161616)); // the tab column
    // x = 220 is the leftmost pixel column of the panel, where the accent bar of the shown tab
    // runs.
    EXPECT_EQ (image.getPixelAt (220, sheet.tabBounds (3).toNearestInt().getCentreY()), palette::accent);
    EXPECT_EQ (image.getPixelAt (500, 220), juce::Colour (0xff141414)); // the card's heading strip
    EXPECT_TRUE (areaHoldsNear (image, { 390, 243, 148, 30 }, palette::text, 40)) << "the label \"Output\"";
}

TEST (SettingsPages, NarrowAndTinySheetsShrinkThePanelOrShowNoControl)
{
    // No callback is set here, so the sheet also has to lay out and paint without a project behind
    // it.
    SettingsSheet sheet ({});
    sheet.setBounds (0, 0, 600, 620);
    // The panel keeps 20 px free on each side: 600 - 40 = 560, below its usual 660. The tab column
    // and the card's margins keep their widths, so the card takes the whole loss: 560 - 150 - 36 =
    // 374.
    EXPECT_EQ (sheet.panel.getWidth(), 560.0f);
    EXPECT_EQ (sheet.panel.getX(), 20.0f);
    EXPECT_EQ (sheet.content.getWidth(), 560.0f - 150.0f - 36.0f);
    EXPECT_EQ (visibleControls (sheet), controlsOf (sheet.pages[0]));

    // Taking 20 px from both sides leaves exactly nothing at 40 and a negative size at 20 and 10,
    // once for the width and once for the height. Both cases must hide the controls, which would
    // otherwise stay where the previous layout put them.
    for (const auto& size : { juce::Rectangle<int> (0, 0, 40, 620), { 0, 0, 20, 620 }, { 0, 0, 1100, 40 }, { 0, 0, 1100, 10 } })
    {
        sheet.setBounds (size);
        EXPECT_TRUE (visibleControls (sheet).empty()) << size.toString();
        EXPECT_NO_THROW (snapshotOf (sheet)) << size.toString(); // paints only the dimming
    }

    // A short sheet clips the panel to its height less 40.
    sheet.setBounds (0, 0, 1100, 200);
    // The width is back at 660 after the empty layouts above, so a collapsed sheet recovers as
    // soon as it gets room again.
    EXPECT_EQ (sheet.panel, juce::Rectangle<float> (220, 20, 660, 160));
}

TEST (SettingsPages, ATabShowsItsControlsOnlyAndAClickOutsideThePanelCloses)
{
    SettingsSheet sheet ({});
    OnScreen screen (sheet, { 0, 0, 1100, 620 }, sheet.paintCount);
    int closes = 0;
    sheet.onClose = [&] { ++closes; };

    for (int i = 0; i < (int) sheet.pages.size(); ++i)
    {
        // Tabs act on the press, unlike the widgets in the rows, which act on the release; no
        // mouseUp is needed here.
        const auto tab = sheet.tabBounds (i);
        sheet.mouseMove (mouseAt (sheet, tab.getCentre()));
        EXPECT_EQ (sheet.hover, i);
        sheet.mouseDown (mouseAt (sheet, { tab.getX() + 148.5f, tab.getBottom() - 0.5f })); // the tab's last pixel
        EXPECT_EQ (sheet.page, i);
        EXPECT_EQ (visibleControls (sheet), controlsOf (sheet.pages[(size_t) i])) << i;
    }
    // A new size runs the layout again, which must not bring back the controls of the pages
    // visited before.
    sheet.setBounds (sheet.getBounds().withSize (900, 700));
    EXPECT_EQ (visibleControls (sheet), controlsOf (sheet.pages.back())) << "resized: still one page";

    // A tab is 149 px wide and its column 150, so 149.5 falls in the last column of pixels, beside
    // tab 1. Had it counted as that tab, the page would be 1 and not 7 below.
    sheet.mouseDown (mouseAt (sheet, { sheet.panel.getX() + 149.5f, sheet.tabBounds (1).getCentreY() })); // right of the tabs
    sheet.mouseDown (mouseAt (sheet, sheet.content.getBottomRight() + juce::Point<float> (0.0f, 40.0f)));
    sheet.mouseDown (mouseAt (sheet, sheet.panel.getTopLeft() + juce::Point<float> (50.0f, 10.0f))); // the title strip
    EXPECT_EQ (closes, 0);
    EXPECT_EQ (sheet.page, 7);

    sheet.mouseMove (mouseAt (sheet, sheet.closeButton.getCentre()));
    EXPECT_EQ (sheet.hover, SettingsSheet::closeHover);
    sheet.mouseMove (mouseAt (sheet, { 5.0f, 5.0f }));
    // -1 stands for nothing under the mouse; tabs use their index from 0 and the close button
    // closeHover.
    EXPECT_EQ (sheet.hover, -1);
    sheet.mouseDown (mouseAt (sheet, sheet.closeButton.getCentre()));
    EXPECT_EQ (closes, 1);
    sheet.mouseDown (mouseAt (sheet, { 5.0f, 5.0f })); // the dimmed editor
    EXPECT_EQ (closes, 2);
}

TEST (SettingsPages, EveryGlobalRowWritesItsKeyToTheFile)
{
    FakeProject project;
    SettingsSheet sheet (project.callbacks());
    sheet.setBounds (0, 0, 1100, 620);
    // Loads the stored values into the controls, since the loop over the switches begins by
    // comparing the two.
    sheet.refresh();

    // The loop counts in sheet.page itself, because layoutPage() works on that page. Without this
    // pass the controls of the other pages would have no size, and a click at their centre would
    // miss.
    for (sheet.page = 0; sheet.page < (int) sheet.pages.size(); ++sheet.page)
        sheet.layoutPage(); // every control gets its size

    using Member = settingsui::Switch SettingsSheet::*;
    // Pointers to members, so that one table serves both this sheet and the second one that reads
    // the values back at the end.
    const std::pair<Member, const char*> switches[] = {
        { &SettingsSheet::wordsSwitch, "words" },           { &SettingsSheet::midiSnapSwitch, "midiSnap" },
        { &SettingsSheet::midiBendSwitch, "midiBend" },     { &SettingsSheet::midiVelocitySwitch, "midiVelocity" },
        { &SettingsSheet::midiTempoMapSwitch, "midiTempoMap" }, { &SettingsSheet::newSpectrumSwitch, "newSpectrum" },
        { &SettingsSheet::newFollowSwitch, "newFollow" },   { &SettingsSheet::auditionHoldSwitch, "auditionHold" },
        { &SettingsSheet::allLanesSwitch, "allLanes" },     { &SettingsSheet::learnProfileSwitch, "learnProfile" },
        { &SettingsSheet::embedTakeSwitch, "embedTake" },   { &SettingsSheet::checkUpdatesSwitch, "checkUpdates" },
    };
    // Each switch is compared with its state before the click, so the test does not depend on what
    // the defaults are.
    for (const auto& [member, key] : switches)
    {
        const bool before = Settings::instance().getBool (key);
        EXPECT_EQ ((sheet.*member).on, before) << key;
        clickInside (sheet.*member);
        EXPECT_EQ (stored (key), before ? "0" : "1") << key;
    }
    // Each of the three MIDI option clicks sends the full set of flags with one digit changed.
    // From 001, snap gives 101, bend 111, and velocity, which was on, 110. The other switches add
    // a single call between them, barsChanged; the rest concern no project callback.
    EXPECT_EQ (project.calls, (juce::StringArray { "setMidiOptions 101", "setMidiOptions 111", "setMidiOptions 110", "barsChanged" }));

    sheet.scaleChoice.mouseUp (mouseAt (sheet.scaleChoice, { 150.0f, 11.0f }));
    EXPECT_EQ (stored ("newScaleFromKey"), "1");
    // The second segment has index 1 but stores "0": the key says whether all cores are used, and
    // that is the first segment.
    sheet.renderCoresChoice.mouseUp (mouseAt (sheet.renderCoresChoice, { 150.0f, 11.0f }));
    EXPECT_EQ (stored ("renderAllCores"), "0");
    // y = 15 is in the lower half of the 22 px control, so this is one step down, from 0 to -1 dB.
    // The shown text has the typographic minus sign U+2212, not a hyphen.
    sheet.levelNumber.mouseUp (mouseAt (sheet.levelNumber, { 100.0f, 15.0f }));
    EXPECT_EQ (stored ("auditionDb").getDoubleValue(), -1.0);
    EXPECT_EQ (sheet.levelNumber.text(), juce::String::fromUTF8 ("\u22121.0 dB"));

    // Menu ids count from 1, so 4 is the entry at index 3.
    sheet.languageChosen (4);
    EXPECT_EQ (stored ("language"), "de");
    EXPECT_EQ (sheet.languageChip.text, "Deutsch");
    // Id 1 is the system default and the names follow from 2, so id 3 is names[1], "Card B". The
    // names are passed along because the id means nothing without the list the menu was built
    // from.
    sheet.outputChosen ({ "Card A", "Card B" }, 3);
    EXPECT_EQ (stored ("outputDevice"), "Card B");
    EXPECT_EQ (sheet.outputChip.text, "Card B");
    sheet.outputChosen ({ "Card A", "Card B" }, 1);
    EXPECT_EQ (stored ("outputDevice"), "");
    EXPECT_EQ (sheet.outputChip.text, "System default");

    // The sheet reads back what it wrote.
    SettingsSheet again ({});
    // The global rows come from Settings and need no callback, so a sheet without a project can
    // check them.
    again.refresh();
    for (const auto& [member, key] : switches)
        EXPECT_EQ ((again.*member).on, stored (key) == "1") << key;
    EXPECT_EQ (again.scaleChoice.selected, 1);
    EXPECT_EQ (again.renderCoresChoice.selected, 1);
    EXPECT_EQ (again.levelNumber.value, -1.0);
}

TEST (SettingsPages, StoredValuesAControlCannotShowAreShownAsTheyActAndKept)
{
    auto& s = Settings::instance();
    // Each value lies outside what its control offers: 12 dB is above the limit of 6, "sv" is not
    // in the language list, and the card is in no list given below. The project adds 5 beats,
    // which has no segment, and 25 BPM, under the limit of 30.
    s.set ("auditionDb", "12");
    s.set ("language", "sv");
    s.set ("outputDevice", "A card long gone");
    FakeProject project;
    project.beats = 5;
    project.bpm = 25.0;
    SettingsSheet sheet (project.callbacks());
    sheet.refresh();

    EXPECT_EQ (sheet.levelNumber.text(), "+6.0 dB");
    EXPECT_EQ (sheet.languageChip.text, "sv");
    EXPECT_EQ (sheet.outputChip.text, "A card long gone");
    EXPECT_EQ (sheet.beatsPerBarChoice.selected, 0) << "5 beats: Auto";
    EXPECT_EQ (sheet.tempoNumber.text(), "30.0 BPM");
    // A tick on another item would claim a choice the user did not make, so an unknown value
    // leaves the menu without one.
    for (const auto& [text, ticked] : itemsOf (sheet.languageMenu()))
        EXPECT_FALSE (ticked) << text;
    for (const auto& [text, ticked] : itemsOf (sheet.outputMenu ({ "Card A" })))
        EXPECT_FALSE (ticked) << text;

    // (Processors play it at +6 dB: ProcessorLifecycle.KeepsAStoredAuditionLevelWithinItsRange.)
    EXPECT_EQ (stored ("auditionDb"), "12");
    EXPECT_EQ (stored ("language"), "sv");
    // The clamped values stay in the controls. Were a refresh to write them back, opening the
    // sheet would replace the user's setting with the limit.
    EXPECT_TRUE (project.calls.isEmpty());

    // A Number keeps its old value when given one that is not finite, and would still read +6.0 dB
    // from the refresh above. The 0.0 dB shows that the sheet puts the default in its place.
    s.set ("auditionDb", "nan");
    project.bars = 7; // no such bar source: no segment lit, the tempo off
    sheet.refresh();
    EXPECT_EQ (sheet.levelNumber.text(), "0.0 dB") << "as played: the default";
    EXPECT_EQ (sheet.barsFromChoice.selected, 7);
    EXPECT_TRUE (sheet.tempoNumber.disabled);
    // The sheet had no bounds in this test, so the control needs a size before it can be drawn.
    // The strip searched lies above the segments' text and runs over the full width, so a lit
    // segment anywhere would be found by its fill.
    sheet.barsFromChoice.setSize (230, 22);
    EXPECT_FALSE (areaHoldsNear (snapshotOf (sheet.barsFromChoice), { 0, 3, 230, 4 }, juce::Colour (0xff3a3a3a), 4));
    // The Settings object outlives this sheet, so the unusable level is replaced before the test
    // ends.
    s.set ("auditionDb", 0.0);
}

TEST (SettingsPages, TheProjectRowsGoThroughTheCallbacks)
{
    FakeProject project;
    project.bpm = 97.0;
    SettingsSheet sheet (project.callbacks());
    sheet.refresh();
    // The project starts with bar source 0, and the tempo can be edited only with source 2, Fixed.
    // Until then it still shows the project's tempo.
    EXPECT_TRUE (sheet.tempoNumber.disabled);
    EXPECT_EQ (sheet.tempoNumber.text(), "97.0 BPM");

    // The segments stand for Auto, 2, 3, 4 and 6 beats. Other counts, also negative ones, fall
    // back to index 0.
    for (const auto& [beats, index] : { std::pair { 0, 0 }, { -3, 0 }, { 2, 1 }, { 3, 2 }, { 4, 3 }, { 6, 4 }, { 5, 0 }, { 8, 0 } })
    {
        project.beats = beats;
        sheet.refresh();
        EXPECT_EQ (sheet.beatsPerBarChoice.selected, index) << beats;
    }
    EXPECT_TRUE (project.calls.isEmpty()) << "refresh only reads";

    sheet.page = 6;
    sheet.setBounds (0, 0, 1100, 620);
    sheet.barsFromChoice.mouseUp (mouseAt (sheet.barsFromChoice, { 200.0f, 11.0f })); // Fixed
    EXPECT_FALSE (sheet.tempoNumber.disabled);
    // The value is set before barsChanged is called, so whoever redraws the bars on that call
    // already reads the new source.
    EXPECT_EQ (project.calls, (juce::StringArray { "setBarsFrom 2", "barsChanged" }));

    project.calls.clear();
    sheet.tempoNumber.mouseUp (mouseAt (sheet.tempoNumber, { 100.0f, 5.0f }));
    // Five segments share 230 px, 46 each, so the clicks at 5, 51, 97 and 143 hit indexes 0 to 3.
    // Index 0 is still selected from the last refresh, with 8 beats, and stays silent; the others
    // send 2, 3 and 4.
    for (int i = 0; i < 4; ++i)
        sheet.beatsPerBarChoice.mouseUp (mouseAt (sheet.beatsPerBarChoice, { 46.0f * (float) i + 5.0f, 11.0f }));
    // Following the playhead does not change the bars, so no barsChanged comes after it in the
    // list.
    sheet.followPlayheadSwitch.mouseUp (mouseAt (sheet.followPlayheadSwitch, { 5.0f, 5.0f }));
    sheet.barsFromChoice.mouseUp (mouseAt (sheet.barsFromChoice, { 100.0f, 11.0f })); // Singing
    EXPECT_TRUE (sheet.tempoNumber.disabled);
    EXPECT_EQ (project.calls, (juce::StringArray { "setTempo 98.0", "barsChanged", "setBeatsPerBar 2", "barsChanged", "setBeatsPerBar 3",
                                                   "barsChanged", "setBeatsPerBar 4", "barsChanged", "setFollowPlayhead 0",
                                                   "setBarsFrom 1", "barsChanged" }))
        << "the first segment was selected: one call less";
    EXPECT_EQ (project.beats, 4);

    // Forget with nothing learnt calls nothing; with takes learnt it forgets and reads again.
    project.calls.clear();
    sheet.page = 4;
    // Gives the Forget button its size; clickInside() would miss it otherwise, and the empty list
    // of calls would prove nothing.
    sheet.layoutPage();
    clickInside (sheet.forgetChip);
    EXPECT_TRUE (project.calls.isEmpty());
    const auto& voice = sheet.pages[4];
    EXPECT_EQ (sheet.noteOf (voice), "The dotted \"you, usually\" line in the lanes: nothing learnt yet.");
    project.learnt = 1;
    sheet.refresh();
    EXPECT_EQ (sheet.noteOf (voice), "The dotted \"you, usually\" line in the lanes: 1 take learnt.");
    project.learnt = 3;
    sheet.refresh();
    EXPECT_TRUE (sheet.noteOf (voice).endsWith ("3 takes learnt."));
    // The callback sets learnt to 0 and the test does not refresh, so the text below can change
    // only if the click itself reads the project again.
    clickInside (sheet.forgetChip);
    EXPECT_EQ (project.calls, juce::StringArray { "forgetProfile" });
    EXPECT_EQ (sheet.learntText, "nothing learnt yet");

    // The project page's note says what the singing gave, when it gave anything.
    const auto& projectPage = sheet.pages[6];
    EXPECT_EQ (sheet.noteOf (projectPage), projectPage.note);
    project.singing = "92.5 BPM, 4/4";
    sheet.refresh();
    EXPECT_EQ (sheet.noteOf (projectPage), "Read from the singing: 92.5 BPM, 4/4. " + projectPage.note);
}

TEST (SettingsPages, TheLanguageMenuTicksTheStoredCodeAndStoresTheChoice)
{
    Settings::instance().set ("language", "ja");
    SettingsSheet sheet ({});
    sheet.refresh();
    EXPECT_EQ (sheet.languageChip.text, juce::String::fromUTF8 ("日本語"));

    const auto menu = sheet.languageMenu();
    EXPECT_EQ (idsOf (menu), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }));
    const auto items = itemsOf (menu);
    // Stops the test on a different count, because the loop indexes languages() by the menu's
    // items.
    ASSERT_EQ (items.size(), SettingsSheet::languages().size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        EXPECT_EQ (items[i].first, SettingsSheet::languages()[i].name);
        // "ja" is at index 8, which makes its id 9.
        EXPECT_EQ (items[i].second, i == 8) << i;
    }

    // The ticked item again writes and reads again; a dismissed menu is no item.
    sheet.languageChip.setText ("stale");
    sheet.languageChosen (9);
    EXPECT_EQ (stored ("language"), "ja");
    EXPECT_EQ (sheet.languageChip.text, juce::String::fromUTF8 ("日本語"));
    // JUCE reports a dismissed menu as 0, which is why the ids start at 1. 11 is one past the last
    // of the ten entries; both must leave the stored code alone.
    sheet.languageChosen (0);
    sheet.languageChosen (11);
    EXPECT_EQ (stored ("language"), "ja");
}

TEST (SettingsPages, TheOutputMenuListsEachDeviceNameOnce)
{
    // The array owns the two types. The plain pointers are kept to read the scan counters and stay
    // valid as long as the array does.
    juce::OwnedArray<juce::AudioIODeviceType> types;
    auto* alsa = new FakeDeviceType ("ALSA", { "Built-in", "USB Card", "Built-in" });
    auto* jack = new FakeDeviceType ("JACK", { "system", "USB Card", "usb card" });
    types.add (alsa);
    types.add (jack);
    const auto names = SettingsSheet::uniqueOutputNames (types);
    // Repeats are dropped within one type ("Built-in") and across types ("USB Card"), and the
    // first occurrence sets the order. The comparison minds case, so "usb card" stays as a name of
    // its own.
    EXPECT_EQ (names, (juce::StringArray { "Built-in", "USB Card", "system", "usb card" }));
    EXPECT_EQ (alsa->scans, 1);
    EXPECT_EQ (jack->scans, 1);

    Settings::instance().set ("outputDevice", "system");
    SettingsSheet sheet ({});
    const auto menu = sheet.outputMenu (names);
    EXPECT_EQ (idsOf (menu), (std::vector<int> { 1, 2, 3, 4, 5 }));
    // The tick needs an exact match: "system" gets it and "System default" does not.
    EXPECT_EQ (itemsOf (menu), (std::vector<std::pair<juce::String, bool>> {
                                   { "System default", false }, { "Built-in", false }, { "USB Card", false }, { "system", true }, { "usb card", false } }));
    Settings::instance().set ("outputDevice", "");
    EXPECT_TRUE (itemsOf (sheet.outputMenu (names))[0].second);

    // The build's own device types, with no sound card: a list, never a crash.
    const auto found = SettingsSheet::outputDeviceNames();
    // indexOf() gives the first match, so a name found at its own index has no earlier copy. With
    // no devices the loop does not run and the menu holds the system default alone, hence the + 1.
    for (int i = 0; i < found.size(); ++i)
        EXPECT_EQ (found.indexOf (found[i]), i) << found[i];
    EXPECT_EQ (itemsOf (sheet.outputMenu (found)).size(), (size_t) found.size() + 1);
}

TEST (SettingsPages, TheLastPageNamesTheMakersAddresses)
{
    SettingsSheet sheet ({});
    const auto& about = sheet.pages.back();
    // Fixes the order of the rows, which the tooltip checks below rely on: the update check comes
    // first, the email button second.
    EXPECT_EQ (about.rows[0].control, &sheet.checkUpdatesSwitch);
    EXPECT_FALSE (SettingsSheet::webAddress().contains ("://"));
    // The address comes from webAddress() and is not repeated here, so the tooltip and the
    // function cannot drift apart unnoticed.
    EXPECT_TRUE (about.rows[0].tooltip.startsWith ("Once a day, ask " + SettingsSheet::webAddress() + " whether a new version is out"));
    EXPECT_EQ (about.rows[1].tooltip, "Write to " + SettingsSheet::supportAddress());
    EXPECT_EQ (sheet.emailChip.text, juce::String::fromUTF8 ("Email\u2026"));
    // Written out as text, so a new version number has to be entered here too.
    EXPECT_EQ (Updater::runningVersion(), "1.0.0");
}

TEST (SettingsPages, TheLanguageNamesAndKeySignsDrawGlyphsNotBoxes)
{
    // The embedded faces lack these: the system's fallback faces draw them.
    const auto draw = [] (const juce::String& text)
    {
        // A software image keeps its pixels in memory, where differing() can read them, and starts
        // fully transparent, so the alpha shows just what the text drew.
        juce::Image image (juce::Image::ARGB, 60, 30, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (mediumFont (16.0f));
        g.drawText (text, image.getBounds(), juce::Justification::centred, false);
        return image;
    };
    const auto differing = [] (const juce::Image& a, const juce::Image& b)
    {
        // Dividing alpha by 64 leaves four levels, so small changes in edge smoothing mostly do
        // not count: 70 and 120 are both level 1, while 0 and 255 differ.
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                n += a.getPixelAt (x, y).getAlpha() / 64 != b.getPixelAt (x, y).getAlpha() / 64 ? 1 : 0;
        return n;
    };
    // Serves as the picture of a missing glyph. A character has to differ from it and from the
    // blank image too, since a face could also draw nothing at all.
    const auto missing = draw (juce::String::charToString ((juce::juce_wchar) 0x10fffd)); // no face has it
    const auto blank = draw ({});
    // One character at a time, so that a missing one cannot hide behind its neighbours in a word.
    for (const auto* text : { "日", "本", "語", "한", "국", "어", "⌘", "⇧", "⌥" })
    {
        const auto image = draw (juce::String::fromUTF8 (text));
        EXPECT_GT (differing (image, blank), 10) << text;
        EXPECT_GT (differing (image, missing), 10) << text;
    }
}
