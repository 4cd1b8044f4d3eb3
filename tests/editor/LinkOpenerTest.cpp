#include "editor/LinkOpener.h"

#include <gtest/gtest.h>

TEST (LinkOpener, OpensOnlyPlainWebAndMailAddressesThroughTheLauncher)
{
    const struct
    {
        juce::String address;
        bool opens;
    } rows[] = {
        { "http://example.com", true },
        { "HTTPS://example.com/path?a=1&b=2#top", true },
        { "mailto:someone@example.com", true },
        { "https://example.com/%20x", true },
        { "", false },
        { "example.com", false },
        { "ftp://example.com", false },
        { "file:///etc/passwd", false },
        { "/usr/bin/xterm", false },
        { "C:\\Windows\\notepad.exe", false },
        { "http://", false },
        { "https://-n.example.com", false },
        { "http://example.com/$(touch /tmp/x)", false },
        { "http://example.com/`id`", false },
        { "http://example.com/'; rm -rf ~; '", false },
        { "http://example.com/\"quoted\"", false },
        { "http://example.com/a b", false },
        { "http://example.com/a\nb", false },
        { "http://example.com/a|b", false },
        { "http://example.com/a\\b", false },
        { juce::String::fromUTF8 ("http://ex\xc3\xa4mple.com"), false },
    };

    juce::StringArray launched;
    LinkOpener opener;
    opener.setLauncherForTesting ([&] (const juce::String& address)
    {
        launched.add (address);
        return true;
    });

    for (const auto& r : rows)
    {
        launched.clear();
        EXPECT_EQ (opener.open (r.address), r.opens) << r.address;
        EXPECT_EQ (launched.size(), r.opens ? 1 : 0) << r.address;
        if (r.opens)
        {
            EXPECT_EQ (launched[0], r.address) << "handed over unchanged";
        }
    }
}
