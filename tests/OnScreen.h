#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "XErrors.h"

/*  A component shown in a window of its own on the test display, so that
    repaint requests end in real paints, counted by the component's own
    paint counter.

    A window paints again only after the display has taken its last
    picture, and under load that can take a while; so paintsAfter pumps
    the message loop until a paint arrives or a grace time has passed. A
    change that asks for no repaint therefore costs the grace time.

    The first window forgives the X errors of a bare X server (XErrors.h). */
class OnScreen
{
public:
    static constexpr int graceMs = 150;

    /** Where the windows go: off the visible screen, so that the windows of
        tests running at the same time never overlap them (an overlap makes
        the display ask for paints no change asked for). */
    static constexpr juce::Point<int> offScreen { -12000, -12000 };

    /** Shows c at bounds (moved off screen). */
    OnScreen (juce::Component& c, juce::Rectangle<int> bounds, const int& paintCounter)
        : component (c), paints (&paintCounter)
    {
        forgiveXErrors();
        component.setBounds (bounds + offScreen);
        component.addToDesktop (0);
        component.setVisible (true);
        pumpUntil ([this] { return *paints > 0; }, 3000);

        // The display's own request to paint the newly mapped window can come
        // after the first paint: wait until the window has been quiet a while.
        for (int i = 0; i < 20; ++i)
        {
            const int seen = *paints;
            pumpFor (100);
            if (*paints == seen)
                break;
        }
    }

    /** Shows c at bounds (moved off screen), for a test that counts or
        looks at the paints itself: it paints for a while, until the window
        is mapped and its first paint is done. */
    OnScreen (juce::Component& c, juce::Rectangle<int> bounds) : component (c)
    {
        forgiveXErrors();
        component.setBounds (bounds + offScreen);
        component.addToDesktop (0);
        component.setVisible (true);
        pumpFor (150);
    }

    ~OnScreen() { component.removeFromDesktop(); }

    /** Paints what is pending, as the window system's next paints would. */
    void flush() { pumpFor (40); }

    /** Pumps until count() has not changed for quietMs (at most 3 s): the
        paints already asked for have all arrived, however slow the display
        (a new window's display can ask for one more paint a while after its
        first ones). */
    template <typename Count>
    void settle (Count&& count, int quietMs = 100)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + 3000u; juce::Time::getMillisecondCounter() < end;)
        {
            const auto seen = count();
            pumpFor (quietMs);
            if (count() == seen)
                break;
        }
    }

    /** Pumps until count() differs from before (at most 3 s). */
    template <typename Count, typename Value>
    void waitForChange (Count&& count, const Value& before)
    {
        pumpUntil ([&] { return count() != before; }, 3000);
    }

    /** The paints that follow a change. */
    template <typename Change>
    int paintsAfter (Change&& change)
    {
        jassert (paints != nullptr);
        const int before = *paints;
        change();
        pumpUntil ([&] { return *paints != before; }, graceMs);
        // The paints that follow the first one (the window system spaces
        // repaints out, the more so on a slow machine) belong to the change
        // too: they would otherwise be counted for whatever comes next.
        if (*paints != before)
            settle ([this] { return *paints; }, 60);
        return *paints - before;
    }

private:
    template <typename Done>
    void pumpUntil (Done&& done, int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            pumpOnce();
    }

    void pumpFor (int ms)
    {
        pumpUntil ([] { return false; }, ms);
    }

    void pumpOnce()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        if (auto* peer = component.getPeer())
            peer->performAnyPendingRepaintsNow();
    }

    juce::Component& component;
    const int* paints = nullptr; // the component's paint counter, when the test gave it
};
