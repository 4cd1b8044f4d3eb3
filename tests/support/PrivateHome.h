#pragma once

// Test programs that construct the plug-in get a home and a configuration folder of their own
// (the plug-in opens the user's settings file) and, unless they open windows, no display (without
// one, dialogs count as cancelled, so the tests behave the same whether or not the machine has an
// X server).

#include "tests/support/TempFolder.h"

class PrivateHome
{
public:
    enum class Display { unset, kept };

    // Sets HOME and XDG_CONFIG_HOME to a fresh temporary folder and, unless told to keep it,
    // unsets DISPLAY; the folder is removed with the object.
    explicit PrivateHome (Display display = Display::unset);

private:
    TempFolder home;
};
