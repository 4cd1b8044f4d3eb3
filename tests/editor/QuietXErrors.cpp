// The framework installs its forgiving X error handler only in stand-alone applications; in a
// plug-in the host's handler applies. A bare X server (Xvfb, no window manager) lacks some window
// manager properties the framework sets on its windows, and Xlib's default handler would end the
// test program at the first such error, as no host would.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/editor/QuietXErrors.h"

void quietXErrors()
{
   #if JUCE_LINUX || JUCE_BSD
    if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
        juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
   #endif
}
