// The plug-in file tests that need a screen: hosted as the other plug-in tests are, with the
// message manager on the main thread and a home of their own, but keeping the display they were
// started with (the test command runs them under scripts/with-xvfb.sh), on which they open the
// editors.

#include "host/PluginHost.h"
#include "tests/support/PrivateHome.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    PrivateHome home (PrivateHome::Display::kept);

    int result = 0;
    {
        host::HostEnvironment environment;
        result = RUN_ALL_TESTS();
    }
    return result;
}
