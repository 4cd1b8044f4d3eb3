// The editor tests run with the framework's message manager on the main thread, as a host would
// provide it, and keep the display they were started with (the test command runs them under
// xvfb-run): menus, windows and snapshots need an X server. Dialogs still go through the test's
// own answers, never a real window. HOME and the configuration folder are private.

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
        result = RUN_ALL_TESTS();
    }
    return result;
}
