#include "editor/LayoutText.h"

#include <gtest/gtest.h>

TEST (LayoutText, IntegersFollowTheAtoiRule)
{
    const struct
    {
        const char* text;
        int expected;
    } cases[] = { { "42", 42 }, { "  -7", -7 }, { "+5", 5 }, { "12x", 12 }, { "abc", 0 }, { "", 0 },
                  { "-2147483648", INT32_MIN }, { "4294967297", 1 }, { "3.9", 3 } };
    for (const auto& c : cases)
        EXPECT_EQ (readLayoutInt (c.text), c.expected) << c.text;
}

TEST (LayoutText, BytesAboveAsciiReadAsLatin1)
{
    const std::string bytes = "caf\xe9 \xff\xa9";
    const juce::String text = layoutBytesToText (bytes);
    ASSERT_EQ (text.length(), 7);
    EXPECT_EQ ((int) text[3], 0xe9);
    EXPECT_EQ ((int) text[5], 0xff);
    EXPECT_EQ ((int) text[6], 0xa9);
}

TEST (LayoutText, AZeroByteEndsTheText)
{
    const struct
    {
        const char* name;
        std::string bytes;
        juce::String expected;
    } cases[] = {
        { "empty", std::string(), juce::String() },
        { "zero first", std::string ("\0abc", 4), juce::String() },
        { "zero inside", std::string ("ab\0\xe9", 4), juce::String ("ab") },
        { "zero after Latin-1", std::string ("\xe9\0z", 3), juce::String::charToString (0xe9) },
    };
    for (const auto& c : cases)
    {
        const juce::String text = layoutBytesToText (c.bytes);
        EXPECT_EQ (text.length(), c.expected.length()) << c.name;
        EXPECT_TRUE (text == c.expected) << c.name;
    }
}

TEST (LayoutText, RefusesDeepNestingInternalSubsetsAndEntitiesBeforeParsing)
{
    const auto nested = [] (int depth, const std::string& open, const std::string& close)
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    const struct
    {
        const char* name;
        std::string text;
        bool refused;
    } cases[] = {
        { "allowed depth", nested (kMaxLayoutNestingDepth, "<a>", "</a>"), false },
        { "one level too deep", nested (kMaxLayoutNestingDepth + 1, "<a>", "</a>"), true },
        { "50000 levels", nested (50000, "<a>", "</a>"), true },
        { "unclosed run", std::string (200000, '<'), false },
        { "self-closing siblings", nested (1000, "<a/>", ""), false },
        { "markup in quotes and comments",
          "<a x=\"<b><c>\"><!-- <d><e><f> --><![CDATA[<g><h>]]><?pi <i>?></a>" + nested (kMaxLayoutNestingDepth - 1, "<b>", "</b>"), false },
        { "internal subset with an entity", "<!DOCTYPE p [<!ENTITY e \"&e;\">]><Player>&e;</Player>", true },
        { "empty internal subset", "<!DOCTYPE Player []><Player/>", true },
        { "internal subset in lower case", "<!doctype Player [ ]><Player/>", true },
        { "entity without a document type", "<!ENTITY e \"x\"><Player/>", true },
        { "entity in a plain document type", "<!DOCTYPE p <!entity e \"&e;\">><Player/>", true },
        { "plain document type", "<?xml version=\"1.0\"?>\n<!DOCTYPE player>\n<Player/>", false },
        { "external identifier", "<!DOCTYPE player SYSTEM \"player.dtd\"><Player>&amp;</Player>", false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (findUnsafeLayoutText (c.text).isNotEmpty(), c.refused) << c.name;
        juce::String error;
        const auto root = parseLayoutText (c.text, error);
        if (c.refused)
        {
            EXPECT_EQ (root, nullptr) << c.name;
            EXPECT_TRUE (error.isNotEmpty()) << c.name;
        }
        else if (c.text.find ("DOCTYPE") != std::string::npos)
        {
            ASSERT_NE (root, nullptr) << c.name << ": " << error;
            EXPECT_TRUE (root->hasTagName ("Player")) << c.name;
        }
    }
}
