#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

/*  A component shown in a window of its own on the test display, so that
    repaint requests end in real paints. flush() paints what is pending,
    as the window system's next paints would: a window paints again only
    after the display has taken its last picture, so it pumps the message
    loop and paints for a while (the constructor longer, until the window
    is mapped and its first paint is done).

    On a bare X server (no window manager, as under xvfb-run) atoms such as
    WM_PROTOCOLS do not exist yet, and the window system sets properties
    with them anyway. A standalone program ignores the X errors this makes;
    a test process, like a plug-in, keeps Xlib's handler, which ends the
    process. So the first window installs the same ignoring handler. */
class OnScreen
{
public:
    OnScreen (juce::Component& c, juce::Rectangle<int> bounds) : component (c)
    {
        ignoreXErrors();
        component.setBounds (bounds);
        component.addToDesktop (0);
        component.setVisible (true);
        paintFor (150);
    }

    ~OnScreen() { component.removeFromDesktop(); }

    void flush() { paintFor (40); }

private:
    void paintFor (int ms)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
             juce::Time::getMillisecondCounter() < end;)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (4);
            if (auto* peer = component.getPeer())
                peer->performAnyPendingRepaintsNow();
        }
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
};
