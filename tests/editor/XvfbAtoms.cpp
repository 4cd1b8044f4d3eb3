// A bare X server (Xvfb, no window manager) knows none of the window-manager atoms until some
// client creates them. The framework looks them up without creating them when it first opens the
// display and then sets window properties with the missing (0) atom, which the X library answers
// with a BadAtom error that ends the program. Creating them here, before main sets the framework
// up, and keeping this connection open (so the server does not reset and forget them) lets the
// tests open real windows under xvfb-run.

#if ! defined (_WIN32)

#include <X11/Xlib.h>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return; // no display: the tests that need one fail on their own
        const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
        for (const char* name : names)
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    Display* display = nullptr; // kept open for the program's life
};

const WindowManagerAtoms atoms;
} // namespace

#endif
