// The plug-in file tests that need a screen: hosted as the other plug-in tests are, with the
// message manager on the main thread and a home of their own, but keeping the display they were
// started with (the test command runs them under xvfb-run), on which they open the editors.

#include "host/PluginHost.h"
#include "tests/support/PrivateHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    const char* display = std::getenv ("DISPLAY");
    const std::string keptDisplay = display != nullptr ? display : "";
    PrivateHome home;
    if (! keptDisplay.empty())
        setenv ("DISPLAY", keptDisplay.c_str(), 1);

    int result = 0;
    {
        host::HostEnvironment environment;
        result = RUN_ALL_TESTS();
    }
    return result;
}
