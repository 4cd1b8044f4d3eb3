// The editor tests run with the framework's message manager on the main thread, as a host would
// provide it, and keep the display they were started with (the test command runs them under
// scripts/with-xvfb.sh): menus, windows and snapshots need an X server. Dialogs still go through
// the test's own answers, never a real window. HOME and the configuration folder are private.
//
// The tests put widgets and panels in windows of their own, where a host would put the editor in
// its window: the display is first made ready for windows as the plug-in makes it before it
// opens one (a server without a window manager lacks atoms the framework's windows need).

#include "processor/WindowManagerAtoms.h"
#include "tests/support/PrivateHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    PrivateHome home (PrivateHome::Display::kept);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        makeWindowManagerAtomsExist();
        result = RUN_ALL_TESTS();
    }
    return result;
}
