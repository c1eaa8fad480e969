// The harmony voice commands of the edit panel and the roll: the add menu
// with its intervals and sets, each voice's menu, the lead-track menu, a
// voice's Solo, Mute, Level, Pan, Formant and the Humanize of all voices,
// and the dragged, stepped and removed harmony notes. Each command that
// changes the voices leaves one undo step (dragged values only when final).
// Message thread.

#include "editor/HarmonyCommands.h"

#include "editor/VelmoraVocalEditor.h"
#include "persistence/WavExport.h"
#include "processor/VelmoraVocalProcessor.h"

#include <cmath>

namespace
{
// The limit addHarmony checks; a set always leaves two voices, so useHarmonySet needs no check.
constexpr size_t maxVoices = 4;
// Matches none of the intervals offered by addIntervalItems, so no item gets a tick.
constexpr int noneTicked = 99;

/** One voice of a set; the other fields keep a new voice's values. */
HarmonyVoice setVoice (int interval, double levelDb, double pan, double humanize)
{
    HarmonyVoice v;
    v.interval = interval;
    v.levelDb = levelDb;
    v.pan = pan;
    v.humanize = humanize;
    return v;
}

struct HarmonySet
{
    const char* name;
    HarmonyVoice first, second;
};

// The table is built on the first call and lives until the program ends, so callers may keep the
// reference.
const HarmonySet& harmonySet (int set)
{
    // Intervals count scale steps, one less than their name: 2 is a 3rd, 4 a 5th, 7 an octave.
    // Each pair is panned to opposite sides.
    static const HarmonySet sets[] {
        { "3rd + 5th above", setVoice (2, -6.0, -0.35, 0.4), setVoice (4, -8.0, 0.35, 0.4) },
        { "3rds above and below", setVoice (2, -6.0, -0.4, 0.4), setVoice (-2, -7.0, 0.4, 0.4) },
        { "Double, left and right", setVoice (0, -7.0, -0.75, 0.6), setVoice (0, -7.0, 0.75, 0.6) },
        { "Octaves above and below", setVoice (7, -9.0, -0.3, 0.3), setVoice (-7, -8.0, 0.3, 0.3) },
    };
    // An index outside the table is clamped to its ends. A new set needs this limit and the loop
    // in addHarmonyMenu raised with it.
    return sets[juce::jlimit (0, 3, set)];
}

/** The action of a menu item: runs only while the editor exists. */
std::function<void()> whileAlive (VelmoraVocalEditor* editor, std::function<void (VelmoraVocalEditor&)> action)
{
    // Menus open asynchronously, so an item can be chosen after the editor is gone; the
    // SafePointer is null by then and the action is skipped.
    return [safe = juce::Component::SafePointer<VelmoraVocalEditor> (editor), action = std::move (action)] {
        if (safe != nullptr)
            action (*safe);
    };
}

/** Opens menu at anchor, or at fallback while the anchor is not on screen
    (a row the panel does not show). */
void showAt (juce::PopupMenu menu, juce::Component& anchor, juce::Component& fallback, juce::LookAndFeel& look)
{
    menu.setLookAndFeel (&look);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (anchor.isShowing() ? &anchor : &fallback));
}

/** The voices of the shown track, replaced or appended under the state lock. */
void setVoices (VelmoraVocalProcessor& track, const std::function<void (std::vector<HarmonyVoice>&)>& change)
{
    // The lock is held while change runs. A std::mutex is not recursive, so change must not take
    // stateLock again; callers gather what they need, such as the selected spans, beforehand.
    const std::lock_guard<std::mutex> lock (track.stateLock);
    change (track.harmonies);
}
} // namespace

void addIntervalItems (juce::PopupMenu& menu, int current, const std::function<void (int)>& chosen)
{
    for (const int interval : { 2, -2, 5, -5, 4, 7, -7, 0 })
    {
        juce::PopupMenu::Item item (harmonyIntervalName (interval));
        item.setTicked (interval == current);
        // Each item holds its own copy of chosen, because the menu is answered long after this
        // function has returned.
        item.setAction ([chosen, interval] { chosen (interval); });
        menu.addItem (std::move (item));
    }
}

