// The menus around the roll: the scale menu and the scale editor it opens,
// the harmony note menu, a tab's track menu with its rename alert, the menu
// of the tracks drawn behind the notes, the mix panel, and a track removed
// while all of them still hold it.

#include "../OnScreen.h"
#include "../PumpUntil.h"
#include "SungTakes.h"
#include "editor/WidgetTesting.h"
#include "persistence/WavExport.h"
#include "noteeditor/MixPanel.h"
#include "noteeditor/ScaleEditor.h"
#include "retune/NotePlan.h"
#include "retune/ScaleCodes.h"
#include "retune/TargetPitchCurve.h"

#include <cmath>

namespace
{
/** Each item as "id text", with " [x]" when ticked and " [off]" when disabled. */
juce::StringArray itemsOf (const juce::PopupMenu& menu)
{
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Ids of zero or less are left out, so an item with only a text and an action reads as its
        // bare text, such as "Move left [off]".
        items.add (item.isSeparator ? "---"
                   : item.isSectionHeader ? "[" + item.text + "]"
                                          : (item.itemID > 0 ? juce::String (item.itemID) + " " : juce::String())
                                                + item.text + (item.isTicked ? " [x]" : "") + (item.isEnabled ? "" : " [off]"));
    }
    return items;
}

/** The actions of every item of menu, in order. */
std::vector<std::function<void()>> actionsOf (const juce::PopupMenu& menu)
{
    std::vector<std::function<void()>> actions;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().action)
            actions.push_back (it.getItem().action);
    return actions;
}

/** Runs the action of the item whose text is text. */
bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    // An item without an action is passed over even when its text matches, and whether the item is
    // enabled plays no part.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
        {
            it.getItem().action();
            return true;
        }
    return false;
}

/** The modal alert on screen, if one is. */
juce::AlertWindow* openAlert()
{
    // Index 0 is the topmost modal component. The cast gives null both when nothing is modal and
    // when the modal component is of another kind.
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    return dynamic_cast<juce::AlertWindow*> (modal);
}

/** The component a call-out box shows, as a T (null when it is not one). */
template <typename T>
T* contentOf (juce::CallOutBox& box)
{
    for (auto* child : box.getChildren())
        if (auto* t = dynamic_cast<T*> (child))
            return t;
    return nullptr;
}

const juce::String ellipsis = juce::String::fromUTF8 ("\xe2\x80\xa6");

/** A standalone main track with two extra tracks and its window. */
struct TrackMenus : ::testing::Test
{
    // The members are built before this body runs, so the editor opens on p alone and the two
    // extra tracks join afterwards.
    TrackMenus()
    {
        forgiveXErrors();
        for (const char* name : { "Second", "Third" })
        {
            auto child = std::make_unique<VelmoraVocalProcessor>();
            child->standalone = true;
            child->isChild = true;
            child->trackName = name;
            // Noted before the move, which leaves child null. p.extraTracks owns the track, so an
            // entry here must not be followed once its track is removed.
            children.push_back (child.get());
            p.extraTracks.push_back (std::move (child));
        }
        p.trackName = "First";
        editor->stopTimer();
    }
    ~TrackMenus() override
    {
        // A test that stopped at a failed ASSERT can leave its alert open. An alert told to exit
        // no longer counts as modal, so the loop ends.
        while (auto* alert = openAlert())
            alert->exitModalState (0);
        // The condition is never true: this only pumps messages for a while, so that the alerts'
        // asynchronous answers arrive while the editor still exists.
        pumpUntil ([] { return false; }, 20);
        editor.reset();
    }

    static void giveTake (VelmoraVocalProcessor& track, std::shared_ptr<AnalysisResult> r)
    {
        publishOn (track, r);
        track.adoptAnalysis();
        track.retuner->setAnalysisAndEdits (r, {});
    }

    ShownMessages messages;
    MainProcessor p;
    std::vector<VelmoraVocalProcessor*> children;
    std::unique_ptr<VelmoraVocalEditor> editor = std::make_unique<VelmoraVocalEditor> (p);
};
} // namespace

