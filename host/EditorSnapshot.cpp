#include "host/EditorSnapshot.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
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
        removeChildComponent (&editor);
        removeFromDesktop();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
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
juce::Image readWindowPixels (::Window window, juce::String& error)
{
    const DisplayConnection display (XOpenDisplay (nullptr));
    if (display == nullptr)
    {
        error = "cannot open the X display";
        return {};
    }
    XWindowAttributes attributes {};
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
#endif
} // namespace

juce::String whyNoDisplay()
{
#if JUCE_LINUX || JUCE_BSD
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
        return "no display: DISPLAY is not set (run under xvfb-run -a)";
    const DisplayConnection display (XOpenDisplay (nullptr));
    if (display == nullptr)
        return juce::String ("cannot open the display ") + name;
    return {};
#else
    return "snapshot reads the editor's window from the X server, which this platform does not have";
#endif
}

bool snapshotEditor (juce::AudioPluginInstance& plugin, const juce::File& out, int settleMs, juce::String& error)
{
#if JUCE_LINUX || JUCE_BSD
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return false;
    }

    juce::Image picture;
    {
        SnapshotWindow window (*editor);
        auto* peer = window.getPeer();
        if (peer == nullptr)
        {
            error = "cannot open a window for the editor";
            return false;
        }
        // Let the plug-in lay out, load what it shows and paint; the server then has the picture.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (settleMs);
        picture = readWindowPixels ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle(), error);
    }
    editor.reset();
    if (! picture.isValid())
        return false;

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
