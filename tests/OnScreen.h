#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

/*  A component shown in a window of its own on the test display, so that
    repaint requests end in real paints, counted by the component's own
    paint counter.

    A window paints again only after the display has taken its last
    picture, and under load that can take a while; so paintsAfter pumps
    the message loop until a paint arrives or a grace time has passed. A
    change that asks for no repaint therefore costs the grace time.

    On a bare X server (no window manager, as under xvfb-run) atoms such as
    WM_PROTOCOLS do not exist yet, and the window system sets properties
    with them anyway. A standalone program ignores the X errors this makes;
    a test process, like a plug-in, keeps Xlib's handler, which ends the
    process. So the first window installs the same ignoring handler. */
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
        ignoreXErrors();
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
        ignoreXErrors();
        component.setBounds (bounds + offScreen);
        component.addToDesktop (0);
        component.setVisible (true);
        pumpFor (150);
    }

    ~OnScreen() { component.removeFromDesktop(); }

    /** Paints what is pending, as the window system's next paints would. */
    void flush() { pumpFor (40); }

    /** The paints that follow a change. */
    template <typename Change>
    int paintsAfter (Change&& change)
    {
        jassert (paints != nullptr);
        const int before = *paints;
        change();
        pumpUntil ([&] { return *paints != before; }, graceMs);
        pumpFor (20); // a paint that follows the first one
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

    static void ignoreXErrors()
    {
        static const bool installed = []
        {
            using Handler = int (*) (void*, void*);
            using SetHandler = Handler (*) (Handler);
            if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
                if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                    set ([] (void*, void*) { return 0; });
            return true;
        }();
        juce::ignoreUnused (installed);
    }

    juce::Component& component;
    const int* paints = nullptr; // the component's paint counter, when the test gave it
};