TEST_F (TrackMenus, TheScaleMenuListsTheKeysTheTakesKeyAndSixteenOtherInstances)
{
    auto& e = *editor;
    // Codes 0 to 11 are the major keys from C and 12 to 23 the minor ones, so 14 is 12 + 2, D
    // minor. Its menu id is 100 + 14 = 114.
    p.userKey = 14;
    const auto items = itemsOf (e.scaleMenu (e.scaleMenuChoices ({})));
    EXPECT_EQ (items[0], "[Pull the notes onto]");
    EXPECT_EQ (items[1], "1 Every semitone (chromatic)");
    EXPECT_EQ (items[2], "---") << "a take without a key has no key item";
    EXPECT_EQ (items[3], "3 Edit the scale" + ellipsis + "  (notes in, out, left as sung)");
    EXPECT_EQ (items[4], "[Major]");
    EXPECT_EQ (items[5], "100 C major");
    EXPECT_EQ (items[17], "[Minor]");
    EXPECT_EQ (items[18], "112 C minor");
    EXPECT_EQ (items[20], "114 D minor [x]") << "the third item under Minor";
    // Four lines at the top, two headers and 24 keys make thirty.
    EXPECT_EQ (items.size(), 30);

    auto take = sungTake ({ sungNote (0.0, 0.5, 57) });
    // Key 9 in minor has the code 12 + 9 = 21, which userKey is given below, so the take's own
    // item gets the tick.
    take->key = { 9, true, true };
    giveTake (p, take);
    std::vector<LinkInstance> others;
    // Seventeen others, one more than the menu lists. The index doubles as the scale code, so
    // entry 1 has the id 301 and the key C# major.
    for (int i = 0; i < 17; ++i)
        others.push_back ({ i == 0 ? juce::String() : "Track " + juce::String (i), i });
    p.userKey = 21;
    const auto choices = e.scaleMenuChoices (others);
    const auto withKey = itemsOf (e.scaleMenu (choices));
    EXPECT_EQ (withKey[1], "1 Every semitone (chromatic)");
    EXPECT_EQ (withKey[2], "2 The take's key: A minor [x]");
    EXPECT_EQ (withKey[3], "300 Like another track: C major");
    EXPECT_EQ (withKey[4], "301 Like Track 1: C# major");
    int likes = 0;
    for (const auto& item : withKey)
        likes += item.fromFirstOccurrenceOf (" ", false, false).startsWith ("Like ") ? 1 : 0;
    EXPECT_EQ (likes, 16);

    // The choices, by id.
    const std::pair<int, int> chosen[] { { 1, -1 }, { 2, 21 }, { 305, 5 }, { 316, 5 }, { 107, 7 }, { 123, 23 }, { 0, 23 } };
    // The order counts, as two cases expect the key left by the one before. 305 is the entry at
    // index 5, with code 5; 316 would be the seventeenth, which is not listed, so 5 stays. 0 is a
    // menu closed without a pick, so 23 stays. 107 and 123 are 100 plus the code.
    for (const auto& [id, code] : chosen)
    {
        e.scaleMenuChosen (id, choices);
        EXPECT_EQ (p.userKey.load(), code) << id;
    }

    // A choice made after another track was shown is dropped.
    e.selectTrack (children[0]);
    // These choices were made while p was shown. Had the pick still gone to p, its 23 would have
    // turned into -1.
    e.scaleMenuChosen (1, choices);
    EXPECT_EQ (children[0]->userKey.load(), -1);
    EXPECT_EQ (p.userKey.load(), 23);
}

