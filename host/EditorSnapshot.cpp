/*
 * Takes a picture of a hosted plug-in's editor. snapshotEditor creates the editor, places it in a
 * SnapshotWindow on the desktop and runs the message loop for the settle time. It then reads the
 * window's pixels back through readWindowPixels and writes them out as PNG. readWindowPixels hands
 * off to a platform readPixels. On X11 that function opens its own display connection and converts
 * each pixel through the image's channel masks. On Windows it copies the screen under the client
 * area into a 32-bit DIB section. Failures set error and return an empty image or false, and
 * whyNoDisplay supplies the error on other platforms.
 */
#include "host/EditorSnapshot.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#elif JUCE_WINDOWS
 #include <windows.h>
#endif

#include <cstdlib>
#include <memory>

namespace host
{
namespace
{
// The top-level window the editor sits in, sized to the editor.
class SnapshotWindow : public juce::Component
{
public:
    // Holds the editor by reference without owning it; the size is at least 1 by 1 so the desktop
    // peer gets a real area even before the editor has laid itself out.
    explicit SnapshotWindow (juce::AudioProcessorEditor& editorToShow) : editor (editorToShow)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        setSize (juce::jmax (1, editor.getWidth()), juce::jmax (1, editor.getHeight()));
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }

    ~SnapshotWindow() override
    {
        // The editor is detached before the window leaves the desktop, so the editor, which
        // snapshotEditor frees later, is no longer the child of a destroyed component.
        removeChildComponent (&editor);
        removeFromDesktop();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    // Follows the editor when it resizes itself, so the window, and the pixels read back, match
    // the editor's size.
    void childBoundsChanged (juce::Component*) override { setSize (editor.getWidth(), editor.getHeight()); }

private:
    juce::AudioProcessorEditor& editor;
};

#if JUCE_LINUX || JUCE_BSD
struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};
using DisplayConnection = std::unique_ptr<Display, DisplayCloser>;

struct ImageDestroyer
{
    void operator() (XImage* image) const { XDestroyImage (image); }
};

// Shifts the field down to the mask's lowest set bit and scales it to 0-255 by the field's
// maximum. A 0xF800 mask gives shift 11 and maximum 31, so a field of 31 gives 255 and a field of
// 16 gives 131. A zero mask returns 0, which also keeps the shift loop from running forever.
int channelOf (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const unsigned long maximum = mask >> shift;
    return (int) (((pixel & mask) >> shift) * 255 / maximum);
}

// The window's pixels, children included, as the X server shows them.
juce::Image readPixels (::Window window, juce::String& error)
{
    // A connection of its own, closed by DisplayCloser on every return.
    const DisplayConnection display (XOpenDisplay (nullptr));
    if (display == nullptr)
    {
        error = "cannot open the X display";
        return {};
    }
    XWindowAttributes attributes {};
    // The map state is checked first so that an unmapped window gives a readable message rather
    // than a failed XGetImage.
    if (XGetWindowAttributes (display.get(), window, &attributes) == 0 || attributes.map_state != IsViewable)
    {
        error = "the editor's window is not showing";
        return {};
    }
    const std::unique_ptr<XImage, ImageDestroyer> pixels (
        XGetImage (display.get(), window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap));
    if (pixels == nullptr)
    {
        error = "the X server returned no pixels for the editor's window";
        return {};
    }

    // Converting per pixel with XGetPixel and the image's own masks handles any depth or channel
    // order the visual uses.
    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
        {
            const unsigned long pixel = XGetPixel (pixels.get(), x, y);
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) channelOf (pixel, pixels->red_mask),
                                                  (juce::uint8) channelOf (pixel, pixels->green_mask),
                                                  (juce::uint8) channelOf (pixel, pixels->blue_mask)));
        }
    return image;
}
#elif JUCE_WINDOWS
template <typename Handle, auto release>
struct GdiHandle
{
    Handle handle;
    ~GdiHandle() { if (handle != nullptr) release (handle); }
};

