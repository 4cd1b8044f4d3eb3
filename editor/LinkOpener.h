#pragma once

// LinkOpener opens a web address that an instrument's layout names (its website, a button's text
// id) in the default browser. Layout texts come from instrument files anyone may hand out, so it
// opens only http, https and mailto addresses made of plain URL characters, starts the browser
// without a shell and never opens a file. Tests replace the browser with a launcher of their own.

#include <juce_core/juce_core.h>

#include <functional>

class LinkOpener
{
public:
    using Launcher = std::function<bool (const juce::String& address)>;

    LinkOpener();

    // An http, https or mailto address of letters, digits and -._~:/?#[]@!&*+,;=% only (no
    // quotes, blanks, parentheses, dollar signs, backticks or backslashes).
    static bool isSafeAddress (const juce::String& address);

    // Hands a safe address to the launcher; false when refused or the launch failed.
    bool open (const juce::String& address) const;

    void setLauncherForTesting (Launcher replacement);

private:
    // The system's browser, started with the address as its only argument.
    static bool launchDefaultBrowser (const juce::String& address);

    Launcher launcher;
};
