#!/usr/bin/env python3
"""The built program under the test display, as a user starts it.

A sandboxed home and no sound card (ALSA finds no device): the program opens
its window and says that no output could be opened (an alert), while a copy
of the program of another home (another user) runs beside it. A second
start has the first window brought to the front and ends without a window
of its own. Then the system's request to close ends the program although the alert is
still open; the close button, Ctrl+C (SIGINT) and the terminal's hang-up
(SIGHUP) end it as a quit too.

Usage: program_test.py PROGRAM    (exit 77: the program is not built)
"""

import ctypes
import os
import signal
import subprocess
import sys
import tempfile
import time

program = sys.argv[1]
if not os.access(program, os.X_OK):
    print("the program is not built:", program)
    sys.exit(77)

x11 = ctypes.CDLL("libX11.so.6")
Window = ctypes.c_ulong
Atom = ctypes.c_ulong
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = Window
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                           ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
                                   ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x11.XInternAtom.restype = Atom
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
x11.XPending.argtypes = [ctypes.c_void_p]
x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]


display = x11.XOpenDisplay(None)
if not display:
    print("no display")
    sys.exit(1)
root = x11.XDefaultRootWindow(display)

# Other tests' windows come and go on the shared display: a window gone
# between listing and reading it is an error to pass over. (The library's own
# handler would end this process, leaving the program running without it.)
XErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
ignore_x_errors = XErrorHandler(lambda _display, _error: 0)
x11.XSetErrorHandler.argtypes = [XErrorHandler]
x11.XSetErrorHandler.restype = ctypes.c_void_p
x11.XSetErrorHandler(ignore_x_errors)


