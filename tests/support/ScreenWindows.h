#pragma once

// The top-level windows an X server shows, seen from a connection of the test's own: found by
// their title, read back as pictures, and given keys through the XTest extension as a person's
// keyboard would. For tests that watch the windows a plug-in opens on its own (message boxes,
// choosers, menus) beside the host's.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ScreenWindows
{
public:
    ScreenWindows() : display (XOpenDisplay (nullptr)) {}
    ~ScreenWindows()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    ScreenWindows (const ScreenWindows&) = delete;
    ScreenWindows& operator= (const ScreenWindows&) = delete;

    bool isUsable() const { return display != nullptr; }

    struct Shown
    {
        unsigned long window = 0;
        std::string title;
        int x = 0, y = 0, width = 0, height = 0;
    };

    // The root's children that are on screen, bottom to top, with their titles.
    std::vector<Shown> topLevelWindows() const
    {
        // Read with the server held, so that no window goes between the list and the look at it
        // (the X library's default handler would end the test on the error).
        const ServerHeld held (display);
        std::vector<Shown> shown;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return shown;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            shown.push_back ({ children[i], titleOf (children[i]), attributes.x, attributes.y, attributes.width,
                               attributes.height });
        }
        if (children != nullptr)
            XFree (children);
        return shown;
    }

    // The topmost shown window with this title; 0 when none is on screen.
    Shown find (const std::string& title) const
    {
        Shown found;
        for (const auto& w : topLevelWindows())
            if (w.title == title)
                found = w;
        return found;
    }

    // The window's pixels, children included, as the server shows them, as 0xRRGGBB rows; empty
    // when it is not on screen.
    struct Picture
    {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
        uint32_t at (int x, int y) const { return pixels[(size_t) (y * width + x)]; }
        bool isEmpty() const { return pixels.empty(); }
    };

    Picture pictureOf (unsigned long window) const
    {
        const ServerHeld held (display);
        Picture picture;
        if (! isTopLevel (window))
            return picture;
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, (::Window) window, &attributes) == 0 || attributes.map_state != IsViewable)
            return picture;
        XImage* image = XGetImage (display, (::Window) window, 0, 0, (unsigned) attributes.width,
                                   (unsigned) attributes.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return picture;
        picture.width = attributes.width;
        picture.height = attributes.height;
        picture.pixels.reserve ((size_t) (picture.width * picture.height));
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.pixels.push_back ((uint32_t) XGetPixel (image, x, y) & 0xffffffu);
        XDestroyImage (image);
        return picture;
    }

    // A key pressed and released on the server's keyboard (keysym from X11/keysym.h).
    void typeKey (unsigned long keysym)
    {
        const auto code = XKeysymToKeycode (display, (KeySym) keysym);
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XSync (display, False);
    }

    std::string titleOf (unsigned long window) const
    {
        std::string title;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, (::Window) window, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format,
                                &items, &after, &data) == Success && data != nullptr)
            title.assign (reinterpret_cast<const char*> (data), items);
        if (data != nullptr)
            XFree (data);
        return title;
    }

private:
    // Asked with the server held: a window asked about once it has gone would be an X error.
    bool isTopLevel (unsigned long window) const
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        bool found = false;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) != 0)
            for (unsigned int i = 0; i < count; ++i)
                found = found || children[i] == (::Window) window;
        if (children != nullptr)
            XFree (children);
        return found;
    }

    struct ServerHeld
    {
        explicit ServerHeld (Display* d) : display (d) { XGrabServer (display); }
        ~ServerHeld()
        {
            XUngrabServer (display);
            XSync (display, False);
        }
        Display* display;
    };

    Display* display;
};
