#include "processor/XEventsAlreadyRead.h"

// The framework's X11 layer (its window system, the X library it loaded), where there is one.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{
::Display* frameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
}
} // namespace

int countXEventsAlreadyRead()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return 0;
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

void dispatchXEventsAlreadyRead()
{
    if (countXEventsAlreadyRead() == 0)
        return;
    // The handler the framework runs when the socket has bytes: it takes every event the X
    // library holds or can read, and reads no more once there are none.
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (
        juce::X11Symbols::getInstance()->xConnectionNumber (frameworkDisplay()));
}

#else

int countXEventsAlreadyRead() { return 0; }
void dispatchXEventsAlreadyRead() {}

#endif