bool sameHarmonyVoices (const std::vector<HarmonyVoice>& a, const std::vector<HarmonyVoice>& b)
{
    // Must come first: the loop indexes b by the size of a.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto& x = a[i];
        const auto& y = b[i];
        // Exact equality of the doubles: a NaN never equals, as the history wants.
        using juce::exactlyEqual;
        // A field added to HarmonyVoice has to be compared here too. Otherwise a change of that
        // field alone counts as the same step: recordHistoryStep drops it, and stepHistory does
        // not restore it.
        if (x.interval != y.interval || ! exactlyEqual (x.levelDb, y.levelDb) || ! exactlyEqual (x.humanize, y.humanize)
            || x.muted != y.muted || x.solo != y.solo || ! exactlyEqual (x.pan, y.pan) || ! exactlyEqual (x.formant, y.formant)
            || x.ranges != y.ranges
            || x.intervalOverrides != y.intervalOverrides || x.removed != y.removed)
            return false;
    }
    return true;
}

void VelmoraVocalEditor::wireHarmonyCommands()
{
    editPanel.onAddHarmony = [this] { showAddHarmonyMenu(); };
    editPanel.onHarmonyInterval = [this] (int voice) { showVoiceMenu (voice); };
    // Solo and mute exclude each other: switching one on clears the other.
    const auto toggle = [this] (int voice, bool HarmonyVoice::*flag, bool HarmonyVoice::*other) {
        // Soloing a muted voice sets solo and clears muted; clicking again only clears solo and
        // leaves muted as it is.
        changeHarmonyVoice (voice, [flag, other] (HarmonyVoice& v) {
            v.*flag = ! (v.*flag);
            if (v.*flag)
                v.*other = false;
        }, true);
    };
    editPanel.onHarmonySolo = [toggle] (int voice) { toggle (voice, &HarmonyVoice::solo, &HarmonyVoice::muted); };
    editPanel.onHarmonyMute = [toggle] (int voice) { toggle (voice, &HarmonyVoice::muted, &HarmonyVoice::solo); };
    editPanel.onHarmonyLevel = [this] (int voice, double db, bool final) {
        changeHarmonyVoice (voice, [db] (HarmonyVoice& v) { v.levelDb = db; }, final);
    };
    editPanel.onHarmonyPan = [this] (int voice, double pan, bool final) {
        changeHarmonyVoice (voice, [pan] (HarmonyVoice& v) { v.pan = pan; }, final);
    };
    editPanel.onHarmonyFormant = [this] (int voice, double formant, bool final) {
        changeHarmonyVoice (voice, [formant] (HarmonyVoice& v) { v.formant = formant; }, final);
    };
    editPanel.onHarmonyCharacter = [this] (double humanize, bool final) {
        // Written to every voice at once, since refreshHarmonies shows the first voice's humanize
        // as the value for all of them.
        setVoices (*shown, [humanize] (std::vector<HarmonyVoice>& voices) {
            for (auto& v : voices)
                v.humanize = humanize;
        });
        ++shown->editGeneration;
        // The entry names only take, words, edits and selection. recordHistoryStep adds the voices
        // and the scale from the track, so the voices must be changed before this call.
        if (final)
            pushHistory ({ shown->retuner->analysis(), shown->analysis.syllables(), noteView.edits, noteView.selection });
        refreshHarmonies();
    };
    editPanel.onLeadMenu = [this] { showLeadMenu(); };

    noteView.onHarmonyNotePitch = [this] (int voice, int note, double pitch) { harmonyNoteDragged (voice, note, pitch); };
    noteView.onHarmonyStep = [this] (int voice, int note, int delta) {
        // Moves from the note's present step and stops at nine either way: step 8 with a delta of
        // 3 gives 9.
        setHarmonyStep (voice, note, juce::jlimit (-9, 9, harmonyStep (voice, note) + delta), false);
    };
    // The same call as the menu item "Take this note out": no step of its own, and the flag set.
    noteView.onHarmonyReset = [this] (int voice, int note) { setHarmonyStep (voice, note, std::nullopt, true); };
}

