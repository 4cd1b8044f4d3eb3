// The processor tests run with the framework's message manager on the main thread, as a host
// would provide it. Every processor opens the user's settings file, so the tests get a home and
// a configuration folder of their own, removed when they end.

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    TempFolder home;
    const auto config = home.getPath() / ".config";
    setenv ("HOME", home.getPathUtf8().c_str(), 1);
    setenv ("XDG_CONFIG_HOME", config.string().c_str(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }
    return result;
}