def window_property(window, name):
    """The window's property: bytes (8-bit) or a list of ints (32-bit); None when it has none."""
    kind, size, count, after, data = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if x11.XGetWindowProperty(display, window, x11.XInternAtom(display, name, 0), 0, 256, 0, 0, ctypes.byref(kind),
                              ctypes.byref(size), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0 or not data.value:
        return None
    if size.value == 8:
        value = ctypes.string_at(data.value, count.value)
    elif size.value == 32:
        value = [ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[i] for i in range(count.value)]
    else:
        value = None
    x11.XFree(data)
    return value


def window_name(window):
    """The window's WM_NAME and the process that made it (0: unknown).
    Other tests share the display: only the program's own process counts."""
    name, pid = window_property(window, b"WM_NAME"), window_property(window, b"_NET_WM_PID")
    return ((name or b"").decode("utf-8", "replace"), pid[0] if pid else 0)


def top_windows():
    """The root's children, bottom to top, with their names."""
    x11.XSync(display, 0)
    parent, rootback = Window(), Window()
    children = ctypes.POINTER(Window)()
    count = ctypes.c_uint()
    x11.XQueryTree(display, root, ctypes.byref(rootback), ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
    found = [(children[i], window_name(children[i])) for i in range(count.value)]
    if children:
        x11.XFree(children)
    return found


def windows_of(process):
    return [w for w, (name, pid) in top_windows() if name == "Velmora Vocal" and pid == process.pid]


def program_windows():
    return windows_of(first)


def program_alert_open():
    return any(name == "No sound" and pid == first.pid for _, (name, pid) in top_windows())


def wait_for(done, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if done():
            return True
        time.sleep(0.1)
    return done()


def home_environment(home):
    """Everything the program keeps, its locks and its instance pipe in home."""
    no_alsa = os.path.join(home, "no-alsa.conf")
    open(no_alsa, "w").close()
    given = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/config", XDG_DATA_HOME=home + "/data",
                 TMPDIR=home, ALSA_CONFIG_PATH=no_alsa)
    given.pop("XDG_RUNTIME_DIR", None)
    return given


def default_signals():
    """The program starts with the signals' default handling, whatever ran this test."""
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


home = tempfile.mkdtemp(prefix="velmora-program-")
env = home_environment(home)
log = os.path.join(home, "data", "Velmora Vocal", "Logs", "ara.log")
pipe = os.path.join(home, "data", "Velmora Vocal", "Velmora Vocal-%d.instance" % os.getuid())


def log_text():
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


# On a bare X server the close protocol's atoms exist only once someone
# makes them; the program takes them only when they exist at its start.
wm_protocols = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
wm_delete = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
active_window = x11.XInternAtom(display, b"_NET_ACTIVE_WINDOW", 0)
x11.XSync(display, 0)

# Another user's copy of the program runs on this display all along: its
# single-instance lock, settings lock and instance pipe are its own.
other = subprocess.Popen([program], env=home_environment(tempfile.mkdtemp(prefix="velmora-program-other-")),
                         preexec_fn=default_signals)
first = other
try:
    check(wait_for(lambda: windows_of(other), 60), "another home's program opens its window")
    first = subprocess.Popen([program], env=env, preexec_fn=default_signals)
    check(wait_for(lambda: program_windows() and os.path.exists(pipe), 60), "the program opens its window")
    check("No audio output could be opened: " in log_text(), "the program says that no output could be opened")
    check(wait_for(program_alert_open, 10), "its alert is open")

    # A second start: the running program asks the window system to bring
    # its window to the front (what a window manager acts on), and the
    # second process ends without a window.
    x11.XSelectInput(display, root, 1 << 19)  # SubstructureNotifyMask: requests sent to the root reach us too
    x11.XSync(display, 0)
    second = subprocess.run([program], env=env, timeout=60, preexec_fn=default_signals)
    check(second.returncode == 0, "the second start ends cleanly")
    check(first.poll() is None, "the first program still runs")
    check(len(program_windows()) == 1, "one program window")
    check(wait_for(lambda: "started again" in log_text(), 10), "the first program hears of the second start")
    window = program_windows()[0]
    raised = []

    def raise_requested():
        event = XEvent()
        while x11.XPending(display) > 0:
            x11.XNextEvent(display, ctypes.byref(event))
            if event.client.type == 33 and event.client.message_type == active_window and event.client.window == window:
                raised.append(True)
        return bool(raised)

    check(wait_for(raise_requested, 10), "the program's window is brought to the front")

    # The system's request to close (SIGTERM) while the alert is open: the
    # alert is dismissed and the program ends, saving a last time. (The
    # framework ignores the close button while an alert is open: the alert
    # is answered first.)
    check(program_alert_open(), "the alert is still open")
    first.terminate()
    try:
        check(first.wait(timeout=30) == 0, "the program ends with exit code 0")
    except subprocess.TimeoutExpired:
        check(False, "the program ends on the system's request")
    check(os.path.exists(pipe) is False, "the instance pipe is gone")

    # Without an alert the close button ends it.
    null_alsa = os.path.join(home, "null-alsa.conf")
    with open(null_alsa, "w") as f:
        f.write("pcm.!default { type null }\npcm.null { type null }\n")
    first = subprocess.Popen([program], env=dict(env, ALSA_CONFIG_PATH=null_alsa), preexec_fn=default_signals)
    check(wait_for(lambda: program_windows() and os.path.exists(pipe), 60), "the program opens its window again")
    if wait_for(program_alert_open, 2):
        print("no output device with a null ALSA output either: the close button is not tried")
    else:
        event = XEvent()
        event.client.type = 33  # ClientMessage
        event.client.window = program_windows()[0]
        event.client.message_type = wm_protocols
        event.client.format = 32
        event.client.data[0] = wm_delete
        event.client.data[1] = 0  # CurrentTime
        x11.XSendEvent(display, event.client.window, 0, 0, ctypes.byref(event))
        x11.XFlush(display)
        try:
            check(first.wait(timeout=30) == 0, "the close button ends the program")
        except subprocess.TimeoutExpired:
            check(False, "the program ends after its close button")

    # Ctrl+C in the terminal it was started from, and that terminal closed:
    # each is a quit as the system's request is (the window saves a last
    # time and the program ends with exit code 0), not the end of the process.
    for name, sig in (("SIGINT", signal.SIGINT), ("SIGHUP", signal.SIGHUP)):
        first = subprocess.Popen([program], env=dict(env, ALSA_CONFIG_PATH=null_alsa), preexec_fn=default_signals)
        check(wait_for(lambda: program_windows() and os.path.exists(pipe), 60), "the program opens its window for " + name)
        first.send_signal(sig)
        try:
            check(first.wait(timeout=30) == 0, name + " ends the program with exit code 0")
        except subprocess.TimeoutExpired:
            check(False, "the program ends on " + name)
        check(os.path.exists(pipe) is False, "the instance pipe is gone after " + name)

    check(other.poll() is None, "the other home's program still runs")
    other.terminate()
    try:
        check(other.wait(timeout=30) == 0, "the other home's program ends on the system's request")
    except subprocess.TimeoutExpired:
        check(False, "the other home's program ends")
finally:
    for process in (first, other):
        if process.poll() is None:
            process.kill()
            process.wait()

sys.exit(1 if failures else 0)
