/*
 * Points HOME and XDG_CONFIG_HOME at the object's own temporary folder and, outside Windows, can
 * unset DISPLAY.
 */
#include "tests/support/PrivateHome.h"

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

PrivateHome::PrivateHome (Display display)
{
    setEnvironment ("HOME", home.getPathUtf8());
    setEnvironment ("XDG_CONFIG_HOME", (home.getPath() / ".config").string());
   #ifndef _WIN32
    // On Windows the display choice is ignored.
    if (display == Display::unset)
        unsetenv ("DISPLAY");
   #else
    (void) display;
   #endif
}
