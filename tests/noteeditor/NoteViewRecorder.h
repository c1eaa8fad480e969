/*
 * Lets tests drive a note view by hand: the pointer and key helpers call its handlers directly,
 * and what it reports comes back as text lines, edit maps and held callbacks. A press has to come
 * first, since drag and release take the start point and mouse button from it. Work the view puts
 * off and the answer to a menu wait until the test runs them. The callbacks capture this, so they
 * hold only while the object stays at its address.
 */
#pragma once

#include "editor/TakeBuilder.h"
#include "editor/WidgetTesting.h"
#include "noteeditor/NoteView.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/*  A note view 800 x 400 px in its default view (start 0 s, 80 px/s, top
    pitch 84 at 12 px a semitone) with every callback set to write what it
    was told into calls, a menu and a scheduler that tests run by hand,
    and pointer helpers in take seconds and MIDI pitch. */
struct RecordedView
{
    NoteView view;
    std::vector<std::string> calls;
    /* Previews are kept beside commits, told apart by the bool. Edits write no line into calls, so
       the order between the two lists is not recorded. */
    std::vector<std::pair<EditMap, bool>> editsSent;
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    std::function<void (int)> menuDone;
    juce::StringArray menuItems;

    explicit RecordedView (std::shared_ptr<const AnalysisResult> take = TakeBuilder()
                                                                          .note (1.0, 0.5, 60.0)
                                                                          .note (2.0, 0.5, 64.0)
                                                                          .note (3.0, 0.5, 67.0)
                                                                          .lasting (4.0)
                                                                          .build())
    {
        view.setSize (800, 400);
        view.analysis = std::move (take);
        /* Sized from view.analysis because take is null after the move: one empty entry per note,
           none without a take. */
        view.checkReasons.assign (view.analysis != nullptr ? view.analysis->notes.size() : 0, {});
        view.spaceHeld = [] { return false; };
        view.scheduler = [this] (int ms, std::function<void()> f) { scheduled.emplace_back (ms, std::move (f)); };
        view.showMenu = [this] (juce::PopupMenu menu, std::function<void (int)> done)
        {
            menuItems.clear();
            /* The iterator does not go into submenus, so a submenu adds only its own title. */
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (! it.getItem().isSeparator)
                    menuItems.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
            menuDone = std::move (done);
        };
        const auto say = [this] (std::string s) { calls.push_back (std::move (s)); };
        view.onEditsChanged = [this] (const EditMap& e, bool commit) { editsSent.emplace_back (e, commit); };
        /* Cents are rounded, -49.6 to -50, while the pitches below are cut to whole numbers, 60.9
           to 60. */
        view.onAuditionNote = [say] (int n, double c) { say ("audition " + std::to_string (n) + " " + std::to_string ((int) std::lround (c))); };
        view.onStopAudition = [say] { say ("stop"); };
        view.onSplitNote = [say] (int n, double t) { say ("split " + std::to_string (n) + " " + juce::String (t, 2).toStdString()); };
        view.onJoinSelected = [say] { say ("join"); };
        view.onRemoveSelected = [say] { say ("remove"); };
        view.onSetNoteRange = [say] (int n, double a, double b)
        { say ("range " + std::to_string (n) + " " + juce::String (a, 2).toStdString() + " " + juce::String (b, 2).toStdString()); };
        view.onShiftSelected = [say] (double s) { say ("shift " + juce::String (s, 3).toStdString()); };
        view.onAddNote = [say] (double a, double b, double p)
        { say ("add " + juce::String (a, 2).toStdString() + " " + juce::String (b, 2).toStdString() + " " + std::to_string ((int) p)); };
        view.onToolChanged = [say] (int t) { say ("tool " + std::to_string (t)); };
        view.onSeek = [say] (double t) { say ("seek " + juce::String (t, 2).toStdString()); };
        view.onPlayRange = [say] (double a, double b, bool on)
        { say ("play " + juce::String (a, 2).toStdString() + " " + juce::String (b, 2).toStdString() + (on ? " on" : " off")); };
        view.onOtherNoteClicked = [say] (VelmoraVocalProcessor*, double t, double p)
        { say ("ghost " + juce::String (t, 2).toStdString() + " " + std::to_string ((int) p)); };
        view.onHarmonyNotePitch = [say] (int v, int n, double p) { say ("harmony pitch " + std::to_string (v) + " " + std::to_string (n) + " " + std::to_string ((int) p)); };
        view.onHarmonyStep = [say] (int v, int n, int d) { say ("harmony step " + std::to_string (v) + " " + std::to_string (n) + " " + std::to_string (d)); };
        view.onHarmonyReset = [say] (int v, int n) { say ("harmony reset " + std::to_string (v) + " " + std::to_string (n)); };
        view.onHarmonyNoteMenu = [say] (int v, int n) { say ("harmony menu " + std::to_string (v) + " " + std::to_string (n)); };
    }

    /** The point at take seconds t in the middle of pitch's row. */
    juce::Point<float> at (double t, double pitch) const
    {
        /* The view works in host time, so the take's start is added. For a take starting at 1 s,
           at (1.0, 60.0) gives x 56 + 2 * 80 = 216 and y 26 + 23.5 * 12 = 308 in the default view. */
        const double offset = view.analysis != nullptr ? view.analysis->startTime : 0.0;
        return { (float) view.timeToX (offset + t), (float) view.pitchToY (pitch + 0.5) };
    }

    /* mods replaces the default, so it must name a mouse button too: ctrl alone would be a press
       with no button down. */
    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        pressedAt = p;
        pressMods = mods;
        view.mouseDown (mouseAt (view, p, mods, p));
    }
    void drag (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        view.mouseDrag (mouseAt (view, p, withButton (mods), pressedAt));
    }
    void release (juce::Point<float> p, juce::ModifierKeys mods = {})
    {
        view.mouseUp (mouseAt (view, p, withButton (mods), pressedAt));
    }
    /** Press, drag to each point, release at the last. */
    void stroke (std::vector<juce::Point<float>> points, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        /* points must not be empty, as front and back would then be undefined. A single point
           makes a click without a drag. */
        press (points.front(), mods);
        for (size_t i = 1; i < points.size(); ++i)
            drag (points[i], mods.withoutMouseButtons());
        release (points.back(), mods.withoutMouseButtons());
    }
    bool key (int code, int mods = 0, juce::juce_wchar typed = 0)
    {
        return view.handleKey (juce::KeyPress (code, juce::ModifierKeys (mods), typed));
    }
    /** The commits sent (commit true) since the last look. */
    std::vector<EditMap> commits()
    {
        std::vector<EditMap> out;
        for (auto& [map, commit] : editsSent)
            if (commit)
                out.push_back (map);
        /* Drops the previews as well, so a test that wants them reads editsSent before calling
           this. */
        editsSent.clear();
        return out;
    }
    /** Runs what the scheduler holds, in order, and forgets it. */
    void runScheduled()
    {
        /* The list is taken out first because a callback may schedule more, and growing the vector
           would break the loop over it. What is added meanwhile stays for the next run; the delays
           are not waited for. */
        auto due = std::move (scheduled);
        scheduled.clear();
        for (auto& [ms, f] : due)
            f();
    }

private:
    juce::ModifierKeys withButton (juce::ModifierKeys mods) const
    {
        /* Only the button bits carry over from the press, so keys still held must be passed again:
           after ctrl + left, a drag with shift gives shift + left. */
        return mods.withFlags (pressMods.getRawFlags() & juce::ModifierKeys::allMouseButtonModifiers);
    }

    juce::Point<float> pressedAt;
    juce::ModifierKeys pressMods;
};