// The window's client area as the screen shows it, the plug-in's own child window included: the
// screen's pixels, which under Wine are the X server's.
juce::Image readPixels (HWND window, juce::String& error)
{
    RECT client {};
    if (! IsWindowVisible (window) || ! GetClientRect (window, &client))
    {
        error = "the editor's window is not showing";
        return {};
    }
    // With the origin at 0,0, ClientToScreen yields the client area's top-left corner in screen
    // coordinates, which is where BitBlt reads from.
    POINT origin {};
    ClientToScreen (window, &origin);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0)
    {
        error = "the editor's window has no area";
        return {};
    }

    // Released on every return path. The GdiHandle wrappers below are destroyed in reverse order,
    // so the bitmap is deleted before the memory DC.
    struct ScreenDC
    {
        HDC dc = GetDC (nullptr);
        ~ScreenDC() { if (dc != nullptr) ReleaseDC (nullptr, dc); }
    } screen;
    const GdiHandle<HDC, DeleteDC> memory { CreateCompatibleDC (screen.dc) };
    BITMAPINFO format {};
    format.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height; // rows top to bottom
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const GdiHandle<HBITMAP, DeleteObject> bitmap { CreateDIBSection (memory.handle, &format, DIB_RGB_COLORS, &bits, nullptr, 0) };
    // Checked together after creation; a wrapper holding null skips its release, so the early
    // return frees only what was made.
    if (screen.dc == nullptr || memory.handle == nullptr || bitmap.handle == nullptr || bits == nullptr)
    {
        error = "cannot make a bitmap of the screen";
        return {};
    }
    // The bitmap is selected only for the copy and the previous object is restored afterwards, so
    // it is no longer selected when DeleteObject runs. CAPTUREBLT includes layered windows in the
    // copy.
    const auto previous = SelectObject (memory.handle, bitmap.handle);
    const bool copied = BitBlt (memory.handle, 0, 0, width, height, screen.dc, origin.x, origin.y, SRCCOPY | CAPTUREBLT) != 0;
    // The DIB memory is read directly below, so any batched GDI work must finish first.
    GdiFlush();
    SelectObject (memory.handle, previous);
    if (! copied)
    {
        error = "the screen's pixels could not be read";
        return {};
    }

    juce::Image image (juce::Image::RGB, width, height, false);
    // The negative biHeight puts rows top to bottom, and 32-bit rows carry no padding, so the
    // pointer steps 4 bytes through every pixel in order.
    const auto* pixel = static_cast<const juce::uint8*> (bits); // blue, green, red, unused
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, pixel += 4)
            image.setPixelAt (x, y, juce::Colour (pixel[2], pixel[1], pixel[0]));
    return image;
}
#endif
} // namespace

juce::Image readWindowPixels (void* nativeWindow, juce::String& error)
{
#if JUCE_LINUX || JUCE_BSD
    // An X window id is an integer; it is recovered from the pointer through a pointer-sized
    // integer.
    return readPixels ((::Window) (juce::pointer_sized_uint) nativeWindow, error);
#elif JUCE_WINDOWS
    return readPixels (static_cast<HWND> (nativeWindow), error);
#else
    juce::ignoreUnused (nativeWindow);
    error = whyNoDisplay();
    return {};
#endif
}

juce::String whyNoDisplay()
{
#if JUCE_LINUX || JUCE_BSD
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
        return "no display: DISPLAY is not set (run under xvfb-run -a)";
    // Opening the display and closing it at once shows that the named display accepts clients.
    const DisplayConnection display (XOpenDisplay (nullptr));
    if (display == nullptr)
        return juce::String ("cannot open the display ") + name;
    return {};
#elif JUCE_WINDOWS
    return {};
#else
    return "snapshot cannot read the screen on this platform";
#endif
}

bool snapshotEditor (juce::AudioPluginInstance& plugin, const juce::File& out, int settleMs, juce::String& error)
{
#if JUCE_LINUX || JUCE_BSD || JUCE_WINDOWS
    // Owned here and reset explicitly once the window is gone.
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return false;
    }

    juce::Image picture;
    {
        // The block ends the window, and with it the editor's place in it, before the editor is
        // reset.
        SnapshotWindow window (*editor);
        auto* peer = window.getPeer();
        if (peer == nullptr)
        {
            error = "cannot open a window for the editor";
            return false;
        }
        // Let the plug-in lay out, load what it shows and paint; the server then has the picture.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (settleMs);
#if JUCE_WINDOWS
        // The framework on Windows passes a window's repaints on only at the display's vertical
        // blank; where none comes (Wine has none to wait for), the screen keeps the editor's first
        // paint for good. A full redraw, as when the window is uncovered, and a moment for it to
        // reach the screen show the editor as it is now.
        RedrawWindow (static_cast<HWND> (peer->getNativeHandle()), nullptr, nullptr,
                      RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        // A further moment of message loop lets the forced repaint reach the screen before it is
        // read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        picture = readWindowPixels (peer->getNativeHandle(), error);
#else
        picture = readWindowPixels (peer->getNativeHandle(), error);
#endif
    }
    editor.reset();
    if (! picture.isValid())
        return false;

    // An existing file is removed first, because FileOutputStream appends to a file that already
    // exists.
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (picture, stream))
    {
        error = "cannot write " + out.getFullPathName();
        return false;
    }
    return true;
#else
    juce::ignoreUnused (plugin, out, settleMs);
    error = whyNoDisplay();
    return false;
#endif
}
} // namespace host
