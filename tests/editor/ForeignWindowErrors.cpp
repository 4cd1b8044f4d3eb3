// The editor tests run in parallel on one display, and a display has one input focus for all its
// clients. The framework asks the server about the window that holds it (is it one of ours?), and
// that window may be another test's, closed between the two questions: the server then answers
// BadWindow. The X library's own handler ends the program on any error, and the framework
// installs its forgiving one only in applications, not in a plug-in, so a host installs its own:
// this one lets a window gone from the display pass, with a line in the log, and leaves every
// other error fatal as the X library makes it. Installed before main.

#if ! defined (_WIN32)

#include <X11/Xlib.h>

#include <cstdio>

namespace
{
XErrorHandler xlibHandler = nullptr;

int passOverWindowsGone (Display* display, XErrorEvent* error)
{
    if (error->error_code == BadWindow)
    {
        std::fprintf (stderr, "X window 0x%lx was gone when request %d reached the server; passed over\n",
                      error->resourceid, (int) error->request_code);
        return 0;
    }
    return xlibHandler (display, error);
}

struct ForeignWindowErrors
{
    ForeignWindowErrors() { xlibHandler = XSetErrorHandler (passOverWindowsGone); }
};

const ForeignWindowErrors handler;
} // namespace

#endif
