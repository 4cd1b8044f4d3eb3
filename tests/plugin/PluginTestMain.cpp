// The plug-in file tests host the built plug-ins through the framework's hosting code, with the
// message manager on the main thread as a host provides it. The plug-ins open the user's
// settings file, so the tests get a home and a configuration folder of their own.

#include "host/PluginHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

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
        host::HostEnvironment environment;
        result = RUN_ALL_TESTS();
    }
    return result;
}