juce::PopupMenu VelmoraVocalEditor::addHarmonyMenu()
{
    juce::PopupMenu menu;
    addIntervalItems (menu, noneTicked, [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this)] (int interval) {
        if (safe != nullptr)
            safe->addHarmony (interval);
    });
    menu.addSeparator();
    // A set replaces the whole list, so the header says so once there are voices to lose.
    menu.addSectionHeader (voicesOf (*shown).empty() ? "Sets" : "Sets, in place of these");
    for (int set = 0; set < 4; ++set)
    {
        juce::PopupMenu::Item item (harmonySet (set).name);
        item.setAction (whileAlive (this, [set] (VelmoraVocalEditor& e) { e.useHarmonySet (set); }));
        menu.addItem (std::move (item));
    }
    return menu;
}

juce::PopupMenu VelmoraVocalEditor::voiceMenu (int voice)
{
    juce::PopupMenu menu;
    const auto voices = voicesOf (*shown);
    if (voice < 0 || voice >= (int) voices.size())
        return menu;
    // Refers into the local copy, which ends with this call. The actions below therefore capture
    // the voice's index and never v.
    const auto& v = voices[(size_t) voice];
    // A voice with overrides has no single interval to tick.
    addIntervalItems (menu, v.intervalOverrides.empty() ? v.interval : noneTicked,
                      [safe = juce::Component::SafePointer<VelmoraVocalEditor> (this), voice] (int interval) {
                          if (safe != nullptr)
                              safe->changeHarmonyVoice (voice, [interval] (HarmonyVoice& h) {
                                  h.interval = interval;
                                  // Without this the voice would keep its per-note intervals and
                                  // still be shown as "Mixed intervals".
                                  h.intervalOverrides.clear();
                              }, true);
                      });
    menu.addSeparator();

    juce::PopupMenu::Item selected ("Only the selected notes");
    // Needs a selection, because empty ranges are how "Every note" marks a voice without limits.
    selected.setEnabled (! noteView.selection.empty());
    selected.setAction (whileAlive (this, [voice] (VelmoraVocalEditor& e) {
        // The spans are read when the item is chosen, not when the menu is built, so they follow
        // the selection of that moment.
        e.changeHarmonyVoice (voice, [spans = e.selectedSpans()] (HarmonyVoice& h) {
            h.ranges = spans;
            h.removed.clear();
        }, true);
    }));
    menu.addItem (std::move (selected));

    juce::PopupMenu::Item every ("Every note");
    every.setTicked (v.ranges.empty() && v.removed.empty());
    every.setAction (whileAlive (this, [voice] (VelmoraVocalEditor& e) {
        e.changeHarmonyVoice (voice, [] (HarmonyVoice& h) {
            h.ranges.clear();
            h.removed.clear();
        }, true);
    }));
    menu.addItem (std::move (every));
    menu.addSeparator();

    juce::PopupMenu::Item remove ("Remove");
    remove.setAction (whileAlive (this, [voice] (VelmoraVocalEditor& e) {
        bool removed = false;
        setVoices (*e.shown, [voice, &removed] (std::vector<HarmonyVoice>& list) {
            // The list may have become shorter while the menu was open. Only the upper end is
            // tested, as voiceMenu already turned negative indices away. When nothing is erased,
            // no undo step is recorded.
            if (voice < (int) list.size())
            {
                // Later voices move down by one: after voice 1 is removed, the former voice 2
                // answers to index 1.
                list.erase (list.begin() + voice);
                removed = true;
            }
        });
        if (! removed)
            return;
        ++e.shown->editGeneration;
        e.pushHistory ({ e.shown->retuner->analysis(), e.shown->analysis.syllables(), e.noteView.edits, e.noteView.selection });
        e.refreshHarmonies();
    }));
    menu.addItem (std::move (remove));
    return menu;
}