TEST_F (TrackMenus, TheScaleEditorChangesTheShownTracksScaleAtEveryClick)
{
    auto& e = *editor;
    p.userKey = 21;
    auto scaleEditor = e.makeScaleEditor();
    scaleEditor->resized();
    const auto g = scaleEditor->keyBounds (7).getCentre().withY (120);
    // A minor holds G, so the key starts In. The first click takes it Out, the second leaves it as
    // sung.
    scaleEditor->mouseDown (mouseAt (*scaleEditor, g.toFloat()));
    int in = 0, left = 0;
    // Splits the stored code into two masks with one bit per key, counted from C, so bit 7 is G.
    scaleMasks (p.userKey.load(), in, left);
    EXPECT_EQ (in, scaleEditor->inMask);
    EXPECT_EQ ((in >> 7) & 1, 0) << "G went Out";
    scaleEditor->mouseDown (mouseAt (*scaleEditor, g.toFloat()));
    scaleMasks (p.userKey.load(), in, left);
    EXPECT_EQ ((left >> 7) & 1, 1) << "G left as sung";
    saveScreenshot (scaleEditor->createComponentSnapshot (scaleEditor->getLocalBounds()), "scale-editor.png");

    // Once another track is shown, the editor's clicks are dropped.
    const int before = p.userKey.load();
    e.selectTrack (children[0]);
    scaleEditor->startChromatic();
    EXPECT_EQ (p.userKey.load(), before);
    EXPECT_EQ (children[0]->userKey.load(), -1);

    // The editor opens in a call-out box from the menu's item 3.
    e.selectTrack (&p);
    OnScreen screen (e, { 0, 0, 1100, 700 });
    e.scaleMenuChosen (3, e.scaleMenuChoices ({}));
    ASSERT_NE (e.openCallOut, nullptr);
    EXPECT_NE (contentOf<ScaleEditor> (*e.openCallOut), nullptr);
    e.openCallOut->dismiss();
    // dismiss() does not delete the box at once. The wait lets it go before screen does at the end
    // of the test.
    pumpUntil ([&e] { return e.openCallOut == nullptr; }, 2000);
}

TEST (ScaleWithEveryKeyOut, LeavesTheNotesAsSungInTheViewAndTheRender)
{
    // The mask flag with no key bits set: a custom scale in which no key is in and none is left as
    // sung.
    const int allOut = kScaleMaskBit;
    NoteEdit edit;
    edit.correction = 1.0;
    edit.scale = allOut;
    // Full correction is asked for, but there is no key to move towards, so it comes to 0 and
    // snapToScale returns its input.
    EXPECT_EQ (edit.correctionCents (60.3), 0.0) << "the roll draws the note where it was sung";
    EXPECT_EQ (snapToScale (60.3, allOut), 60.3);

    auto take = sungTake ({ sungNote (0.0, 0.5, 60) });
    // 0.3 of a semitone above C, so a pull onto C would show as 30 cents, about 1.7 percent in
    // frequency.
    take->notes[0].pitch = 60.3;
    std::vector<double> sungHz;
    // Voiced frames get the steady frequency of pitch 60.3, 440 * 2^(-8.7 / 12) or about 266.2 Hz;
    // unvoiced frames get 0.
    for (auto& f : take->f0.write())
        sungHz.push_back (f > 0.0f ? 440.0 * std::pow (2.0, (60.3 - 69.0) / 12.0) : 0.0);
    for (const bool hard : { false, true })
    {
        edit.hardTune = hard;
        std::vector<double> target, keep;
        std::vector<char> changed;
        targetPitchCurveOf (sungHz, notesAsEdited (*take, { { 0, edit } }, nullptr), target, changed, keep);
        ASSERT_EQ (target.size(), sungHz.size());
        // The size is asserted first because this loop indexes both vectors. The tolerance of 1e-4
        // is about 0.17 cents, far below a 30 cent pull.
        for (size_t i = 5; i < 45; ++i)
            EXPECT_NEAR (target[i], sungHz[i], sungHz[i] * 1e-4) << "frame " << i << (hard ? " hard" : "");
    }
}

