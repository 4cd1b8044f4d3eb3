// The plug-in file tests host the built plug-ins through the framework's hosting code, with the
// message manager on the main thread as a host provides it.

#include "host/PluginHost.h"
#include "tests/support/PrivateHome.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    PrivateHome home;

    int result = 0;
    {
        host::HostEnvironment environment;
        result = RUN_ALL_TESTS();
    }
    return result;
}
