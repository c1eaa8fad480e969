#pragma once

#include <dlfcn.h>

/** Lets windows open under a bare X server. On a server without a window
    manager (as under xvfb-run) atoms such as WM_PROTOCOLS do not exist yet,
    and the window system sets properties with them anyway. JUCE installs
    its forgiving X error handler only in a JUCE application; a test
    process, like a plug-in, keeps Xlib's handler, which ends the process on
    the first such error. Call before a window or chooser opens. */
inline void forgiveXErrors()
{
    static const bool installed = [] {
        if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        {
            using Handler = int (*) (void*, void*);
            if (auto* set = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
        }
        return true;
    }();
    (void) installed;
}