TEST_F (TrackMenus, TheHarmonyNoteMenuSetsBringsBackOrTakesOutOneNote)
{
    auto& e = *editor;
    giveTake (p, sungTake ({ sungNote (0.0, 0.4, 60), sungNote (0.5, 0.4, 62) }));
    HarmonyVoice voice;
    // Intervals count scale steps from the sung note, so a third is 2 and a fifth is 4.
    voice.interval = 2;
    {
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.harmonies = { voice };
    }
    EXPECT_EQ (e.harmonyNoteMenu (1, 0).getNumItems(), 0) << "no such voice";

    const auto menu = e.harmonyNoteMenu (0, 1);
    const auto items = itemsOf (menu);
    EXPECT_EQ (items[0], "3rd above [x]");
    EXPECT_EQ (items[items.size() - 2], "Back to 3rd above");
    EXPECT_EQ (items[items.size() - 1], "Take this note out");
    ASSERT_TRUE (choose (menu, "5th above"));
    EXPECT_EQ (e.harmonyStep (0, 1), 4);
    // A menu shows the state at the moment it was built, so each check builds a new one. Only this
    // note's step has changed; the voice's interval stays 2, which "Back to 3rd above" returns to.
    EXPECT_EQ (itemsOf (e.harmonyNoteMenu (0, 1))[4], "5th above [x]");
    ASSERT_TRUE (choose (e.harmonyNoteMenu (0, 1), "Back to 3rd above"));
    EXPECT_EQ (e.harmonyStep (0, 1), 2);
    ASSERT_TRUE (choose (e.harmonyNoteMenu (0, 1), "Take this note out"));
    EXPECT_FALSE (voicesOf (p)[0].removed.empty());

    // A menu whose voice went is stale.
    const auto stale = e.harmonyNoteMenu (0, 0);
    {
        // The block ends before the actions run: std::mutex is not recursive, so an action taking
        // stateLock on this thread would otherwise hang.
        const std::lock_guard<std::mutex> lock (p.stateLock);
        p.harmonies.clear();
    }
    // Comparing the history's size also catches an action that changes no voice but still adds a
    // step.
    const auto steps = p.history.size();
    for (auto& action : actionsOf (stale))
        action();
    EXPECT_EQ (p.history.size(), steps);
    EXPECT_TRUE (voicesOf (p).empty());
}

TEST_F (TrackMenus, TheTrackMenuOffersWhatEachTrackCanDo)
{
    auto& e = *editor;
    const auto rename = "Rename" + ellipsis;
    // The owner keeps the first place, so it has neither move. The first extra track cannot pass
    // it, and the last has nothing to its right.
    EXPECT_EQ (itemsOf (e.trackMenu (&p)), juce::StringArray (rename, "Move left [off]", "Move right [off]", "---", "Remove this track"));
    EXPECT_EQ (itemsOf (e.trackMenu (children[0])), juce::StringArray (rename, "Move left [off]", "Move right", "---", "Remove this track"));
    EXPECT_EQ (itemsOf (e.trackMenu (children[1])), juce::StringArray (rename, "Move left", "Move right [off]", "---", "Remove this track"));
    VelmoraVocalProcessor unlisted;
    EXPECT_EQ (e.trackMenu (&unlisted).getNumItems(), 0);

    ASSERT_TRUE (choose (e.trackMenu (children[1]), "Move left"));
    // children keeps the order of creation, so after the move children[1] stands at place 1 and
    // children[0] at place 2.
    EXPECT_EQ (e.tracks(), (std::vector<VelmoraVocalProcessor*> { &p, children[1], children[0] }));
    EXPECT_EQ (e.trackTabs.contents.tabs[1].name, "Third");

    // Removing the shown extra track shows the owning track first.
    auto* third = children[1];
    e.selectTrack (third);
    ASSERT_TRUE (choose (e.trackMenu (third), "Remove this track"));
    EXPECT_EQ (e.shown, &p);
    EXPECT_EQ (e.tracks(), (std::vector<VelmoraVocalProcessor*> { &p, children[0] }));

    // The owning track with an extra track whose file is gone stays as it is.
    children[0]->takeFilePath = freshFolder ("TrackMenus gone").getChildFile ("gone.wav").getFullPathName();
    // The action does run, hence the true result; the track count and the name show that nothing
    // was removed.
    ASSERT_TRUE (choose (e.trackMenu (&p), "Remove this track"));
    EXPECT_EQ (e.tracks().size(), 2u);
    EXPECT_EQ (p.trackName, "First");
}

