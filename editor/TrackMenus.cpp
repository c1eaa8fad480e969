// The menus of the track tabs and what they open: a tab's menu in the
// standalone program (rename, move, remove, and the first extra track taking
// the owning track's place), the menu of the tracks drawn behind the notes,
// and the mix panel of "Mix". Each menu is built when it opens; its items
// keep their track's id and act only while the editor exists and the track
// is still one of its tracks. Message thread.

#include "editor/VelmoraVocalEditor.h"

#include "noteeditor/MixPanel.h"
#include "processor/VelmoraVocalProcessor.h"

namespace
{
/** True when track is one of owner's extra tracks. */
bool isExtraTrackOf (const VelmoraVocalProcessor& owner, const VelmoraVocalProcessor* track)
{
    // Compares addresses without dereferencing track. The owner itself is not in its own list, so
    // it answers false for the owning track.
    return std::any_of (owner.extraTracks.begin(), owner.extraTracks.end(), [track] (const auto& t) { return t.get() == track; });
}

juce::PopupMenu::Item menuItem (const juce::String& text, bool enabled, bool ticked, std::function<void()> action)
{
    juce::PopupMenu::Item item (text);
    item.setEnabled (enabled);
    item.setTicked (ticked);
    item.setAction (std::move (action));
    return item;
}
} // namespace

juce::PopupMenu VelmoraVocalEditor::trackMenu (VelmoraVocalProcessor* track)
{
    juce::PopupMenu menu;
    const auto list = tracks();
    const auto found = std::find (list.begin(), list.end(), track);
    // An empty menu is the answer for a plugin instance or a track no longer listed; showTrackMenu
    // then opens nothing.
    if (! processor.standalone || found == list.end())
        return menu;
    const auto i = (size_t) (found - list.begin());
    const bool extra = isExtraTrackOf (processor, track);

    menu.addItem (menuItem (juce::String::fromUTF8 ("Rename\xe2\x80\xa6"), true, false,
                            whileListed (track, [] (VelmoraVocalEditor& e, VelmoraVocalProcessor& t) { e.openRenameDialog (&t); })));
    // Index 1 is the leftmost place an extra track can be moved to. With three tracks listed, the
    // extra at index 1 can go only right and the one at index 2 only left.
    menu.addItem (menuItem ("Move left", extra && i > 1, false,
                            whileListed (track, [] (VelmoraVocalEditor& e, VelmoraVocalProcessor& t) { e.moveExtraTrack (&t, -1); })));
    menu.addItem (menuItem ("Move right", extra && i + 1 < list.size(), false,
                            whileListed (track, [] (VelmoraVocalEditor& e, VelmoraVocalProcessor& t) { e.moveExtraTrack (&t, 1); })));
    if (extra)
    {
        menu.addSeparator();
        menu.addItem (menuItem ("Remove this track", true, false,
                                whileListed (track, [] (VelmoraVocalEditor& e, VelmoraVocalProcessor& t) { e.removeExtraTrack (&t); })));
    }
    else if (track == &processor && ! processor.extraTracks.empty())
    {
        menu.addSeparator();
        menu.addItem (menuItem ("Remove this track", true, false,
                                whileListed (track, [] (VelmoraVocalEditor& e, VelmoraVocalProcessor&) { e.promoteFirstExtraTrack(); })));
    }
    return menu;
}

void VelmoraVocalEditor::showTrackMenu (VelmoraVocalProcessor* track)
{
    auto menu = trackMenu (track);
    if (menu.getNumItems() == 0)
        return;
    menu.setLookAndFeel (&look);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void VelmoraVocalEditor::openRenameDialog (VelmoraVocalProcessor* track)
{
    const auto list = tracks();
    // The position found is also the number trackName gets for the text first shown in the field.
    const auto found = std::find (list.begin(), list.end(), track);
    if (found == list.end())
        return;

    auto* alert = new juce::AlertWindow ("Rename the track", {}, juce::MessageBoxIconType::NoIcon, this);
    alert->setLookAndFeel (&look);
    alert->addTextEditor ("name", trackName (*track, (int) (found - list.begin())));
    alert->addButton ("Rename", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The last argument makes the window delete itself once dismissed. The callback runs before
    // that, so the alert is still alive when renameAnswered reads it; result is 1 for Rename and 0
    // for Cancel. The SafePointer turns null if the editor goes first.
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<VelmoraVocalEditor> (this), track, alert] (int result) {
                                renameAnswered (safe, track, *alert, result);
                            }),
                            true);
}

void VelmoraVocalEditor::moveExtraTrack (VelmoraVocalProcessor* track, int offset)
{
    processor.moveTrack (track, offset);
    refreshTrackTabs();
}

void VelmoraVocalEditor::removeExtraTrack (VelmoraVocalProcessor* track)
{
    if (! isExtraTrackOf (processor, track))
        return;
    // The editor must leave the track before it is destroyed, since shown is a plain pointer.
    if (track == shown)
        selectTrack (&processor);
    processor.removeTrack (track); // its teardown reaches instanceRemoved
}

