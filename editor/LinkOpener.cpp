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

    if (rest.isEmpty() || rest.startsWithChar ('-'))
        return false;

    return rest.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!&*+,;=%");
}

bool LinkOpener::open (const juce::String& address) const
{
    return isSafeAddress (address) && launcher != nullptr && launcher (address);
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