juce::PopupMenu VelmoraVocalEditor::leadMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Which track is the lead?");
    const auto list = tracks();
    const auto* lead = leadTrack();
    for (int i = 0; i < (int) list.size(); ++i)
    {
        auto* track = list[(size_t) i];
        // The shown track is no choice for its own lead. It is skipped here rather than taken out
        // of the list, so i stays each track's place in the full list for trackName.
        if (track == shown)
            continue;
        juce::PopupMenu::Item item (trackName (*track, i));
        item.setTicked (track == lead);
        item.setAction (whileListed (track, [] (VelmoraVocalEditor& e, VelmoraVocalProcessor& t) {
            // Changes no voices and records no undo step; it only brings the views up to date with
            // the new lead.
            e.chosenLead = &t;
            e.refreshEditPanel();
            e.refreshTrackTabs();
            e.refreshOtherTracks();
        }));
        menu.addItem (std::move (item));
    }
    return menu;
}

juce::PopupMenu VelmoraVocalEditor::harmonyNoteMenu (int voice, int note)
{
    juce::PopupMenu menu;
    const auto voices = voicesOf (*shown);
    if (voice < 0 || voice >= (int) voices.size())
        return menu;

    // Each item acts only on the track and take it was made for, and on a
    // voice that is still there.
    const auto onThisNote = [this, voice] (std::function<void (VelmoraVocalEditor&)> action) {
        // Results are compared by identity. A note operation publishes a new result, in which the
        // same index may be another note. Holding the shared pointer keeps the old result alive,
        // so its address cannot be reused by a new one.
        return whileListed (shown, [voice, take = shown->retuner->analysis(), action = std::move (action)] (VelmoraVocalEditor& e,
                                                                                                            VelmoraVocalProcessor& t) {
            if (&t == e.shown && t.retuner->analysis() == take && voice < (int) voicesOf (t).size())
                action (e);
        });
    };
    addIntervalItems (menu, harmonyStep (voice, note), [onThisNote, voice, note] (int step) {
        onThisNote ([voice, note, step] (VelmoraVocalEditor& e) { e.setHarmonyStep (voice, note, step, false); }) ();
    });
    menu.addSeparator();
    juce::PopupMenu::Item back ("Back to " + harmonyIntervalName (voices[(size_t) voice].interval));
    // No step and the flag false drop the note's own interval, so it follows the voice's again;
    // the flag true, below, takes the note out.
    back.setAction (onThisNote ([voice, note] (VelmoraVocalEditor& e) { e.setHarmonyStep (voice, note, std::nullopt, false); }));
    menu.addItem (std::move (back));
    juce::PopupMenu::Item out ("Take this note out");
    out.setAction (onThisNote ([voice, note] (VelmoraVocalEditor& e) { e.setHarmonyStep (voice, note, std::nullopt, true); }));
    menu.addItem (std::move (out));
    return menu;
}

