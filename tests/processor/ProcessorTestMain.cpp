// The processor tests run with the framework's message manager on the main thread, as a host
// would provide it. Every processor opens the user's settings file, so the tests get a home and
// a configuration folder of their own, removed when they end, and no display.

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>

namespace
{
void setEnvironment (const char* name, const std::string& value)
{
   #ifdef _WIN32
    _putenv_s (name, value.c_str());
   #else
    setenv (name, value.c_str(), 1);
   #endif
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    TempFolder home;
    const auto config = home.getPath() / ".config";
    setEnvironment ("HOME", home.getPathUtf8());
    setEnvironment ("XDG_CONFIG_HOME", config.string());
   #ifndef _WIN32
    // The processor needs no display; without one, dialogs count as cancelled, so the tests run
    // the same whether or not the machine has an X server.
    unsetenv ("DISPLAY");
   #endif

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI framework;
        result = RUN_ALL_TESTS();
    }
    return result;
}