void VelmoraVocalEditor::promoteFirstExtraTrack()
{
    if (processor.extraTracks.empty())
        return;
    // Borrowed from the owner's list: first may be used until removeTrack below destroys it.
    auto* first = processor.extraTracks.front().get();
    if (first == shown)
        selectTrack (&processor);
    // A view kept for the owning track holds the result and selection of the take about to be
    // replaced, so it must not be restored later.
    trackViews.erase (&processor);

    const juce::File file (first->takeFilePath);
    if (! processor.standalone || first->takeFilePath.isEmpty() || ! file.existsAsFile())
        return;

    // State, name, level and mute are copied out before the take is opened. A refusal by
    // openTakeWithState returns before the extra track is touched, so it stays in the list.
    juce::MemoryBlock state;
    first->getStateInformation (state);
    const auto name = first->trackName;
    const float level = first->trackLevelDb.load();
    const bool muted = first->trackMuted.load();
    if (! processor.openTakeWithState (first->takeFilePath, state.getData(), (int) state.getSize()))
        return;

    processor.trackName = name;
    processor.trackLevelDb.store (level);
    processor.trackMuted.store (muted);
    processor.clearHistory();
    // Removed only now that the owning track holds its take and settings.
    processor.removeTrack (first);
    // selectTrack would return at once here, the shown track being the same object with a new
    // take. Clearing lastSeenAnalysis and adopting again does what selectTrack does for a track
    // with no kept view.
    if (shown == &processor)
    {
        lastSeenAnalysis = nullptr;
        adoptAnalysis();
    }
    refreshTrackTabs();
}

juce::PopupMenu VelmoraVocalEditor::otherTracksMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Behind this track's notes");
    // The ticks read two flags: otherTracksShown off is Nothing, on with allOthersBehind off is
    // the lead track alone, and both on is every other track.
    menu.addItem (menuItem ("Nothing", true, ! otherTracksShown, [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this)] {
        if (safe != nullptr)
            safe->setTracksBehind (false, false);
    }));
    const auto list = tracks();
    const auto* lead = leadTrack();
    for (size_t i = 0; i < list.size(); ++i)
    {
        auto* track = list[i];
        // The shown track is skipped but still counted, so the names keep their tab numbers: with
        // the second of three shown, the items get indices 0 and 2.
        if (track == shown)
            continue;
        menu.addItem (menuItem (trackName (*track, (int) i), true, otherTracksShown && ! allOthersBehind && track == lead,
                                whileListed (track, [] (VelmoraVocalEditor& e, VelmoraVocalProcessor& t) {
                                    // Set before setTracksBehind, whose refreshes are to find the
                                    // new choice.
                                    e.chosenLead = &t;
                                    e.setTracksBehind (true, false);
                                })));
    }
    menu.addItem (menuItem ("Every other track", true, otherTracksShown && allOthersBehind,
                            [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this)] {
                                if (safe != nullptr)
                                    safe->setTracksBehind (true, true);
                            }));
    return menu;
}

void VelmoraVocalEditor::showOtherTracksMenu (bool show)
{
    // With at most one other track there is nothing to choose, so the button's state is applied
    // directly. From three tracks on, show is not used and the menu's choice decides.
    if (tracks().size() < 3)
    {
        otherTracksShown = show;
        refreshTrackTabs();
        refreshOtherTracks();
        return;
    }
    auto menu = otherTracksMenu();
    menu.setLookAndFeel (&look);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void VelmoraVocalEditor::setTracksBehind (bool show, bool everyTrack)
{
    // Both flags are stored before the refreshes, so none of them sees half of a change.
    otherTracksShown = show;
    allOthersBehind = everyTrack;
    refreshTrackTabs();
    refreshOtherTracks();
    refreshEditPanel();
}

std::unique_ptr<MixPanel> VelmoraVocalEditor::makeMixPanel()
{
    std::vector<MixPanel::Track> rows;
    const auto list = tracks();
    // The level and mute are copies taken as the panel is built; later changes flow from the panel
    // to the track through the two callbacks below.
    for (size_t i = 0; i < list.size(); ++i)
        rows.push_back ({ list[i], trackName (*list[i], (int) i), list[i]->trackLevelDb.load(), list[i]->trackMuted.load() });

    auto panel = std::make_unique<MixPanel> (std::move (rows));
    // The panel is handed to a call-out box and can stay open while tracks or the editor go, so
    // each callback checks the editor first and then that the track is still listed before writing
    // to it.
    const juce::Component::SafePointer<VelmoraVocalEditor> safe (this);
    panel->onLevel = [safe] (VelmoraVocalProcessor* track, float db) {
        if (safe != nullptr && safe->isListed (track))
            track->trackLevelDb.store (db);
    };
    panel->onMute = [safe] (VelmoraVocalProcessor* track, bool muted) {
        if (safe != nullptr && safe->isListed (track))
            track->trackMuted.store (muted);
    };
    return panel;
}

void VelmoraVocalEditor::showMixPanel (juce::Rectangle<int> button)
{
    if (openCallOut != nullptr)
        openCallOut->dismiss();
    // The box takes ownership of the panel. Its target area must be in the coordinates of its
    // parent, the editor, while button comes in those of the tab strip.
    openCallOut = &juce::CallOutBox::launchAsynchronously (makeMixPanel(), getLocalArea (&trackTabs, button), this);
}
