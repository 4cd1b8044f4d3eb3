#include "editor/LinkOpener.h"

#include <gtest/gtest.h>

TEST (LinkOpener, OpensOnlyPlainWebAndMailAddressesThroughTheLauncher)
{
    // What the launcher is given for each text; empty: refused, nothing launched.
    const struct
    {
        // The text handed to open.
        juce::String text;
        // The address the launcher must receive; a default (empty) value means open returns false
        // and calls nothing.
        juce::String launched;
    } rows[] = {
        { "http://example.com", "http://example.com" },
        { "HTTPS://example.com/path?a=1&b=2#top", "HTTPS://example.com/path?a=1&b=2#top" },
        { "mailto:someone@example.com", "mailto:someone@example.com" },
        { "https://example.com/%20x", "https://example.com/%20x" },
        { "www.example.com", "http://www.example.com" },
        { "example.com/path?a=1", "http://example.com/path?a=1" },
        { "www.example.com:8080/x", "http://www.example.com:8080/x" },
        { "someone@example.com", "mailto:someone@example.com" },
        { "", {} },
        { "ftp://example.com", {} },
        { "file:///etc/passwd", {} },
        { "javascript:alert", {} },
        { "/usr/bin/xterm", {} },
        { "-n.example.com", {} },
        { "www.example.com/$(id)", {} },
        { "C:\\Windows\\notepad.exe", {} },
        { "http://", {} },
        { "https://-n.example.com", {} },
        { "http:///etc/passwd", {} },
        { "http://example.com/$(touch /tmp/x)", {} },
        { "http://example.com/`id`", {} },
        { "http://example.com/'; rm -rf ~; '", {} },
        { "http://example.com/\"quoted\"", {} },
        { "http://example.com/a b", {} },
        { "http://example.com/a\nb", {} },
        { "http://example.com/a|b", {} },
        { "http://example.com/a\\b", {} },
        { juce::String::fromUTF8 ("http://ex\xc3\xa4mple.com"), {} },
    };

    juce::StringArray launched;
    LinkOpener opener;
    // The substitute always reports success, so a false from open can only mean the text was
    // refused before any launch.
    opener.setLauncherForTesting ([&] (const juce::String& address)
    {
        launched.add (address);
        return true;
    });

    for (const auto& r : rows)
    {
        // Cleared for each row, so a refused row must leave it empty and an accepted row must hold
        // exactly one address.
        launched.clear();
        // Streaming r.text names the failing row, since one test covers every case.
        EXPECT_EQ (opener.open (r.text), r.launched.isNotEmpty()) << r.text;
        EXPECT_EQ (launched, r.launched.isEmpty() ? juce::StringArray() : juce::StringArray (r.launched)) << r.text;
    }
}
