/*
 * Checks the two readings of layout text: readLayoutInt reads an integer by the atoi rule, and
 * layoutBytesToText turns bytes into characters one byte each as Latin-1, ending at the first zero
 * byte.
 */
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
    // Seven bytes give seven characters: each byte above 127 is one character of that code, not
    // part of a UTF-8 sequence.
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
    // A zero byte ends the text wherever it is, even right after a Latin-1 byte.
    for (const auto& c : cases)
    {
        const juce::String text = layoutBytesToText (c.bytes);
        EXPECT_EQ (text.length(), c.expected.length()) << c.name;
        EXPECT_TRUE (text == c.expected) << c.name;
    }
}
