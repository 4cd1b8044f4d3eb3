#include "processor/WindowManagerAtoms.h"

// The framework's X11 layer (its window system, its atom table, the X library it loaded), where
// there is one.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD

namespace
{
using FrameworkAtoms = juce::XWindowSystemUtilities::Atoms;

bool anyMissing (const FrameworkAtoms& atoms)
{
    // The ones the framework looks up only if they exist; it creates all the others.
    const Atom lookedUp[] = { atoms.protocols, atoms.protocolList[FrameworkAtoms::TAKE_FOCUS],
                              atoms.protocolList[FrameworkAtoms::DELETE_WINDOW], atoms.protocolList[FrameworkAtoms::PING],
                              atoms.changeState, atoms.state, atoms.windowType, atoms.windowState, atoms.windowStateHidden };
    for (const auto atom : lookedUp)
        if (atom == None)
            return true;
    return false;
}
} // namespace

void makeWindowManagerAtomsExist()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr || ! anyMissing (windowSystem->getAtoms()))
        return;

    const char* const names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };
    juce::XWindowSystemUtilities::ScopedXLock xLock;
    for (const auto* name : names)
        FrameworkAtoms::getCreating (display, name);

    // The framework keeps its table for the life of its display and offers no way to read it
    // again; the table itself is an ordinary member of the window system (constant only through
    // the accessor), so it is rebuilt in place by the framework's own lookup, now that every atom
    // exists. This is the plug-in's own copy of the framework: nothing of the host's is touched.
    const_cast<FrameworkAtoms&> (windowSystem->getAtoms()) = FrameworkAtoms (display);
}

#else

void makeWindowManagerAtomsExist() {}

#endif