TEST (TrackMenusPlugin, ThePluginHasNoTrackMenuAndNoMix)
{
    forgiveXErrors();
    // Neither has standalone set, unlike the fixture's tracks. The empty menu holds for the shown
    // track and for another one.
    VelmoraVocalProcessor a, b;
    VelmoraVocalEditor e (a);
    e.stopTimer();
    EXPECT_EQ (e.trackMenu (&a).getNumItems(), 0);
    EXPECT_EQ (e.trackMenu (&b).getNumItems(), 0);
    e.refreshTrackTabs();
    EXPECT_FALSE (e.trackTabs.contents.standalone);
}

TEST_F (TrackMenus, TheFirstExtraTrackTakesTheOwnersPlace)
{
    auto& e = *editor;
    auto* extra = p.addTrack (writeStereoWav ("TrackMenus Promoted.wav", 44100.0, 22050).getFullPathName(), nullptr);
    ASSERT_NE (extra, nullptr);
    // Only the added track has a file: make it the first.
    p.moveTrack (extra, -2);
    ASSERT_EQ (p.extraTracks.front().get(), extra);
    extra->trackName = "Promoted";
    extra->trackLevelDb = -4.5f;
    extra->trackMuted = true;
    e.selectTrack (extra);

    ASSERT_TRUE (choose (e.trackMenu (&p), "Remove this track"));
    // p stays, as the window was built on it. It takes over the extra track's name, level, mute
    // and file, and that track leaves the list.
    EXPECT_EQ (e.shown, &p);
    EXPECT_EQ (p.trackName, "Promoted");
    EXPECT_EQ (p.trackLevelDb.load(), -4.5f);
    EXPECT_TRUE (p.trackMuted.load());
    EXPECT_EQ (juce::File (p.takeFilePath).getFileName(), "TrackMenus Promoted.wav");
    // Third comes before Second, the reverse of the order they were added in. This fits a move
    // that makes the two tracks trade places instead of shifting those between.
    EXPECT_EQ (e.tracks(), (std::vector<VelmoraVocalProcessor*> { &p, children[1], children[0] }));
    EXPECT_EQ (e.trackTabs.contents.tabs[0].name, "Promoted");
}

TEST_F (TrackMenus, TheRenameAlertStoresTheTrimmedName)
{
    auto& e = *editor;
    OnScreen screen (e, { 0, 0, 1100, 700 });
    const std::pair<juce::String, juce::String> typed[] { { "  Lead vocal \t", "Lead vocal" }, { "   ", "" } };
    // Both entries rename the same track, so the second alert opens on "Lead vocal". White space
    // at the ends goes, and a name of spaces only becomes empty.
    for (const auto& [text, stored] : typed)
    {
        e.openRenameDialog (children[0]);
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Rename the track");
        auto* field = alert->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        EXPECT_EQ (field->getText(), e.trackName (*children[0], 1));
        field->setText (text);
        // 1 accepts the alert; 0, used further down, cancels it.
        alert->exitModalState (1);
        pumpUntil ([&] { return openAlert() == nullptr && children[0]->trackName == stored; }, 5000); // the answer comes asynchronously
        EXPECT_EQ (children[0]->trackName, stored);
    }
    EXPECT_EQ (e.trackTabs.contents.tabs[1].name, "Track 2") << "an empty name gives the place's name";

    // Cancel keeps the name.
    e.openRenameDialog (children[1]);
    openAlert()->getTextEditor ("name")->setText ("Other");
    openAlert()->exitModalState (0);
    pumpUntil ([] { return openAlert() == nullptr; }, 5000);
    pumpUntil ([] { return false; }, 100); // an answer would come asynchronously
    EXPECT_EQ (children[1]->trackName, "Third");
}

