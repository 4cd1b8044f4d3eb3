#pragma once

// LinkOpener opens a web address that an instrument's layout names (its website, a button's text
// id) in the default browser. Layout texts come from instrument files anyone may hand out, so it
// opens only http, https and mailto addresses made of plain URL characters, starts the browser
// without a shell and never opens a file. An address written without a scheme, as a website
// usually is ("www.example.com"), opens as http (an e-mail address as mailto, as the framework's
// launcher does). Tests replace the browser with a launcher of their own.

#include <juce_core/juce_core.h>

#include <functional>

class LinkOpener
{
public:
    using Launcher = std::function<bool (const juce::String& address)>;

    LinkOpener();

    // An http, https or mailto address of letters, digits and -._~:/?#[]@!&*+,;=% only (no
    // quotes, blanks, parentheses, dollar signs, backticks or backslashes), whose part after the
    // scheme starts with neither '-' nor '/'.
    static bool isSafeAddress (const juce::String& address);

    // What the browser is given for a layout's text: the text itself when it names a scheme;
    // otherwise "mailto:" before an e-mail address (an '@' and no ':') and "http://" before
    // anything else. Empty when the result is not a safe address.
    static juce::String browserAddress (const juce::String& text);

    // Hands the browser address of text to the launcher; false when refused or the launch failed.
    bool open (const juce::String& text) const;

    void setLauncherForTesting (Launcher replacement);

private:
    // The system's browser, started with the address as its only argument.
    static bool launchDefaultBrowser (const juce::String& address);

    Launcher launcher;
};