void VelmoraVocalEditor::showHarmonyNoteMenu (int voice, int note)
{
    auto menu = harmonyNoteMenu (voice, note);
    // harmonyNoteMenu returns an empty menu for an index that is not a voice.
    if (menu.getNumItems() == 0)
        return;
    menu.setLookAndFeel (&look);
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void VelmoraVocalEditor::showAddHarmonyMenu()
{
    showAt (addHarmonyMenu(), editPanel.body.addHarmonyButton, editPanel, look);
}

void VelmoraVocalEditor::showVoiceMenu (int voice)
{
    if (voice < 0 || voice >= (int) voicesOf (*shown).size())
        return;
    // The index is capped at the last row the panel has, so a voice beyond it opens its menu there
    // instead of reading past the rows.
    showAt (voiceMenu (voice), editPanel.body.harmonyRows[(size_t) juce::jmin (voice, EditPanel::maxHarmonyRows - 1)].interval, editPanel, look);
}

void VelmoraVocalEditor::showLeadMenu()
{
    showAt (leadMenu(), editPanel.body.leadButton, editPanel, look);
}

void VelmoraVocalEditor::addHarmony (int interval)
{
    auto& track = *shown;
    HarmonyVoice voice;
    voice.interval = interval;
    // With a selection the new voice is limited to those notes from the start.
    voice.ranges = selectedSpans();
    bool added = false;
    setVoices (track, [&voice, &added] (std::vector<HarmonyVoice>& voices) {
        // Tested under the same lock as the push, so the list cannot grow in between. On a full
        // list, added stays false and the command ends without an undo step.
        if (voices.size() >= maxVoices)
            return;
        if (! voices.empty())
        {
            voice.humanize = voices.front().humanize;
            // Measured from the first voice, not the last: with the first at -6 dB, each added
            // voice starts at -8 dB.
            voice.levelDb = voices.front().levelDb - 2.0;
        }
        voices.push_back (voice);
        added = true;
    });
    if (! added)
        return;
    ++track.editGeneration;
    pushHistory ({ track.retuner->analysis(), track.analysis.syllables(), noteView.edits, noteView.selection });
    editPanel.openStep (3);
    refreshHarmonies();
}

void VelmoraVocalEditor::useHarmonySet (int set)
{
    auto& track = *shown;
    const auto& chosen = harmonySet (set);
    const auto spans = selectedSpans();
    setVoices (track, [&] (std::vector<HarmonyVoice>& voices) {
        // Copies of the table's voices, so setting their ranges below leaves the shared set
        // untouched. The previous voices, with their own overrides and removed notes, are dropped;
        // undo brings them back.
        voices = { chosen.first, chosen.second };
        for (auto& v : voices)
            v.ranges = spans;
    });
    ++track.editGeneration;
    pushHistory ({ track.retuner->analysis(), track.analysis.syllables(), noteView.edits, noteView.selection });
    editPanel.openStep (3);
    refreshHarmonies();
}

void VelmoraVocalEditor::harmonyNoteDragged (int voice, int note, double pitch)
{
    auto& track = *shown;
    if (voice < 0 || voice >= (int) voicesOf (track).size())
        return;

    // Used when there is no result or the note is not in it.
    int lead = 60;
    const auto result = track.retuner->analysis();
    if (result != nullptr && note >= 0 && note < (int) result->notes.size())
    {
        const auto& n = result->notes[(size_t) note];
        // A pitch of exactly 0 counts as not measured, and the note's MIDI number is used instead.
        double heard = juce::exactlyEqual (n.pitch, 0.0) ? (double) n.midiNote : n.pitch;
        if (const auto edit = noteView.edits.find (note); edit != noteView.edits.end())
            heard += edit->second.correctionCents (heard) / 100.0;
        lead = (int) std::lround (heard);
    }

    const int current = harmonyStep (voice, note);
    const int key = track.currentKey();
    // The drag is matched by whole semitones: 64.4 aims at 64.
    const auto target = (double) std::lround (pitch);
    int best = -9;
    double bestCost = std::numeric_limits<double>::infinity();
    for (int s = -9; s <= 9; ++s)
    {
        // A semitone off costs 100, while two steps within -9 to 9 differ by at most 18, so pitch
        // decides first and nearness to the present step only breaks ties. With step 2 a semitone
        // below the target and step 3 a semitone above, a note on step 2 compares 100 with 101 and
        // stays.
        const double cost = std::abs (diatonicShift (lead, s, key) - target) * 100.0 + std::abs (current - s);
        // Strictly less, so of two equal costs the lower step, tried first, is kept.
        if (cost < bestCost)
        {
            bestCost = cost;
            best = s;
        }
    }
    setHarmonyStep (voice, note, best, false);
}
