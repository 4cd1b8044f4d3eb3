#include "editor/LinkOpener.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/types.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

LinkOpener::LinkOpener() : launcher (&LinkOpener::launchDefaultBrowser) {}

bool LinkOpener::isSafeAddress (const juce::String& address)
{
    juce::String rest;
    if (address.startsWithIgnoreCase ("http://"))
        rest = address.substring (7);
    else if (address.startsWithIgnoreCase ("https://"))
        rest = address.substring (8);
    else if (address.startsWithIgnoreCase ("mailto:"))
        rest = address.substring (7);
    else
        return false;

    // A leading '-' would read as an option to the browser's starter; a leading '/' names a path
    // where a host belongs.
    if (rest.isEmpty() || rest.startsWithChar ('-') || rest.startsWithChar ('/'))
        return false;

    return rest.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!&*+,;=%");
}

juce::String LinkOpener::browserAddress (const juce::String& text)
{
    // A scheme is the letters, digits, '+' and '-' before the first ':'; a dot there belongs to a
    // host with a port ("www.example.com:8080").
    const int colon = text.indexOfChar (':');
    const bool namesScheme = colon > 0 && text.substring (0, colon).containsOnly (
                                 "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-");
    juce::String address = text;
    if (! namesScheme && text.isNotEmpty())
        address = (text.containsChar ('@') && colon < 0 ? "mailto:" : "http://") + text;
    return isSafeAddress (address) ? address : juce::String();
}

bool LinkOpener::open (const juce::String& text) const
{
    const juce::String address = browserAddress (text);
    return address.isNotEmpty() && launcher != nullptr && launcher (address);
}

void LinkOpener::setLauncherForTesting (Launcher replacement) { launcher = std::move (replacement); }

bool LinkOpener::launchDefaultBrowser (const juce::String& address)
{
#if JUCE_LINUX || JUCE_BSD
    // The framework's own launcher passes the text through /bin/sh; start xdg-open directly.
    // The launching child forks the browser's starter and leaves at once, so no child of the
    // host is left to reap.
    const std::string argument = address.toStdString();
    char program[] = "xdg-open";
    char* const argv[] = { program, const_cast<char*> (argument.c_str()), nullptr };

    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        if (fork() == 0)
        {
            execvp (program, argv);
            _exit (127);
        }
        _exit (0);
    }
    int status = 0;
    waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
#else
    return juce::URL (address).launchInDefaultBrowser();
#endif
}