TEST_F (TrackMenus, ThePillTogglesWithTwoTracksAndOpensTheMenuWithThree)
{
    auto& e = *editor;
    // The cast gives the braced list a single element type, as &p is a MainProcessor*.
    for (auto* t : { (VelmoraVocalProcessor*) &p, children[0], children[1] })
        giveTake (*t, sungTake ({ sungNote (0.0, 0.5, 60) }));

    // Nothing has been chosen yet, so the first other track has the tick.
    const auto items = itemsOf (e.otherTracksMenu());
    EXPECT_EQ (items, juce::StringArray ({ "[Behind this track's notes]", "Nothing", "Second [x]", "Third", "Every other track" }));
    ASSERT_TRUE (choose (e.otherTracksMenu(), "Third"));
    EXPECT_EQ (e.chosenLead, children[1]);
    EXPECT_EQ (e.leadTrack(), children[1]);
    EXPECT_EQ (e.trackTabs.contents.hintText, "Third behind");
    ASSERT_TRUE (choose (e.otherTracksMenu(), "Every other track"));
    EXPECT_TRUE (e.allOthersBehind);
    EXPECT_EQ (itemsOf (e.otherTracksMenu()).joinIntoString ("|"),
               "[Behind this track's notes]|Nothing|Second|Third|Every other track [x]");
    ASSERT_TRUE (choose (e.otherTracksMenu(), "Nothing"));
    EXPECT_FALSE (e.otherTracksShown);
    EXPECT_EQ (itemsOf (e.otherTracksMenu())[1], "Nothing [x]");

    // Two tracks: the pill toggles at once, without a menu.
    p.removeTrack (children[1]);
    // Only p and children[0] are left. The flag passed in becomes otherTracksShown, which
    // "Nothing" had set to false.
    e.showOtherTracksMenu (true);
    EXPECT_TRUE (e.otherTracksShown);
    e.showOtherTracksMenu (false);
    EXPECT_FALSE (e.otherTracksShown);
    EXPECT_EQ (e.trackTabs.contents.hintText, "");
}

