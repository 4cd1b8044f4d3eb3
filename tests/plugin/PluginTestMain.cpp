// The plug-in file tests host the built plug-ins through the framework's hosting code, with the
// message manager on the main thread as a host provides it. The plug-ins open the user's
// settings file, so the tests get a home and a configuration folder of their own.

#include "host/PluginHost.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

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

    int result = 0;
    {
        host::HostEnvironment environment;
        result = RUN_ALL_TESTS();
    }
    return result;
}
