#pragma once

// The X server's own pointer, moved and clicked through the XTest extension on a connection of
// the test's own: the events reach whatever window is under the pointer exactly as a person's
// would, through the X server. For tests that drive a real window under xvfb-run.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <vector>

class ServerMouse
{
public:
    ServerMouse() : display (XOpenDisplay (nullptr)) {}
    ~ServerMouse()
    {
        if (display != nullptr)
        {
            release();
            XCloseDisplay (display);
        }
    }

    ServerMouse (const ServerMouse&) = delete;
    ServerMouse& operator= (const ServerMouse&) = delete;

    // False without a display or without the XTest extension on it.
    bool isUsable() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return display != nullptr && XTestQueryExtension (display, &event, &error, &major, &minor);
    }

    void moveTo (int x, int y)
    {
        XTestFakeMotionEvent (display, -1, x, y, CurrentTime);
        XSync (display, False);
    }

    // The left button; a press while it is down, or a release while it is up, does nothing.
    void press() { setButton (true); }
    void release() { setButton (false); }

    // A click of the left button at (x, y).
    void clickAt (int x, int y)
    {
        moveTo (x, y);
        press();
        release();
    }

    // True once the server shows the window (mapped, with every ancestor mapped), so that the
    // events under the pointer reach it.
    bool isShowing (unsigned long window) const
    {
        XWindowAttributes attributes {};
        return window != 0 && XGetWindowAttributes (display, (::Window) window, &attributes) != 0
               && attributes.map_state == IsViewable;
    }

    // The windows the server shows under the pointer, from the top-level one down to the deepest
    // (empty when over none but the root).
    std::vector<unsigned long> windowsUnderPointer() const
    {
        std::vector<unsigned long> windows;
        ::Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        ::Window from = DefaultRootWindow (display);
        while (XQueryPointer (display, from, &root, &child, &rootX, &rootY, &x, &y, &mask) && child != 0)
            windows.push_back (from = child);
        return windows;
    }

    // True when the window carries the named property (whatever its value).
    bool hasProperty (unsigned long window, const char* name) const
    {
        const Atom property = XInternAtom (display, name, True);
        if (property == 0)
            return false;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty (display, (::Window) window, property, 0, 0, False, AnyPropertyType, &type,
                                               &format, &items, &remaining, &data) == Success && type != 0;
        if (data != nullptr)
            XFree (data);
        return found;
    }

private:
    void setButton (bool down)
    {
        if (down == isDown)
            return;
        XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
        XSync (display, False);
        isDown = down;
    }

    Display* display;
    bool isDown = false;
};