TEST_F (TrackMenus, TheMixPanelHasARowPerTrackThatWritesItsLevelAndMute)
{
    auto& e = *editor;
    // Set before the panel is made, so that the new row shows it. Row 0 is p, row 1 children[0]
    // and row 2 children[1].
    children[0]->trackLevelDb = 3.0f;
    auto panel = e.makeMixPanel();
    EXPECT_EQ (panel->getWidth(), 300);
    EXPECT_EQ (panel->getHeight(), 176);
    ASSERT_EQ (panel->rows.size(), 3u);
    EXPECT_EQ (panel->rows[1]->level.label, "Second");
    EXPECT_EQ (panel->rows[1]->level.valueText(), "+3.0 dB");
    EXPECT_EQ (panel->rows[0]->level.valueText(), "0.0 dB");
    // The slider clamps -50 to -30, and with true as the second argument the clamped value reaches
    // the track.
    panel->rows[2]->level.setValue (-50.0, true);
    EXPECT_EQ (children[1]->trackLevelDb.load(), -30.0f);
    EXPECT_EQ (panel->rows[2]->level.valueText(), juce::String::fromUTF8 ("\xe2\x88\x92") + "30 dB");
    panel->onMute (children[1], true);
    EXPECT_TRUE (children[1]->trackMuted.load());

    // In the call-out box over three tabs.
    OnScreen screen (e, { 0, 0, 1100, 700 });
    e.refreshTrackTabs();
    // The timer is stopped, so the test lays the tabs out itself before it looks for the mix area
    // to click.
    e.trackTabs.layOut();
    ASSERT_FALSE (e.trackTabs.mixArea.isEmpty());
    e.trackTabs.mouseDown (mouseAt (e.trackTabs, e.trackTabs.mixArea.getCentre().toFloat(),
                                    juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    ASSERT_NE (e.openCallOut, nullptr);
    screen.flush();
    // A second panel, made for the box; the test still holds the first one.
    auto* shownPanel = contentOf<MixPanel> (*e.openCallOut);
    ASSERT_NE (shownPanel, nullptr);
    EXPECT_EQ (shownPanel->getHeight(), 176);
    const auto shot = e.createComponentSnapshot (e.getLocalBounds());
    saveScreenshot (shot, "tabs-and-mix.png");
    e.openCallOut->dismiss();
    pumpUntil ([&e] { return e.openCallOut == nullptr; }, 2000);
}

// A track removed while everything holds it: shown, auditioned, the lead,
// drawn behind, in an open mix panel, with every menu and the rename alert
// still open on it. Every late callback then finds it gone (run under the
// address sanitizer, a use of the freed track fails).
TEST_F (TrackMenus, ARemovedTrackIsForgottenByEveryLateCallback)
{
    auto& e = *editor;
    OnScreen screen (e, { 0, 0, 1100, 700 });
    for (auto* t : { (VelmoraVocalProcessor*) &p, children[0], children[1] })
        giveTake (*t, sungTake ({ sungNote (0.0, 0.5, 60) }));
    auto* gone = children[0];
    HarmonyVoice voice;
    {
        const std::lock_guard<std::mutex> lock (gone->stateLock);
        gone->harmonies = { voice };
    }

    e.selectTrack (children[1]);
    e.selectTrack (gone);
    e.auditioned = gone;
    e.chosenLead = gone;
    e.refreshHarmonies();
    // The menus, the scale choices and the scale editor are made while gone is shown, so that each
    // of them is tied to it.
    const auto trackMenu = e.trackMenu (gone);
    const auto harmonyMenu = e.harmonyNoteMenu (0, 0);
    const auto scaleChoices = e.scaleMenuChoices ({ { "Other", 4 } });
    auto scaleEditor = e.makeScaleEditor();
    e.selectTrack (&p);
    e.chosenLead = gone;
    e.refreshOtherTracks();
    ASSERT_FALSE (e.noteView.otherNotes.empty());
    const auto otherMenu = e.otherTracksMenu();
    const auto leadMenu = e.leadMenu();
    // This panel stays in the test's hands and keeps its row for gone. The one opened next sits in
    // the call-out box, which has to close.
    auto keptPanel = e.makeMixPanel();
    e.showMixPanel ({ 10, 10, 40, 20 });
    ASSERT_NE (e.openCallOut, nullptr);
    e.openRenameDialog (gone);
    ASSERT_NE (openAlert(), nullptr);
    // Shown and auditioned once more, so the removal also has to bring the window back to p.
    e.selectTrack (gone);
    e.auditioned = gone;
    e.refreshHarmonies();
    ASSERT_EQ (e.lastHarmonyTrack, gone);

    p.removeTrack (gone); // as the track menu's "Remove this track" does once the owner is shown
    // From here on gone is only compared as an address, never followed.
    EXPECT_EQ (e.shown, &p);
    EXPECT_EQ (e.auditioned, nullptr);
    EXPECT_EQ (e.chosenLead, nullptr);
    EXPECT_NE (e.lastHarmonyTrack, gone);
    EXPECT_EQ (e.trackViews.count (gone), 0u);
    EXPECT_EQ (e.tracks(), (std::vector<VelmoraVocalProcessor*> { &p, children[1] }));
    for (const auto& n : e.noteView.otherNotes)
        EXPECT_NE (n.track, gone);
    for (const auto& tab : e.trackTabs.contents.tabs)
        EXPECT_NE (tab.track, gone);

    // Every late callback.
    for (const auto* menu : { &trackMenu, &harmonyMenu, &otherMenu, &leadMenu })
        for (auto& action : actionsOf (*menu))
            action();
    e.scaleMenuChosen (300, scaleChoices);
    scaleEditor->startChromatic();
    // The row for gone must write nowhere, while those of p and children[1] still set -12 dB.
    // triggerClick() posts its click, so it arrives in the pump below.
    for (auto& row : keptPanel->rows)
    {
        row->level.setValue (-12.0, true);
        row->mute.triggerClick();
    }
    openAlert()->getTextEditor ("name")->setText ("Renamed");
    // Accepts a rename whose track is gone. The names checked below show that it did not land on
    // another track.
    openAlert()->exitModalState (1);
    pumpUntil ([&e] { return openAlert() == nullptr && e.openCallOut == nullptr; }, 2000);
    EXPECT_EQ (e.openCallOut, nullptr) << "the mix panel closed";
    EXPECT_EQ (e.tracks(), (std::vector<VelmoraVocalProcessor*> { &p, children[1] }));
    EXPECT_EQ (p.trackName, "First");
    EXPECT_EQ (children[1]->trackName, "Third");
    EXPECT_EQ (p.trackLevelDb.load(), -12.0f) << "the rows of listed tracks still write";
}
